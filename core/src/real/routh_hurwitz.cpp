// Routh–Hurwitz. The polynomial aₙ·sⁿ + … + a₀ is read without expansion:
// its degree by structure, then one coefficient slot per power. Rows 0 and 1
// of the Routh array are aₙ, aₙ₋₂, … and aₙ₋₁, aₙ₋₃, …; row i has the entries
// (Q₀·Pⱼ₊₁ − P₀·Qⱼ₊₁)/Q₀ of the two rows above it (P, then Q). All roots lie
// in the open left half-plane exactly when the first column has no sign
// change and no zero.
//
// The array is computed exactly: over ℚ when the coefficients are numbers,
// otherwise over the rational functions in the parameters (each entry a
// reduced fraction, so the entries do not grow as unexpanded graphs).
// Signs:
//   - a negative rational aₙ: the polynomial is negated first (its roots are
//     the same), so −s² − s − 1 comes out stable;
//   - a symbolic aₙ: the first column may be all negative, so the condition
//     is Or(condition of p, condition of −p);
//   - an entry N/D shows N in the first column; its atom is N > 0 when D is
//     a positive constant times a product of polynomials that earlier atoms
//     state to be positive (so D > 0 wherever the conjunction so far holds),
//     else N·D > 0, positive exactly where N/D is defined and positive,
//     whatever the parameters. An atom N·D > 0 states nothing about the sign
//     of N alone, so only N·D counts as positive for later denominators. The
//     conjunction is then the criterion at every parameter value: where all
//     first-column entries are defined and non-zero, the array of the value
//     is the generic array evaluated.
// A zero pivot (an entry that is identically zero) ends the array there:
// the condition then holds 0 > 0 and is false, as the polynomial is not
// stable (a root on the imaginary axis or to its right).
#include "real/routh_hurwitz.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "kernel/dag.hpp"
#include "kernel/occurs.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "poly/rational_function.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

using CK = CadError::Kind;

CadError routh_message(std::string m) {
  CadError e;
  e.kind = CK::Message;
  e.message = std::move(m);
  return e;
}

CadError routh_conversion(ConversionError c) {
  CadError e;
  e.kind = CK::Conversion;
  e.conversion = std::move(c);
  return e;
}

bool routh_is_free_of(const ExprPool& pool, ExprId e, ExprId var) { return e != var && !occurs_in(pool, e, var); }

// The structural degree, or nothing when e is not a polynomial in var.
std::optional<std::int64_t> routh_degree(const ExprPool& pool, ExprId root, ExprId var) {
  // Memoised on the node: a sum or product shared by many parents is read
  // once.
  using Degree = std::optional<std::int64_t>;
  return memoised_query<Degree>(root, [&](ExprId e, auto recurse) -> Degree {
    if (e == var) return 1;
    if (routh_is_free_of(pool, e, var)) return 0;
    const ExprNode& n = pool.get(e);
    if (const auto* add = std::get_if<node::Add>(&n)) {
      std::int64_t best = 0;
      for (ExprId a : add->args) {
        const Degree d = recurse(a);
        if (!d) return std::nullopt;
        best = std::max(best, *d);
      }
      return best;
    }
    if (const auto* mul = std::get_if<node::Mul>(&n)) {
      std::int64_t sum = 0;
      for (ExprId a : mul->args) {
        const Degree d = recurse(a);
        if (!d) return std::nullopt;
        sum += *d;
        if (sum > INT32_MAX) return std::nullopt;
      }
      return sum;
    }
    if (const auto* pw = std::get_if<node::Pow>(&n)) {
      if (pw->base != var) return std::nullopt;
      const auto* k = std::get_if<node::Integer>(&pool.get(pw->exp));
      if (k == nullptr || sgn(k->value) < 0 || !k->value.fits_ulong_p() || k->value.get_ui() > UINT32_MAX) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(k->value.get_ui());
    }
    return std::nullopt;
  });
}

struct RouthTerm {
  std::uint64_t power = 0;
  ExprId coeff = 0;
};

