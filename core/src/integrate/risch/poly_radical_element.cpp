// The unique polynomial radical of an expression and the conversion into
// ℚ(x)(α).
#include "integrate/risch/poly_radical_element.hpp"

#include <variant>
#include <vector>

namespace veltrane {

namespace {

// Works in two passes. The first walks sums, products and power bases, gathers the radicals of
// nonconstant polynomials in x, and succeeds if exactly one distinct pair of index and radicand is
// left. The second rebuilds the expression inside ℚ(x)(α) for a radical and field handed in by the
// caller, and gives up as a whole once one node does not fit. Success of the first does not
// promise the second: sqrt(x) + sin(x) yields index 2 and radicand x, yet sin(x) has no image in
// the field. This limit bounds the recursion of both.
constexpr std::uint32_t kPreMaxDepth = 2000;

// Trimming comes before the length test, so a size below 2 means zero or a constant: sqrt(2)
// yields no radical. The trimmed form is also what the == on radicands relies on.
std::optional<QPoly> pre_radicand(ExprId b, ExprId x, const ExprPool& pool) {
  std::optional<QPoly> p = expr_to_qpoly(b, x, pool);
  if (!p) return std::nullopt;
  qpoly_trim(*p);
  if (p->size() < 2) return std::nullopt;
  return p;
}

void pre_collect(ExprId e, ExprId x, const ExprPool& pool, std::vector<PolyRadical>& out, std::uint32_t depth) {
  if (depth > kPreMaxDepth) {
    // Recorded radicals have n ≥ 2, so index 0 can serve as a marker. Alone it fails the n == 0
    // test in find_polynomial_radical, and beside a real radical it makes a second entry; either
    // way the search declines instead of answering from an incomplete walk.
    out.push_back({0, {}});  // too deep: no unique radical
    return;
  }
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) pre_collect(a, x, pool, out, depth + 1);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) pre_collect(a, x, pool, out, depth + 1);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Rational) {
        const BigInt& q = std::get<node::Rational>(ex).value.get_den();
        // Only the denominator identifies the radical: x^(3/2) and x^(-1/2) both record index 2
        // with radicand x. The numerator is applied later, in pre_root_power.
        if (q > 1 && q.fits_slong_p()) {
          if (std::optional<QPoly> a = pre_radicand(p.base, x, pool)) {
            out.push_back({static_cast<std::uint64_t>(q.get_si()), std::move(*a)});
            return;
          }
        }
      }
      // Integer exponents end up here, and so do roots of a base that is not a polynomial of
      // degree ≥ 1: for (sqrt(x) + 1)^(1/2) the inner sqrt(x) is still recorded.
      pre_collect(p.base, x, pool, out, depth + 1);
      return;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1 || (f.name != "sqrt" && f.name != "cbrt")) return;
      if (std::optional<QPoly> a = pre_radicand(f.args[0], x, pool)) {
        out.push_back({f.name == "sqrt" ? 2u : 3u, std::move(*a)});
      }
      return;
    }
    default: return;
  }
}

std::optional<std::int64_t> pre_i64(const BigInt& k) {
  if (!k.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(k.get_si());
}

std::optional<AlgElem> pre_root_power(ExprId w, std::int64_t p, std::int64_t q, const PolyRadical& rad,
                                      const AlgField& field, ExprId x, const ExprPool& pool) {
  // Testing q first also keeps a zero divisor out of the remainder.
  if (q <= 1 || rad.n % static_cast<std::uint64_t>(q) != 0) return std::nullopt;
  std::optional<QPoly> wp = expr_to_qpoly(w, x, pool);
  if (!wp) return std::nullopt;
  qpoly_trim(*wp);
  // Radicands must agree coefficient by coefficient; with a = x, sqrt(4x) is declined and not
  // rewritten as 2α.
  if (*wp != rad.a) return std::nullopt;
  // As αⁿ = a, the power a^(p/q) becomes α^(m·p) with m = n/q. For n = 6, a^(1/2) gives m = 3 and
  // α³; for n = 2, a^(3/2) gives m = 1 and again α³.
  const auto m = static_cast<std::int64_t>(rad.n / static_cast<std::uint64_t>(q));
  if (p > kMaxRischExponent || p < -kMaxRischExponent) return std::nullopt;
  return field.pow(AlgField::generator(), m * p);
}

std::optional<AlgElem> pre_convert(ExprId e, const PolyRadical& rad, const AlgField& field, ExprId x,
                                   const ExprPool& pool, std::uint32_t depth) {
  if (depth > kPreMaxDepth) return std::nullopt;
  // A subtree without radicals is converted here in one go, so the switch below sees only what
  // expr_to_ratfn declined.
  if (std::optional<std::pair<QPoly, QPoly>> r = expr_to_ratfn(e, x, pool)) {
    qpoly_trim(r->second);
    if (r->second.empty()) return std::nullopt;
    return field.reduce(RatFn::make(std::move(r->first), std::move(r->second)));
  }
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add: {
      AlgElem acc = field.from_i64(0);
      for (ExprId a : std::get<node::Add>(n).args) {
        std::optional<AlgElem> v = pre_convert(a, rad, field, x, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = field.add(acc, *v);
      }
      return acc;
    }
    case NodeKind::Mul: {
      AlgElem acc = field.from_i64(1);
      for (ExprId a : std::get<node::Mul>(n).args) {
        std::optional<AlgElem> v = pre_convert(a, rad, field, x, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = field.mul(acc, *v);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Integer) {
        const std::optional<std::int64_t> m = pre_i64(std::get<node::Integer>(ex).value);
        if (!m) return std::nullopt;
        std::optional<AlgElem> b = pre_convert(p.base, rad, field, x, pool, depth + 1);
        if (!b) return std::nullopt;
        return field.pow(*b, *m);
      }
      if (kind_of(ex) == NodeKind::Rational) {
        const BigRat& r = std::get<node::Rational>(ex).value;
        const std::optional<std::int64_t> num = pre_i64(r.get_num()), den = pre_i64(r.get_den());
        if (!num || !den) return std::nullopt;
        return pre_root_power(p.base, *num, *den, rad, field, x, pool);
      }
      return std::nullopt;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return std::nullopt;
      if (f.name == "sqrt") return pre_root_power(f.args[0], 1, 2, rad, field, x, pool);
      if (f.name == "cbrt") return pre_root_power(f.args[0], 1, 3, rad, field, x, pool);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<PolyRadical> find_polynomial_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<PolyRadical> all, kept;
  pre_collect(e, x, pool, all, 0);
  for (PolyRadical& r : all) {
    bool seen = false;
    // sqrt(x) + x^(3/2) keeps one entry, (2, x). sqrt(x) + x^(1/3) keeps two and is declined,
    // since the indices are not merged into a common one.
    for (const PolyRadical& k : kept) seen = seen || (k.n == r.n && k.a == r.a);
    if (!seen) kept.push_back(std::move(r));
  }
  if (kept.size() != 1 || kept.front().n == 0) return std::nullopt;
  return kept.front();
}

std::optional<AlgElem> expr_to_alg_radical(ExprId e, const PolyRadical& rad, const AlgField& field, ExprId x,
                                           const ExprPool& pool) {
  return pre_convert(e, rad, field, x, pool, 0);
}

}  // namespace veltrane
