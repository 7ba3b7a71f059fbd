// sum_indefinite: parser, Gosper, and the antidifference G = F·R.
//
// G is F times the certificate R = N/D. R's denominator can share a factor
// with a zero of F's rational part (a polynomial summand gives a polynomial
// G = F·P/Q with Q dividing F), and R's numerator with a pole of it; written
// as the plain product, G would then be undefined at the roots of that
// factor although the antidifference is not, and a closed form
// G(hi + 1) − G(lo) would be undefined for bounds where the sum is defined.
// So F's rational part (its products and integer powers of polynomials in k
// over ℚ) is multiplied into R exactly and the common factors cancelled; the
// other factors (gamma, geometric and symbolic ones) are kept as written.
#include "sum/sum_indefinite.hpp"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "poly/factor_z.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"
#include "sum/exact_powers.hpp"
#include "sum/gosper.hpp"
#include "sum/hypergeometric_term.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// F = rational · ∏ rest.
struct SplitTerm {
  RatUniFrac rational = ratunifrac_one();
  std::vector<ExprId> rest;
};

Result<SplitTerm, SumError> split_rational_part(ExprPool& pool, ExprId e, ExprId k) {
  SplitTerm out;
  const auto keep = [&]() -> Result<SplitTerm, SumError> {
    out.rest.push_back(e);
    return std::move(out);
  };
  if (e == k) {
    out.rational = ratunifrac_from_poly(ratunipoly_x());
    return out;
  }
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    out.rational = ratunifrac_normalize(ratunifrac_constant(BigRat(i->value)));
    return out;
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    out.rational = ratunifrac_normalize(ratunifrac_constant(q->value));
    return out;
  }
  if (std::holds_alternative<node::Add>(n)) {
    Result<RatTermMap, ConversionError> terms = expr_to_rat_poly_terms(e, k, pool);
    if (!terms.ok()) {
      if (terms.error().budget) return err(sum_budget_stop(*terms.error().budget));
      return keep();
    }
    if (!terms->empty() && terms->rbegin()->first > kExactPowerDegreeCeiling) return keep();
    RatUniPoly p;
    if (!terms->empty()) p.coeffs.resize(static_cast<std::size_t>(terms->rbegin()->first) + 1);
    for (const auto& [d, c] : terms.value()) p.coeffs[d] = c;
    out.rational = ratunifrac_normalize(ratunifrac_from_poly(ratunipoly_trim(std::move(p))));
    return out;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    for (ExprId f : args) {
      Result<SplitTerm, SumError> part = split_rational_part(pool, f, k);
      if (!part.ok()) return part;
      out.rational = ratunifrac_mul(std::move(out.rational), std::move(part->rational));
      out.rest.insert(out.rest.end(), part->rest.begin(), part->rest.end());
    }
    return out;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base;
    const ExprId exp = p->exp;
    const auto* x = std::get_if<node::Integer>(&pool.get(exp));
    if (x == nullptr || x->value < std::numeric_limits<std::int32_t>::min() ||
        x->value > std::numeric_limits<std::int32_t>::max()) {
      return keep();
    }
    const long power = x->value.get_si();
    Result<SplitTerm, SumError> inner = split_rational_part(pool, base, k);
    if (!inner.ok()) return inner;
    RatUniFrac r = std::move(inner->rational);
    if (power < 0) {
      std::optional<RatUniFrac> inv = ratunifrac_recip(r);
      if (!inv) return keep();
      r = std::move(*inv);
    }
    const auto magnitude = static_cast<std::uint64_t>(power < 0 ? -power : power);
    if (!ratunifrac_power_fits(r, magnitude)) return keep();
    Result<RatUniFrac, BudgetExceeded> rp = ratunifrac_pow(r, magnitude);
    if (!rp.ok()) return err(sum_budget_stop(rp.error()));
    out.rational = std::move(rp.value());
    for (ExprId f : inner->rest) out.rest.push_back(pool.pow(f, exp));
    return out;
  }
  return keep();
}

// Whether g, as written, divides by a polynomial in k with a root that is no
// root of `den`: a pole that the antidifference does not have.
bool extra_pole(ExprPool& pool, ExprId g, ExprId k, const RatUniPoly& den) {
  BigInt unused;
  const FlintPoly d = ratunipoly_to_integer_form(den, unused);
  for (ExprId q : collect_negative_power_bases(pool, g)) {
    Result<UniPoly, ConversionError> p = int_poly_from_expr(q, k, pool);
    if (!p.ok() || p->degree() < 1) continue;
    FlintPoly rest = fmpz_poly_clone(p->poly);
    for (;;) {
      const FlintPoly common = fmpz_poly_gcd_new(rest, d);
      if (common.degree() < 1) break;
      rest = fmpz_poly_div_new(rest, common);
    }
    if (rest.degree() >= 1) return true;
  }
  return false;
}

