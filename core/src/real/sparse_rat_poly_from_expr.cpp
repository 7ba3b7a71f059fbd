// rational_poly_from_expr: the SparseRatPoly of a pool expression over the
// declared variables.
//
// A recursive walk without memo: a subexpression shared in the DAG is
// converted once per occurrence. Sums add their converted operands in order,
// products multiply them, and powers with an integer exponent in the signed
// 32-bit range are expanded by binary powering (the same polynomial as
// repeated multiplication). A negative exponent is only accepted on a
// constant base.
//
// Expansion is where a small expression turns into a huge polynomial, so
// every product is sized before it is formed: exponents must stay in the
// 32-bit range of a monomial, the product of the two term counts must stay
// within kSrpMaxTerms, and a power of a single term may not grow its
// coefficient past kSrpMaxPowerBits. Each product also checks the budget
// (a stop is recorded in the positivity budget slot).
#include <cstdlib>
#include <limits>
#include <string>
#include <variant>

#include "base/overloaded.hpp"
#include "real/sos_budget.hpp"
#include "real/sparse_rat_poly.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kSrpMaxTerms = 1000000;
constexpr std::uint64_t kSrpMaxPowerBits = std::uint64_t{1} << 24;

using SrpResult = Result<SparseRatPoly, std::string>;

std::string srp_too_large_text() {
  return "expanding the target would need more than " + std::to_string(kSrpMaxTerms) + " terms or " +
         std::to_string(kSrpMaxPowerBits) +
         "-bit coefficients; positivity certificates work with far smaller polynomials";
}

std::string srp_exponent_range_text() {
  return "expanding the target would give an exponent beyond the 32-bit range of a monomial";
}

std::string srp_budget_text() { return "the budget ran out while expanding the target"; }

std::uint32_t srp_max_exponent(const SparseRatPoly& p, std::size_t var) { return p.degree_in(var); }

