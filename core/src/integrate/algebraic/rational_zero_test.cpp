// The exact zero test of a rational function over a number field (see the
// header).

#include "integrate/algebraic/rational_zero_test.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/number_field.hpp"

namespace veltrane {
namespace {

// Exponents beyond this in magnitude are not expanded.
constexpr std::int64_t kRzMaxExponent = 64;

// num / ∏ fᵢ^eᵢ with the fᵢ monic, distinct and of positive degree.
struct RzFraction {
  // Polynomial in u over K, lowest degree first and kept trimmed, so that an empty list is exactly
  // the zero polynomial; rational_function_vanishes and rz_power both rely on this.
  KPoly num;
  std::vector<std::pair<KPoly, std::uint32_t>> den;
};

// Borrowed views only: k and images point into the ConstantField owned by
// rational_function_vanishes, which must outlive the whole rz_read recursion.
struct RzContext {
  ExprId u;
  const NumberField& k;
  const std::vector<std::pair<ExprId, QPoly>>& images;
  const ExprPool& pool;
};

std::optional<KPoly> rz_pow(const NumberField& k, const KPoly& a, std::uint32_t e) {
  KResult<KPoly> r = kpoly_pow(k, a, e);
  if (!r) return std::nullopt;
  return std::move(r.value());
}

// The exponent of f in the list (0 when absent).
std::uint32_t rz_exponent(const std::vector<std::pair<KPoly, std::uint32_t>>& den, const KPoly& f) {
  for (const auto& [g, e] : den) {
    if (kpoly_eq(g, f)) return e;
  }
  return 0;
}

// Multiplies a by ∏ fᵢ^eᵢ.
std::optional<KPoly> rz_times(const NumberField& k, KPoly a, const std::vector<std::pair<KPoly, std::uint32_t>>& fs) {
  for (const auto& [f, e] : fs) {
    if (e == 0) continue;
    std::optional<KPoly> p = rz_pow(k, f, e);
    if (!p) return std::nullopt;
    a = kpoly_mul(k, a, *p);
  }
  return a;
}

std::optional<RzFraction> rz_read(ExprId e, const RzContext& c);

// Raises each distinct denominator factor to its largest exponent among the terms, then scales
// each numerator by what its own denominator lacks. For 1/u + 1/u² the common list is u², the
// missing powers are 1 and 0, and the numerator is u + 1. Nothing is cancelled afterwards: 1/u −
// 1/u ends as an empty numerator over u, which is all the zero test needs.
std::optional<RzFraction> rz_add(const std::vector<RzFraction>& terms, const NumberField& k) {
  std::vector<std::pair<KPoly, std::uint32_t>> common;
  for (const RzFraction& t : terms) {
    for (const auto& [f, e] : t.den) {
      bool found = false;
      for (auto& [g, ge] : common) {
        if (kpoly_eq(g, f)) {
          ge = std::max(ge, e);
          found = true;
          break;
        }
      }
      if (!found) common.emplace_back(f, e);
    }
  }
  KPoly num;
  for (const RzFraction& t : terms) {
    std::vector<std::pair<KPoly, std::uint32_t>> missing;
    // The subtraction is unsigned but cannot wrap, because ge is the maximum over all terms, this
    // one included.
    for (const auto& [g, ge] : common) missing.emplace_back(g, ge - rz_exponent(t.den, g));
    std::optional<KPoly> scaled = rz_times(k, t.num, missing);
    if (!scaled) return std::nullopt;
    num = kpoly_add(k, num, *scaled);
  }
  return RzFraction{kpoly_trim(std::move(num)), std::move(common)};
}

// Starts from 1/1, multiplies the numerators and adds the exponents of equal factors. A factor
// shared by numerator and denominator is left in place, since it cannot turn a nonzero numerator
// into zero or the reverse.
std::optional<RzFraction> rz_mul(const std::vector<RzFraction>& factors, const NumberField& k) {
  RzFraction out{KPoly{k.from_i64(1)}, {}};
  for (const RzFraction& f : factors) {
    out.num = kpoly_mul(k, out.num, f.num);
    for (const auto& [g, e] : f.den) {
      bool found = false;
      for (auto& [h, he] : out.den) {
        if (kpoly_eq(h, g)) {
          he += e;
          found = true;
          break;
        }
      }
      if (!found) out.den.emplace_back(g, e);
    }
  }
  out.num = kpoly_trim(std::move(out.num));
  return out;
}

// Expects a trimmed b and an exponent already bounded by rz_small_integer, so the casts to 32 bits
// and the negation of n lose nothing.
std::optional<RzFraction> rz_power(const RzFraction& b, std::int64_t n, const NumberField& k) {
  if (n >= 0) {
    std::optional<KPoly> num = rz_pow(k, b.num, static_cast<std::uint32_t>(n));
    if (!num) return std::nullopt;
    RzFraction out{kpoly_trim(std::move(*num)), b.den};
    for (auto& [f, e] : out.den) e *= static_cast<std::uint32_t>(n);
    // For n = 0 the loop above has set every exponent to 0; the list is emptied so that no factor
    // of power 0 is carried on.
    if (n == 0) out.den.clear();
    return out;
  }
  // (num/den)^(−m) = den^m / num^m, num split into its leading coefficient
  // (moved to the new numerator) and a monic factor.
  const auto m = static_cast<std::uint32_t>(-n);
  // A negative power of the zero function is undefined, so it is refused, which makes the whole
  // test answer false. It also guards the back() call below.
  if (b.num.empty()) return std::nullopt;
  // Denominator factors must be monic so that kpoly_eq recognises equal ones whatever their
  // scaling. For (2u + 4)^(−2) the inverse leading coefficient is 1/2, the new numerator is (1/2)²
  // = 1/4 and the factor is u + 2 with exponent 2.
  KResult<QPoly> inv_lc = k.inv(b.num.back());
  if (!inv_lc) return std::nullopt;
  std::optional<KPoly> top = rz_times(k, KPoly{k.from_i64(1)}, b.den);
  if (!top) return std::nullopt;
  std::optional<KPoly> scale = rz_pow(k, KPoly{inv_lc.value()}, m);
  std::optional<KPoly> num = rz_pow(k, *top, m);
  if (!scale || !num) return std::nullopt;
  RzFraction out{kpoly_trim(kpoly_mul(k, *num, *scale)), {}};
  // A constant numerator is absorbed entirely by the scale; only a numerator of positive degree
  // leaves a factor behind.
  if (b.num.size() > 1) out.den.emplace_back(kpoly_scale(k, b.num, inv_lc.value()), m);
  return out;
}

// Accepts Integer nodes only, from −64 to 64 inclusive. The fit check comes before get_si, which
// would otherwise truncate a large value.
std::optional<std::int64_t> rz_small_integer(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
  const std::int64_t v = i->value.get_si();
  if (v > kRzMaxExponent || v < -kRzMaxExponent) return std::nullopt;
  return v;
}

std::optional<RzFraction> rz_read(ExprId e, const RzContext& c) {
  const NumberField& k = c.k;
  if (e == c.u) return RzFraction{KPoly{QPoly{}, k.from_i64(1)}, {}};
  // Constants are matched by node before the shape is examined. A constant such as 2^(1/2) would
  // otherwise reach the Pow branch and be refused for its non-integer exponent.
  for (const auto& [node, img] : c.images) {
    if (node == e) return RzFraction{kpoly_trim(KPoly{k.reduce(img)}), {}};
  }
  const ExprNode& n = c.pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n))
    return RzFraction{kpoly_trim(KPoly{k.reduce(QPoly{BigRat(i->value)})}), {}};
  if (const auto* q = std::get_if<node::Rational>(&n))
    return RzFraction{kpoly_trim(KPoly{k.reduce(QPoly{q->value})}), {}};
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const bool is_add = std::holds_alternative<node::Add>(n);
    const IdList& args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    std::vector<RzFraction> parts;
    parts.reserve(args.size());
    // One unreadable argument fails the whole sum or product, because a partial sum would prove
    // nothing about e.
    for (ExprId a : args) {
      std::optional<RzFraction> r = rz_read(a, c);
      if (!r) return std::nullopt;
      parts.push_back(std::move(*r));
    }
    return is_add ? rz_add(parts, k) : rz_mul(parts, k);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<std::int64_t> m = rz_small_integer(p->exp, c.pool);
    if (!m) return std::nullopt;
    std::optional<RzFraction> b = rz_read(p->base, c);
    if (!b) return std::nullopt;
    return rz_power(*b, *m, k);
  }
  return std::nullopt;
}

}  // namespace

bool rational_function_vanishes(ExprId e, ExprId u, ExprPool& pool) {
  const CollectedConstants found = collect_algebraic_constants(e, pool);
  ConstantField K;
  if (found.square_roots.empty() && found.roots.empty()) {
    // Reducing modulo α leaves just the constant term, so this field behaves as ℚ and the same
    // code serves expressions without algebraic constants.
    K.field.m = QPoly{BigRat(0), BigRat(1)};  // ℚ as ℚ[α]/(α)
  } else {
    const std::optional<AlgebraicConstants> c = classify_algebraic_constants(e, pool);
    if (!c) return false;
    K = number_field_from_constants(*c);
  }
  const RzContext context{u, K.field, K.images, pool};
  const std::optional<RzFraction> r = rz_read(e, context);
  // A failed read and a nonzero numerator both give false, so false must not be taken as a proof
  // that e is nonzero.
  return r && r->num.empty();
}

}  // namespace veltrane