Result<RouthTerm, CadError> routh_term_split(ExprPool& pool, ExprId term, ExprId var) {
  if (term == var) return RouthTerm{1, pool.integer(1)};
  if (routh_is_free_of(pool, term, var)) return RouthTerm{0, term};
  const ExprNode& n = pool.get(term);
  if (const auto* pw = std::get_if<node::Pow>(&n); pw != nullptr && pw->base == var) {
    const auto* k = std::get_if<node::Integer>(&pool.get(pw->exp));
    if (k == nullptr) return err(routh_message("Routh: analysis variable raised to a non-integer power"));
    if (sgn(k->value) < 0 || !k->value.fits_ulong_p() || k->value.get_ui() > UINT32_MAX) {
      return err(routh_message("Routh: exponent of analysis variable is not a small non-negative integer"));
    }
    return RouthTerm{k->value.get_ui(), pool.integer(1)};
  }
  if (const auto* mul = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args(mul->args.begin(), mul->args.end());
    std::uint64_t power = 0;
    std::vector<ExprId> coeffs;
    for (ExprId a : args) {
      if (routh_is_free_of(pool, a, var)) {
        coeffs.push_back(a);
        continue;
      }
      auto part = routh_term_split(pool, a, var);
      if (!part.ok()) return part;
      power += part.value().power;
      if (power > UINT32_MAX) return err(routh_message("Routh: degree overflow in monomial"));
      if (part.value().coeff != pool.integer(1)) coeffs.push_back(part.value().coeff);
    }
    const ExprId c = coeffs.empty() ? pool.integer(1) : coeffs.size() == 1 ? coeffs[0] : pool.mul(coeffs);
    return RouthTerm{power, c};
  }
  return err(routh_message("Routh: characteristic polynomial is not polynomial in the analysis variable"));
}

Status<CadError> collect_routh_coefficients(ExprPool& pool, ExprId e, ExprId var, std::vector<ExprId>& slots) {
  if (const auto* add = std::get_if<node::Add>(&pool.get(e))) {
    const std::vector<ExprId> args(add->args.begin(), add->args.end());
    for (ExprId a : args) {
      if (auto s = collect_routh_coefficients(pool, a, var, slots); !s.ok()) return s;
    }
    return Unit{};
  }
  auto term = routh_term_split(pool, e, var);
  if (!term.ok()) return err(std::move(term.error()));
  const auto [k, c] = term.value();
  if (k >= slots.size()) return err(routh_message("Routh: internal degree miscount while collecting coefficients"));
  slots[k] = slots[k] == pool.integer(0) ? c : pool.add({slots[k], c});
  return Unit{};
}

// --- the two fields ------------------------------------------------------------------

struct RatField {
  using T = BigRat;
  static bool is_zero(const T& a) { return sgn(a) == 0; }
  static Result<T, ConversionError> entry(const T& q0, const T& pn, const T& p0, const T& qn) {
    return T((q0 * pn - p0 * qn) / q0);
  }
  static T neg(const T& a) { return T(-a); }
};

struct RfField {
  using T = RationalFunction;
  static bool is_zero(const T& a) { return a.numer.is_zero(); }
  static Result<T, ConversionError> entry(const T& q0, const T& pn, const T& p0, const T& qn) {
    auto a = RationalFunction::mul(q0, pn);
    if (!a.ok()) return a;
    auto b = RationalFunction::mul(p0, qn);
    if (!b.ok()) return b;
    auto d = RationalFunction::sub(std::move(a).value(), std::move(b).value());
    if (!d.ok()) return d;
    return RationalFunction::div(std::move(d).value(), q0);
  }
  static T neg(const T& a) { return T(a).neg(); }
};