// Whether the exponents of a·b stay in 32 bits.
bool srp_product_exponents_fit(const SparseRatPoly& a, const SparseRatPoly& b) {
  for (std::size_t v = 0; v < a.nvars; ++v) {
    const std::uint64_t s = std::uint64_t{srp_max_exponent(a, v)} + srp_max_exponent(b, v);
    if (s > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  return true;
}

// The checked product of the conversion: sized, then budgeted, then formed.
SrpResult srp_checked_mul(const SparseRatPoly& a, const SparseRatPoly& b) {
  if (!srp_product_exponents_fit(a, b)) return err(srp_exponent_range_text());
  if (static_cast<std::uint64_t>(a.terms.size()) * b.terms.size() > kSrpMaxTerms) return err(srp_too_large_text());
  if (!sos_budget_ok()) return err(srp_budget_text());
  return mul(a, b);
}

std::uint64_t srp_coeff_bits(const BigRat& c) {
  return mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2);
}

bool srp_is_unit(const BigRat& c) { return c.get_den() == 1 && (c.get_num() == 1 || c.get_num() == -1); }

// p^n for the conversion: binary powering through the checked product. A
// single-term base is sized up front (its coefficient is raised directly).
SrpResult srp_checked_pow(const SparseRatPoly& p, std::uint32_t n) {
  if (n == 0 || p.is_zero()) return pow(p, n);
  for (std::size_t v = 0; v < p.nvars; ++v) {
    if (std::uint64_t{srp_max_exponent(p, v)} * n > std::numeric_limits<std::uint32_t>::max()) {
      return err(srp_exponent_range_text());
    }
  }
  if (p.terms.size() == 1) {
    const auto& [e, c] = *p.terms.begin();
    if (!srp_is_unit(c) && srp_coeff_bits(c) * n > kSrpMaxPowerBits) return err(srp_too_large_text());
    if (!sos_budget_ok()) return err(srp_budget_text());
    Exponents out(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) out[i] = e[i] * n;
    BigRat value;
    if (srp_is_unit(c)) {
      value = (c < 0 && (n & 1U) != 0) ? -1 : 1;
    } else {
      mpz_pow_ui(value.get_num_mpz_t(), c.get_num_mpz_t(), n);
      mpz_pow_ui(value.get_den_mpz_t(), c.get_den_mpz_t(), n);
    }
    return SparseRatPoly::monomial(p.nvars, std::move(out), value);
  }
  SparseRatPoly result = SparseRatPoly::constant(p.nvars, BigRat(1));
  SparseRatPoly base = p;
  while (n > 0) {
    if ((n & 1U) != 0) {
      SrpResult r = srp_checked_mul(result, base);
      if (!r.ok()) return r;
      result = std::move(r).value();
    }
    n >>= 1U;
    if (n > 0) {
      SrpResult b = srp_checked_mul(base, base);
      if (!b.ok()) return b;
      base = std::move(b).value();
    }
  }
  return result;
}

struct SrpConverter {
  const ExprPool& pool;
  const std::vector<ExprId>& vars;

  SrpResult convert(ExprId id) const {
    const std::size_t n = vars.size();
    return std::visit(
        overloaded{
            [&](const node::Symbol& s) -> SrpResult {
              for (std::size_t i = 0; i < n; ++i) {
                if (vars[i] == id) {
                  Exponents e(n, 0);
                  e[i] = 1;
                  return SparseRatPoly::monomial(n, std::move(e), BigRat(1));
                }
              }
              return err("symbol `" + std::string(std::string_view(s.name)) +
                         "` is not among the declared variables; pass it in `vars` or eliminate it first");
            },
            [&](const node::Integer& i) -> SrpResult { return SparseRatPoly::constant(n, BigRat(i.value)); },
            [&](const node::Rational& q) -> SrpResult { return SparseRatPoly::constant(n, q.value); },
            [&](const node::Float&) -> SrpResult {
              return err(std::string(
                  "floating-point coefficients are not exact; rationalize them before certifying positivity"));
            },
            [&](const node::Add& a) -> SrpResult {
              SparseRatPoly total = SparseRatPoly::constant(n, BigRat(0));
              for (ExprId arg : a.args) {
                SrpResult r = convert(arg);
                if (!r.ok()) return r;
                total = add(total, r.value());
              }
              return total;
            },
            [&](const node::Mul& m) -> SrpResult {
              SparseRatPoly total = SparseRatPoly::constant(n, BigRat(1));
              for (ExprId arg : m.args) {
                SrpResult r = convert(arg);
                if (!r.ok()) return r;
                SrpResult prod = srp_checked_mul(total, r.value());
                if (!prod.ok()) return prod;
                total = std::move(prod).value();
              }
              return total;
            },
            [&](const node::Pow& p) -> SrpResult { return convert_pow(p); },
            [&](const node::Func&) -> SrpResult { return not_polynomial("function application"); },
            [&](const node::Piecewise&) -> SrpResult { return not_polynomial("piecewise"); },
            [&](const node::Predicate&) -> SrpResult { return not_polynomial("predicate"); },
            [&](const node::Forall&) -> SrpResult { return not_polynomial("quantifier"); },
            [&](const node::Exists&) -> SrpResult { return not_polynomial("quantifier"); },
            [&](const node::BigO&) -> SrpResult { return not_polynomial("big-O"); },
            [&](const node::RootSum&) -> SrpResult { return not_polynomial("root sum"); },
        },
        pool.get(id));
  }

  static SrpResult not_polynomial(const char* kind) {
    return err("expression is not polynomial (node: " + std::string(kind) + ")");
  }

  // The exponent is examined before the base is converted.
  SrpResult convert_pow(const node::Pow& p) const {
    const auto* ei = std::get_if<node::Integer>(&pool.get(p.exp));
    if (ei == nullptr || !ei->value.fits_sint_p()) {
      return err(std::string("only integer exponents are supported in positivity certificates"));
    }
    const long e = ei->value.get_si();
    SrpResult base = convert(p.base);
    if (!base.ok()) return base;
    if (e >= 0) return srp_checked_pow(base.value(), static_cast<std::uint32_t>(e));
    std::optional<BigRat> c = base->as_constant();
    if (!c) {
      return err(
          std::string("a negative exponent is only polynomial when its base is constant; clear the denominator first "
                      "(multiply through)"));
    }
    if (*c == 0) return err(std::string("division by zero in the target polynomial"));
    // 1 divided |e| times by the base's value: the reciprocal's power.
    const BigRat inverse = 1 / *c;
    return srp_checked_pow(SparseRatPoly::constant(vars.size(), inverse), static_cast<std::uint32_t>(-e));
  }
};

}  // namespace

Result<SparseRatPoly, std::string> rational_poly_from_expr(const ExprPool& pool, ExprId expr,
                                                           const std::vector<ExprId>& variables) {
  return SrpConverter{pool, variables}.convert(expr);
}

}  // namespace veltrane