// Past this degree a denominator is written expanded, not factored (the
// factorisation cannot be interrupted).
constexpr long kFactoredDenominatorDegree = 1024;

// rest · N/D with D written as the product of its irreducible factors over
// ℤ and N scaled to match.
ExprId reduced_form(ExprPool& pool, ExprId k, std::vector<ExprId> factors, const RatUniFrac& w) {
  RatUniPoly num = w.num;
  std::optional<ExprId> den;
  if (w.den.degree() > 0) {
    BigInt l;
    UniPoly d{ratunipoly_to_integer_form(w.den, l), k};
    std::optional<UniPolyFactorization> f;
    if (w.den.degree() <= kFactoredDenominatorDegree) {
      Result<UniPolyFactorization, FactorError> r = fmpz_poly_factor_z(d);
      if (r.ok() && !r->factors.empty()) f = std::move(r.value());
    }
    if (f) {
      // den = D_int/l = unit·∏ f_i^m_i / l, so N/den = (N·l/unit)/∏ f_i^m_i.
      BigRat scale(l, f->unit);
      scale.canonicalize();  // the unit may be −1
      num = ratunipoly_scale(num, scale);
      std::vector<ExprId> parts;
      for (const auto& [factor, mult] : f->factors) {
        const ExprId base = int_poly_to_expr(factor, pool);
        parts.push_back(mult == 1 ? base : pool.pow(base, pool.integer_i64(mult)));
      }
      den = parts.size() == 1 ? parts[0] : pool.mul(std::move(parts));
    } else {
      den = ratunipoly_to_expr(pool, k, w.den);
    }
  }
  factors.push_back(ratunipoly_to_expr(pool, k, num));
  if (den) factors.push_back(pool.pow(*den, pool.integer(-1)));
  return simplify(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)), pool).value;
}

// F·R as written, unless the written product has a pole that the reduced
// F's rational part · R does not (a factor shared by the two, or one that F
// as written cancels): then rest · (F's rational part · R) reduced.
Result<ExprId, SumError> antidifference(ExprPool& pool, ExprId term, ExprId k, const RatUniFrac& cert) {
  const ExprId n = ratunipoly_to_expr(pool, k, cert.num);
  const ExprId d = ratunipoly_to_expr(pool, k, cert.den);
  const ExprId inv_d = pool.intern(node::Pow{d, pool.integer(-1)});
  const ExprId written = simplify(pool.mul({term, pool.mul({n, inv_d})}), pool).value;
  if (cert.num.is_zero()) return written;
  Result<SplitTerm, SumError> split = split_rational_part(pool, term, k);
  if (!split.ok()) return err(std::move(split.error()));
  if (split->rational.num.is_zero()) return written;
  // The pole test runs also when F's rational part and R share no factor: F
  // as written may hold a removable one, 4(−k − k²)/(2k·(2k + 2)) for −1,
  // whose poles at 0 and −1 the written product would keep.
  RatUniFrac w = ratunifrac_mul(split->rational, cert);
  if (!extra_pole(pool, written, k, w.den)) return written;
  return reduced_form(pool, k, std::move(split->rest), w);
}

// Whether the term is 0 as written: the Integer 0, or a product with the
// factor 0 (0·(k − 1)⁻¹ is the zero term at every k).
bool is_zero_term(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId f : m->args) {
      if (is_zero_term(pool, f)) return true;
    }
  }
  return false;
}

}  // namespace

Result<DerivationLog, SumError> sum_indefinite(ExprId term, ExprId k, ExprPool& pool) {
  Result<RatUniFrac, SumError> ratio = parse_hypergeometric_term(pool, term, k);
  if (!ratio.ok()) return err(std::move(ratio.error()));
  // The reader skips a constant factor, so the quotient of a product with the
  // factor 0 is that of its other factors, which need not be summable: the
  // zero term would be refused as not Gosper-summable. Its antidifference is 0.
  if (is_zero_term(pool, term)) {
    const ExprId zero = pool.integer(0);
    DerivationLog log{zero, {}};
    log.push(DerivationStep{"gosper_indefinite", term, zero, {}});
    return log;
  }
  std::optional<std::int64_t> too_large;
  Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(ratio.value(), &too_large);
  if (!cert.ok()) return err(sum_budget_stop(cert.error()));
  // A system too large to build proves nothing: say so rather than claim
  // the term has no hypergeometric antidifference.
  if (too_large) {
    return err(SumError{SumError::Kind::NotHypergeometric,
                        "Gosper system too large (polynomial degree " + std::to_string(*too_large) + ")"});
  }
  if (!cert.value()) return err(SumError{SumError::Kind::NotGosperSummable, {}});
  Result<ExprId, SumError> g = antidifference(pool, term, k, *cert.value());
  if (!g.ok()) return err(std::move(g.error()));
  DerivationLog log{g.value(), {}};
  log.push(DerivationStep{"gosper_indefinite", term, g.value(), {}});
  return log;
}

}  // namespace veltrane