// The array of the coefficients a[0..n] (a[n] leading), down to the first
// zero pivot.
template <class F>
Result<std::vector<std::vector<typename F::T>>, CadError> routh_rows(const std::vector<typename F::T>& a,
                                                                     const typename F::T& zero) {
  using T = typename F::T;
  const std::size_t n = a.size() - 1;
  const std::size_t width = n / 2 + 1;
  std::vector<std::vector<T>> rows(2, std::vector<T>(width, zero));
  for (std::size_t j = 0; j < width; ++j) {
    if (2 * j <= n) rows[0][j] = a[n - 2 * j];
    if (2 * j + 1 <= n) rows[1][j] = a[n - 2 * j - 1];
  }
  for (std::size_t i = 2; i <= n; ++i) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) {
      return err(routh_conversion(ConversionError::budget_stop(*stop)));
    }
    const std::vector<T>& p = rows[i - 2];
    const std::vector<T>& q = rows[i - 1];
    if (F::is_zero(q[0])) break;
    std::vector<T> row(width, zero);
    for (std::size_t j = 0; j < width; ++j) {
      const T& pn = j + 1 < width ? p[j + 1] : zero;
      const T& qn = j + 1 < width ? q[j + 1] : zero;
      auto e = F::entry(q[0], pn, p[0], qn);
      if (!e.ok()) return err(routh_conversion(std::move(e.error())));
      row[j] = std::move(e).value();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether d is a positive constant times a product of powers of `asserted`,
// polynomials that earlier atoms of the same conjunction state to be
// positive: d is then positive wherever the conjunction so far holds.
bool droppable_denominator(MultiPoly d, const std::vector<MultiPoly>& asserted) {
  for (const MultiPoly& e : asserted) {
    if (e.total_degree() == 0) continue;
    while (d.total_degree() > 0) {
      std::optional<MultiPoly> q = multipoly_divides(d, e);
      if (!q) break;
      d = std::move(*q);
    }
  }
  return d.total_degree() == 0 && !d.is_zero() && d.terms.begin()->second > 0;
}

// Adds the atom e > 0 to the condition (the first atom replaces True).
void add_atom(std::optional<Formula>& cond, ExprId e, ExprPool& pool) {
  Formula atom = Formula::atom(PredicateKind::Gt, {e, pool.integer(0)});
  cond = cond ? Formula::and_(std::move(*cond), std::move(atom)) : std::move(atom);
}

Formula or_true(std::optional<Formula> f) { return f ? std::move(*f) : Formula::true_(); }

// The condition of a polynomial of degree 0: true for a non-zero constant,
// which has no roots; the zero polynomial vanishes everywhere, on the
// imaginary axis too, so its condition is 0 > 0, as for a zero pivot.
Formula constant_condition(bool is_zero, ExprPool& pool) {
  if (!is_zero) return Formula::true_();
  std::optional<Formula> cond;
  add_atom(cond, pool.integer(0), pool);
  return std::move(*cond);
}

struct Column {
  std::vector<ExprId> entries;
  std::optional<Formula> condition;
};

Column rat_column(const std::vector<std::vector<BigRat>>& rows, ExprPool& pool) {
  Column c;
  for (const auto& row : rows) {
    const ExprId e = pool.from_number(ExactNumber{BigInt(row[0].get_num())});
    c.entries.push_back(e);
    if (e != pool.integer(1)) add_atom(c.condition, e, pool);
  }
  return c;
}

Column rf_column(const std::vector<std::vector<RationalFunction>>& rows, ExprPool& pool) {
  Column c;
  // What the atoms so far state to be positive: N for an atom N > 0, N·D for
  // an atom N·D > 0 (which leaves the sign of N alone open).
  std::vector<MultiPoly> asserted;
  for (const auto& row : rows) {
    const RationalFunction& r = row[0];
    const ExprId numer = simplify(r.numer.to_expr(pool), pool).value;
    c.entries.push_back(numer);
    ExprId positive = numer;
    if (droppable_denominator(r.denom, asserted)) {
      asserted.push_back(r.numer);
    } else {
      auto prod = MultiPoly::mul(r.numer, r.denom);
      const ExprId e =
          prod.ok() ? prod.value().to_expr(pool) : pool.mul({r.numer.to_expr(pool), r.denom.to_expr(pool)});
      positive = simplify(e, pool).value;
      if (prod.ok()) asserted.push_back(std::move(prod).value());
    }
    if (positive != pool.integer(1)) add_atom(c.condition, positive, pool);
  }
  return c;
}

ExprId rf_expr(const RationalFunction& r, ExprPool& pool) {
  const ExprId n = r.numer.to_expr(pool);
  if (r.denom.is_one()) return n;
  return pool.mul({n, pool.pow(r.denom.to_expr(pool), pool.integer(-1))});
}

}  // namespace

Result<RouthResult, CadError> routh_hurwitz(ExprId poly, ExprId var, ExprPool& pool) {
  const std::optional<std::int64_t> deg = routh_degree(pool, poly, var);
  if (!deg) return err(routh_message("Routh: not a polynomial in the analysis variable"));
  if (static_cast<std::uint64_t>(*deg) > kRouthMaxDegree) {
    return err(routh_message("Routh: characteristic polynomial degree exceeds the supported cap"));
  }
  std::vector<ExprId> slots(static_cast<std::size_t>(*deg) + 1, pool.integer(0));
  if (auto s = collect_routh_coefficients(pool, poly, var, slots); !s.ok()) return err(std::move(s.error()));

  std::set<ExprId> symbols;
  collect_symbols(pool, poly, symbols);
  symbols.erase(var);
  const std::vector<ExprId> params(symbols.begin(), symbols.end());
  if (!params.empty()) {
    for (ExprId& c : slots) {
      auto normal = poly_normal(c, params, pool);
      if (!normal.ok()) return err(routh_conversion(std::move(normal.error())));
      c = normal.value();
    }
  }
  // A leading coefficient that is zero leaves the degree lower.
  while (slots.size() > 1 && slots.back() == pool.integer(0)) slots.pop_back();

  RouthResult out;
  out.degree = slots.size() - 1;
  if (out.degree == 0) {
    out.first_column = {slots[0]};
    out.rows = {{slots[0]}};
    out.condition = constant_condition(slots[0] == pool.integer(0), pool);
    return out;
  }

  // Numbers: over ℚ.
  std::vector<BigRat> rats;
  if (params.empty()) {
    for (ExprId c : slots) {
      auto v = evaluate_exact(c, pool, {});
      if (!v.ok()) break;
      rats.push_back(std::move(v).value());
    }
  }
  if (rats.size() == slots.size()) {
    while (rats.size() > 1 && sgn(rats.back()) == 0) rats.pop_back();
    out.degree = rats.size() - 1;
    if (out.degree == 0) {
      out.first_column = {pool.from_number(ExactNumber{rats[0]})};
      out.rows = {out.first_column};
      out.condition = constant_condition(sgn(rats[0]) == 0, pool);
      return out;
    }
    if (sgn(rats.back()) < 0) {
      for (BigRat& r : rats) r = -r;
    }
    auto rows = routh_rows<RatField>(rats, BigRat(0));
    if (!rows.ok()) return err(std::move(rows.error()));
    Column col = rat_column(rows.value(), pool);
    out.first_column = std::move(col.entries);
    out.condition = or_true(std::move(col.condition));
    for (const auto& row : rows.value()) {
      std::vector<ExprId> ids;
      for (const BigRat& q : row) ids.push_back(pool.from_number(ExactNumber{q}));
      out.rows.push_back(std::move(ids));
    }
    return out;
  }

  // Parameters (and constants such as √2 that are not rationals) as the
  // variables of rational functions.
  std::vector<ExprId> gens = params;
  for (ExprId c : slots) collect_generators(c, params, pool, gens);
  std::vector<RationalFunction> coeffs;
  for (ExprId c : slots) {
    auto rf = to_rational_function(c, gens, pool);
    if (!rf.ok()) return err(routh_conversion(std::move(rf.error())));
    coeffs.push_back(std::move(rf).value());
  }
  while (coeffs.size() > 1 && coeffs.back().numer.is_zero()) coeffs.pop_back();
  out.degree = coeffs.size() - 1;
  if (out.degree == 0) {
    out.first_column = {rf_expr(coeffs[0], pool)};
    out.rows = {out.first_column};
    out.condition = constant_condition(coeffs[0].numer.is_zero(), pool);
    return out;
  }
  const RationalFunction zero = RationalFunction{MultiPoly::constant(gens, 0), MultiPoly::constant(gens, 1)};
  const RationalFunction& lead = coeffs.back();
  const bool constant_lead = lead.numer.total_degree() == 0 && lead.denom.total_degree() == 0;
  if (constant_lead && !lead.numer.is_zero() && lead.numer.terms.begin()->second < 0) {
    for (RationalFunction& c : coeffs) c = RfField::neg(c);
  }
  auto rows = routh_rows<RfField>(coeffs, zero);
  if (!rows.ok()) return err(std::move(rows.error()));
  Column col = rf_column(rows.value(), pool);
  out.first_column = std::move(col.entries);
  Formula cond = or_true(std::move(col.condition));
  if (!constant_lead) {
    // All entries negative: the condition of −p.
    std::vector<RationalFunction> negated;
    for (const RationalFunction& c : coeffs) negated.push_back(RfField::neg(c));
    auto neg_rows = routh_rows<RfField>(negated, zero);
    if (!neg_rows.ok()) return err(std::move(neg_rows.error()));
    cond = Formula::or_(std::move(cond), or_true(rf_column(neg_rows.value(), pool).condition));
  }
  out.condition = std::move(cond);
  for (const auto& row : rows.value()) {
    std::vector<ExprId> ids;
    for (const RationalFunction& r : row) ids.push_back(rf_expr(r, pool));
    out.rows.push_back(std::move(ids));
  }
  return out;
}

ExprId routh_condition_expr(const RouthResult& r, ExprPool& pool) { return formula_to_expr(r.condition, pool); }

}  // namespace veltrane
