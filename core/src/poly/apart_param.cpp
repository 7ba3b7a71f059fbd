// Partial fractions over ℚ(parameters): the steps of the rational route with
// coefficients in the field of rational functions of the parameters, the
// multivariate factorisation of the input's denominator in place of the
// univariate one, a record of every divisor assumed non-zero, and a final
// check that the terms reproduce the numerator.
#include "poly/apart_param.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"

namespace veltrane {
namespace {

using ApartKind = ApartError::Kind;
using ApartRF = RationalFunction;

ApartError apart_param_error(ApartKind k) { return ApartError::of(k); }

// A failed coefficient operation: a zero division is ZeroDenominator, any
// other failure makes the input not a rational function the route handles.
ApartError apart_coefficient_failure(const ConversionError& e) {
  if (e.kind == ConversionError::Kind::ZeroDenominator) return apart_param_error(ApartKind::ZeroDenominator);
  return apart_param_error(ApartKind::NotRational);
}

// Expands to three statements, so it needs a braced body, and var_r stays in scope beside var, so
// a name can be used once per block. The error is forwarded unchanged; the value is moved out of
// the result.
#define APART_TRY(var, expr)                            \
  auto var##_r = (expr);                                \
  if (!var##_r) return err(std::move(var##_r).error()); \
  auto var = std::move(*var##_r)

// Same shape as APART_TRY, but for coefficient operations, whose ConversionError must first be
// translated into an ApartError.
#define APART_RF(var, expr)                                             \
  auto var##_r = (expr);                                                \
  if (!var##_r) return err(apart_coefficient_failure(var##_r.error())); \
  auto var = std::move(*var##_r)

// The numerator alone decides: 0/a counts as zero whatever the denominator is.
bool apart_rf_is_zero(const ApartRF& c) { return c.numer.is_zero(); }

ApartRF apart_rf_zero(const std::vector<ExprId>& params) {
  return ApartRF{MultiPoly::constant(params, 0), MultiPoly::constant(params, 1)};
}
ApartRF apart_rf_one(const std::vector<ExprId>& params) {
  return ApartRF{MultiPoly::constant(params, 1), MultiPoly::constant(params, 1)};
}

// The constant polynomial 1, used as the starting value of products and powers and as the first
// cofactor in param_eea_t.
ParamPoly apart_param_one(const std::vector<ExprId>& params) { return ParamPoly{{apart_rf_one(params)}}; }

// --- the per-thread side-condition slot ---------------------------------------

struct ApartSlot {
  std::vector<SideCondition> conditions;
  // True while an ApartSlotGuard exists on this thread; a second guard taken in that time panics
  // instead of sharing the list.
  bool borrowed = false;
  bool alive = true;
  ~ApartSlot() { alive = false; }
};

thread_local ApartSlot apart_slot;

// Exclusive use of the slot for one operation.
class ApartSlotGuard {
 public:
  ApartSlotGuard() {
    if (!apart_slot.alive) panic("apart side conditions accessed after thread teardown");
    if (apart_slot.borrowed) panic("apart side conditions already borrowed");
    apart_slot.borrowed = true;
  }
  ~ApartSlotGuard() { apart_slot.borrowed = false; }
  ApartSlotGuard(const ApartSlotGuard&) = delete;
  ApartSlotGuard& operator=(const ApartSlotGuard&) = delete;
  // The reference gives exclusive access just as long as the guard lives, so it must not be kept
  // beyond it.
  std::vector<SideCondition>& list() { return apart_slot.conditions; }
};

// --- side conditions ------------------------------------------------------------

struct ApartRecorder {
  // Both references point into objects owned by the caller (in apart_param, the converted input),
  // which must outlive the recorder. The recorded list keeps the order of first discovery and
  // holds no duplicates.
  const std::vector<ExprId>& full_vars;  // [var, params...]
  const MultiPoly& input_den;            // over full_vars
  std::vector<MultiPoly> recorded;

  // A polynomial over the parameters lifted to the full list: exponent 0 for
  // the variable in front.
  MultiPoly lift(const MultiPoly& p) const {
    MultiPoly out{full_vars, {}};
    for (const auto& [v, c] : p.terms) {
      ExpVec w;
      w.reserve(v.size() + 1);
      // With parameters [a, b], the exponents [1, 2] of a·b² become [0, 1, 2]. The constant term
      // has an empty vector; the 0 pushed here is dropped again by the trimming below, so the keys
      // keep their form without trailing zeros.
      w.push_back(0);
      w.insert(w.end(), v.begin(), v.end());
      while (!w.empty() && w.back() == 0) w.pop_back();
      out.terms.emplace(std::move(w), c);
    }
    return out;
  }

  void candidate(MultiPoly c) {
    // A non-zero number assumes nothing about the parameters.
    if (c.total_degree() == 0) return;
    // A divisor of the input's denominator is non-zero wherever the input itself is defined, so it
    // adds no new condition.
    if (multipoly_divides(input_den, c)) return;
    // p ≠ 0 and −p ≠ 0 are the same condition. Making the coefficient of the last term positive
    // lets the duplicate search below treat a − b and b − a as one entry.
    if (!c.terms.empty() && sgn(c.terms.rbegin()->second) < 0) c = std::move(c).neg();
    if (std::find(recorded.begin(), recorded.end(), c) == recorded.end()) recorded.push_back(std::move(c));
  }

  void record(const ApartRF& coefficient) {
    // A coefficient carries the divisions that produced it in its denominator, so the denominator
    // is what gets recorded. A denominator of 1 means no parameter was divided by.
    if (coefficient.denom.is_zero() || coefficient.denom.is_one()) return;
    MultiPoly lifted = lift(coefficient.denom);
    if (auto factors = multipoly_factor_list(lifted)) {
      // Multiplicities and the numeric factor are ignored, since p^k ≠ 0 says no more than p ≠ 0:
      // a denominator a²·(a + b) offers a and a + b as two candidates. When factoring fails, the
      // whole polynomial is offered instead.
      for (auto& [f, k] : factors->second) candidate(std::move(f));
    } else {
      candidate(std::move(lifted));
    }
  }

  void record(const ParamPoly& p) {
    for (const ApartRF& c : p.coeffs) record(c);
  }
};

// --- the numerator split ---------------------------------------------------------

Result<ParamPoly, ApartError> param_eea_t(const ParamPoly& a, const ParamPoly& b, const std::vector<ExprId>& params) {
  // Extended Euclid that tracks just the cofactor of b. Throughout, t0·b ≡ r0 and t1·b ≡ r1 modulo
  // a, so at the end t0·b is the gcd modulo a. For a = x and b = x + 1 the first step gives q = 1,
  // remainder −1 and cofactor −1; the next remainder is zero, and scaling by 1/(−1) returns t = 1,
  // and indeed 1·(x + 1) ≡ 1 modulo x.
  ParamPoly r0 = a, r1 = b, t0{}, t1 = apart_param_one(params);
  param_poly_trim(r1);
  while (param_poly_degree(r1) >= 0) {
    APART_TRY(qr, param_poly_divrem(r0, r1, params));
    APART_TRY(qt, param_poly_mul(qr.first, t1, params));
    APART_TRY(t, param_poly_sub(t0, qt));
    r0 = std::move(r1);
    r1 = std::move(qr.second);
    param_poly_trim(r1);
    t0 = std::move(t1);
    t1 = std::move(t);
  }
  param_poly_trim(r0);
  if (param_poly_degree(r0) >= 0) {
    // For coprime a and b the last non-zero remainder is a constant of the coefficient field, not
    // necessarily 1. Dividing by it turns t0 into the inverse of b modulo a.
    APART_TRY(inv, rational_function_recip_of(apart_rf_one(params), r0.coeffs.back()));
    APART_TRY(scaled, param_poly_scale(t0, inv));
    t0 = std::move(scaled);
  }
  return t0;
}

// Finds numerators n_i with r / (P_0 ⋯ P_(n−1)) = Σ n_i / P_i. The powers must be pairwise coprime
// and r of lower degree than their product; then each n_i has lower degree than its P_i.
Result<std::vector<ParamPoly>, ApartError> param_split_numerators(const ParamPoly& r,
                                                                  const std::vector<ParamPoly>& powers,
                                                                  const std::vector<ExprId>& params) {
  const std::size_t n = powers.size();
  std::vector<ParamPoly> out;
  if (n == 0) return out;
  if (n == 1) {
    APART_TRY(qr, param_poly_divrem(r, powers[0], params));
    param_poly_trim(qr.second);
    out.push_back(std::move(qr.second));
    return out;
  }
  // At the start of pass i, rest is the numerator still to be split over P_i ⋯ P_(n−1).
  ParamPoly rest = r;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    ParamPoly p = apart_param_one(params);
    for (std::size_t j = i + 1; j < n; ++j) {
      APART_TRY(m, param_poly_mul(p, powers[j], params));
      p = std::move(m);
    }
    // With t·p ≡ 1 modulo P_i, n_i = rest·t mod P_i makes rest − n_i·p divisible by P_i, and the
    // quotient is the numerator over the remaining powers p. For 1/(x·(x + 1)): p = x + 1, t = 1,
    // n_0 = 1, the difference is −x, and −x / x = −1 is left, giving 1/x − 1/(x + 1).
    APART_TRY(t, param_eea_t(powers[i], p, params));
    APART_TRY(rt, param_poly_mul(rest, t, params));
    APART_TRY(ni_qr, param_poly_divrem(rt, powers[i], params));
    ParamPoly ni = std::move(ni_qr.second);
    param_poly_trim(ni);
    APART_TRY(nip, param_poly_mul(ni, p, params));
    APART_TRY(diff, param_poly_sub(rest, nip));
    APART_TRY(next, param_poly_exact_quo(diff, powers[i], params));
    rest = std::move(next);
    out.push_back(std::move(ni));
  }
  out.push_back(std::move(rest));
  return out;
}

// Writes n in base f by repeated division, which yields the lowest digit first. A quotient left
// after k digits is dropped, so n must have lower degree than f^k. The result has k entries, zero
// digits included.
Result<std::vector<ParamPoly>, ApartError> param_poly_adic_expansion(const ParamPoly& n, const ParamPoly& f,
                                                                     std::uint32_t k,
                                                                     const std::vector<ExprId>& params) {
  std::vector<ParamPoly> out;
  ParamPoly cur = n;
  for (std::uint32_t j = 0; j < k; ++j) {
    APART_TRY(qr, param_poly_divrem(cur, f, params));
    param_poly_trim(qr.second);
    param_poly_trim(qr.first);
    out.push_back(std::move(qr.second));
    cur = std::move(qr.first);
  }
  // After the reversal, entry e is the numerator over f^(e+1). For n = x + 3, f = x + 1 and k = 2
  // the divisions give 2, then 1; reversed, (x + 3)/(x + 1)² = 1/(x + 1) + 2/(x + 1)².
  std::reverse(out.begin(), out.end());
  return out;
}

Result<bool, ApartError> param_poly_is_difference_zero(const ParamPoly& a, const ParamPoly& b) {
  APART_TRY(d, param_poly_sub(a, b));
  return param_poly_degree(d) < 0;
}

ExprId apart_join(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace

// --- ParamPoly ---------------------------------------------------------------------

void param_poly_trim(ParamPoly& p) {
  while (!p.coeffs.empty() && apart_rf_is_zero(p.coeffs.back())) p.coeffs.pop_back();
}

// Skips zero leading coefficients without changing p, so it is also right for an untrimmed
// polynomial. Code that reads coeffs.back() as the leading coefficient does need a trimmed one.
std::int64_t param_poly_degree(const ParamPoly& p) {
  std::int64_t d = static_cast<std::int64_t>(p.coeffs.size()) - 1;
  while (d >= 0 && apart_rf_is_zero(p.coeffs[static_cast<std::size_t>(d)])) --d;
  return d;
}

Result<RationalFunction, ApartError> rational_function_recip_of(const RationalFunction& a, const RationalFunction& b) {
  if (apart_rf_is_zero(b)) return err(apart_param_error(ApartKind::ZeroDenominator));
  APART_RF(q, ApartRF::div(a, b));
  return q;
}

Result<ParamPoly, ApartError> param_poly_from_multipoly(const MultiPoly& p, const std::vector<ExprId>& params) {
  std::vector<MultiTerms> columns;
  for (const auto& [v, c] : p.terms) {
    // Position 0 is the power of the variable and picks the column; the rest is the exponent
    // vector over the parameters. The term 3·x²·a with vector [2, 1] goes to column 2 under [1].
    // An empty vector is the constant term and goes to column 0.
    const std::uint32_t j = v.empty() ? 0 : v[0];
    if (columns.size() <= j) columns.resize(j + 1);
    ExpVec w(v.begin() + (v.empty() ? 0 : 1), v.end());
    while (!w.empty() && w.back() == 0) w.pop_back();
    columns[j].emplace(std::move(w), c);
  }
  ParamPoly out;
  out.coeffs.reserve(columns.size());
  // A power that does not occur leaves an empty column, which becomes the zero coefficient 0/1 and
  // keeps the later indices in step with their powers.
  for (MultiTerms& t : columns) {
    APART_RF(c, rational_function_new(MultiPoly{params, std::move(t)}, MultiPoly::constant(params, 1)));
    out.coeffs.push_back(std::move(c));
  }
  param_poly_trim(out);
  return out;
}

ExprId param_poly_to_expr(const ParamPoly& p, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  const ExprId one = pool.integer(1);
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    const ApartRF& c = p.coeffs[j];
    if (apart_rf_is_zero(c)) continue;
    ExprId f = c.numer.to_expr(pool);
    if (!c.denom.is_one()) {
      const ExprId inv = pool.pow(c.denom.to_expr(pool), pool.integer(-1));
      // Factors equal to 1 are left out by comparing ids, so 1/a becomes a^(−1) and not 1·a^(−1).
      f = f == one ? inv : pool.mul({f, inv});
    }
    if (j == 0) {
      terms.push_back(f);
      continue;
    }
    const ExprId g = j == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(j)));
    terms.push_back(f == one ? g : pool.mul({f, g}));
  }
  return apart_join(std::move(terms), pool);
}

Result<ParamPoly, ApartError> param_poly_add(const ParamPoly& a, const ParamPoly& b) {
  ParamPoly out;
  const std::size_t n = std::max(a.coeffs.size(), b.coeffs.size());
  out.coeffs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= a.coeffs.size()) {
      out.coeffs.push_back(b.coeffs[i]);
    } else if (i >= b.coeffs.size()) {
      out.coeffs.push_back(a.coeffs[i]);
    } else {
      APART_RF(c, ApartRF::add(a.coeffs[i], b.coeffs[i]));
      out.coeffs.push_back(std::move(c));
    }
  }
  // Leading coefficients may cancel, as in (x + 1) + (−x) = 1, and the sum must again end in a
  // non-zero coefficient.
  param_poly_trim(out);
  return out;
}

Result<ParamPoly, ApartError> param_poly_sub(const ParamPoly& a, const ParamPoly& b) {
  ParamPoly nb;
  nb.coeffs.reserve(b.coeffs.size());
  // neg is called on a temporary copy, so b stays unchanged.
  for (const ApartRF& c : b.coeffs) nb.coeffs.push_back(ApartRF(c).neg());
  return param_poly_add(a, nb);
}

Result<ParamPoly, ApartError> param_poly_mul(const ParamPoly& a, const ParamPoly& b,
                                             const std::vector<ExprId>& params) {
  // Must come before the size computation below, where two empty inputs would give 0 + 0 − 1 and
  // wrap around.
  if (a.coeffs.empty() || b.coeffs.empty()) return ParamPoly{};
  ParamPoly out;
  out.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, apart_rf_zero(params));
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (apart_rf_is_zero(a.coeffs[i])) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (apart_rf_is_zero(b.coeffs[j])) continue;
      APART_RF(m, ApartRF::mul(a.coeffs[i], b.coeffs[j]));
      // The slot is moved from here and refilled on the next line; if the addition fails, the
      // function returns and out is discarded.
      APART_RF(s, ApartRF::add(std::move(out.coeffs[i + j]), std::move(m)));
      out.coeffs[i + j] = std::move(s);
    }
  }
  param_poly_trim(out);
  return out;
}

// For k = 0 this is 1, which apart_param relies on for the highest power of a factor.
Result<ParamPoly, ApartError> param_poly_pow(const ParamPoly& a, std::uint32_t k, const std::vector<ExprId>& params) {
  ParamPoly acc = apart_param_one(params);
  for (std::uint32_t i = 0; i < k; ++i) {
    APART_TRY(m, param_poly_mul(acc, a, params));
    acc = std::move(m);
  }
  return acc;
}

Result<ParamPoly, ApartError> param_poly_scale(const ParamPoly& a, const RationalFunction& c) {
  ParamPoly out;
  out.coeffs.reserve(a.coeffs.size());
  for (const ApartRF& x : a.coeffs) {
    APART_RF(m, ApartRF::mul(x, c));
    out.coeffs.push_back(std::move(m));
  }
  param_poly_trim(out);
  return out;
}

Result<ParamPoly, ApartError> param_poly_monic(const ParamPoly& a) {
  const std::int64_t d = param_poly_degree(a);
  if (d < 0) return ParamPoly{};
  // Refers into a, which stays untouched while the quotients go to out, so all coefficients are
  // divided by the same original value.
  const ApartRF& lead = a.coeffs[static_cast<std::size_t>(d)];
  ParamPoly out;
  out.coeffs.reserve(static_cast<std::size_t>(d) + 1);
  for (std::int64_t i = 0; i <= d; ++i) {
    APART_RF(q, ApartRF::div(a.coeffs[static_cast<std::size_t>(i)], lead));
    out.coeffs.push_back(std::move(q));
  }
  return out;
}

// Schoolbook division over a field: a = q·b + r with deg r < deg b. Dividing x² + 1 by a·x takes
// 1/a as the inverse, gives t = 1/a at shift 1, and ends with q = x/a and r = 1. Such divisions
// put parameters into denominators, where ApartRecorder finds them.
Result<std::pair<ParamPoly, ParamPoly>, ApartError> param_poly_divrem(const ParamPoly& a, const ParamPoly& b,
                                                                      const std::vector<ExprId>& params) {
  const std::int64_t db = param_poly_degree(b);
  if (db < 0) return err(apart_param_error(ApartKind::ZeroDenominator));
  ParamPoly r = a;
  param_poly_trim(r);
  const std::int64_t da = param_poly_degree(r);
  if (da < db) return std::pair{ParamPoly{}, std::move(r)};
  const ApartRF& lead = b.coeffs[static_cast<std::size_t>(db)];
  APART_TRY(inv, rational_function_recip_of(apart_rf_one(params), lead));
  ParamPoly q;
  q.coeffs.assign(static_cast<std::size_t>(da - db + 1), apart_rf_zero(params));
  // Each pass removes the leading coefficient of r, so its degree falls strictly and the loop
  // ends.
  while (param_poly_degree(r) >= db) {
    const std::int64_t dr = param_poly_degree(r);
    const std::size_t shift = static_cast<std::size_t>(dr - db);
    APART_RF(t, ApartRF::mul(r.coeffs[static_cast<std::size_t>(dr)], inv));
    for (std::int64_t j = 0; j <= db; ++j) {
      const ApartRF& bj = b.coeffs[static_cast<std::size_t>(j)];
      if (apart_rf_is_zero(bj)) continue;
      APART_RF(m, ApartRF::mul(t, bj));
      APART_RF(s, ApartRF::sub(std::move(r.coeffs[shift + static_cast<std::size_t>(j)]), std::move(m)));
      r.coeffs[shift + static_cast<std::size_t>(j)] = std::move(s);
    }
    // The leading coefficient cancels exactly; make sure it is gone.
    r.coeffs[static_cast<std::size_t>(dr)] = apart_rf_zero(params);
    q.coeffs[shift] = std::move(t);
    param_poly_trim(r);
  }
  param_poly_trim(q);
  return std::pair{std::move(q), std::move(r)};
}

Result<ParamPoly, ApartError> param_poly_exact_quo(const ParamPoly& a, const ParamPoly& b,
                                                   const std::vector<ExprId>& params) {
  APART_TRY(qr, param_poly_divrem(a, b, params));
  // A remainder means that a divisibility expected from the factorisation does not hold, so it is
  // reported as a failed factorisation.
  if (param_poly_degree(qr.second) >= 0) return err(apart_param_error(ApartKind::FactorizationFailed));
  return std::move(qr.first);
}

// --- the route ----------------------------------------------------------------------

Result<ApartParamResult, ApartError> apart_param(ExprId expr, ExprId var, ExprPool& pool) {
  auto converted = rational_function_over_generators(expr, {var}, pool);
  if (!converted) return err(apart_param_error(ApartKind::NotRational));
  // The variable comes first, then the other generators. This reference and the recorder both
  // point into converted, which therefore has to stay alive and unchanged to the end.
  const std::vector<ExprId>& full = converted->second;
  for (std::size_t i = 1; i < full.size(); ++i) {
    // A generator that contains the variable cannot serve as a parameter: with variable x, a
    // generator sin(x) would be treated as a constant.
    if (!is_free_of(pool, full[i], var)) return err(apart_param_error(ApartKind::NotRational));
  }
  const ApartRF& input = converted->first;
  if (input.denom.is_zero()) return err(apart_param_error(ApartKind::ZeroDenominator));
  // Position 0 is the variable, so degree 16 passes and 17 is refused; the degrees in the
  // parameters are not limited here.
  if (input.denom.degree_in(0) > kApartParamMaxDegree || input.numer.degree_in(0) > kApartParamMaxDegree) {
    return err(apart_param_error(ApartKind::NotRational));
  }
  const std::vector<ExprId> params(full.begin() + 1, full.end());
  ApartRecorder rec{full, input.denom, {}};

  APART_TRY(n, param_poly_from_multipoly(input.numer, params));
  APART_TRY(d, param_poly_from_multipoly(input.denom, params));
  if (param_poly_degree(d) < 0) return err(apart_param_error(ApartKind::ZeroDenominator));
  // Numerator and denominator are both divided by the denominator's leading coefficient, which
  // leaves the quotient unchanged. For 1/(a·x + b) this gives np = 1/a and dm = x + b/a; since a
  // does not divide a·x + b, recording np adds the condition a ≠ 0.
  APART_TRY(inv, rational_function_recip_of(apart_rf_one(params), d.coeffs.back()));
  APART_TRY(np, param_poly_scale(n, inv));
  APART_TRY(dm, param_poly_monic(d));
  rec.record(np);

  std::vector<ExprId> terms;
  // Reads the recorder by reference, so it has to run after the last record call on its path.
  auto finish = [&](std::vector<ExprId> ts) {
    ApartParamResult out;
    for (const MultiPoly& c : rec.recorded) out.side_conditions.push_back(SideCondition::non_zero(c.to_expr(pool)));
    out.value = apart_join(std::move(ts), pool);
    return out;
  };
  // A denominator without the variable is 1 once monic, so np is already the whole answer.
  if (param_poly_degree(dm) < 1) return finish({param_poly_to_expr(np, var, pool)});

  APART_TRY(qr, param_poly_divrem(np, dm, params));
  rec.record(qr.first);
  if (param_poly_degree(qr.first) >= 0) terms.push_back(param_poly_to_expr(qr.first, var, pool));
  // acc is the sum of the terms found so far, brought over the common denominator dm. It starts
  // with the polynomial part and has to equal np at the end.
  APART_TRY(acc0, param_poly_mul(qr.first, dm, params));
  ParamPoly acc = std::move(acc0);
  ParamPoly rm = std::move(qr.second);
  param_poly_trim(rm);

  // With a zero remainder the polynomial part is the full answer and nothing needs factoring.
  if (param_poly_degree(rm) >= 0) {
    auto factored = multipoly_factor_list(input.denom);
    if (!factored) return err(apart_param_error(ApartKind::FactorizationFailed));
    std::vector<std::pair<ParamPoly, std::uint32_t>> factors;
    for (const auto& [f, k] : factored->second) {
      // Factors in the parameters alone are units of the coefficient field; they are already
      // contained in the leading coefficient divided out of d.
      if (f.degree_in(0) == 0) continue;
      APART_TRY(fp, param_poly_from_multipoly(f, params));
      APART_TRY(m, param_poly_monic(fp));
      // Making a factor monic divides by its leading coefficient, which may itself be an
      // assumption about the parameters.
      rec.record(m);
      factors.emplace_back(std::move(m), static_cast<std::uint32_t>(k));
    }
    if (factors.empty()) return err(apart_param_error(ApartKind::FactorizationFailed));
    std::vector<ParamPoly> powers;
    for (const auto& [m, k] : factors) {
      APART_TRY(pw, param_poly_pow(m, k, params));
      powers.push_back(std::move(pw));
    }
    APART_TRY(numerators, param_split_numerators(rm, powers, params));
    for (std::size_t i = 0; i < factors.size(); ++i) {
      const auto& [m, k] = factors[i];
      // The cofactor dm / m^k brings the terms of this factor over the common denominator.
      APART_TRY(ci, param_poly_exact_quo(dm, powers[i], params));
      APART_TRY(digits, param_poly_adic_expansion(numerators[i], m, k, params));
      for (std::size_t e = 0; e < digits.size(); ++e) {
        const ParamPoly& r = digits[e];
        if (param_poly_degree(r) < 0) continue;
        rec.record(r);
        APART_TRY(rc, param_poly_mul(r, ci, params));
        // The digit r stands over m^(e+1), so over dm it becomes r·ci·m^(k−1−e). For k = 2 the
        // powers are m and then 1. There are k digits, so e < k and the unsigned subtraction does
        // not wrap.
        APART_TRY(mp, param_poly_pow(m, k - 1 - static_cast<std::uint32_t>(e), params));
        APART_TRY(contribution, param_poly_mul(rc, mp, params));
        APART_TRY(sum, param_poly_add(acc, contribution));
        acc = std::move(sum);
        const ExprId base = param_poly_to_expr(m, var, pool);
        const ExprId numerator = param_poly_to_expr(r, var, pool);
        const ExprId p = pool.pow(base, pool.integer_i64(-static_cast<std::int64_t>(e + 1)));
        terms.push_back(numerator == pool.integer(1) ? p : pool.mul({numerator, p}));
      }
    }
  }
  // Compares the rebuilt numerator with np, both over dm, so a wrong factorisation or split ends
  // in an error and not in a wrong sum.
  APART_TRY(same, param_poly_is_difference_zero(acc, np));
  if (!same) return err(apart_param_error(ApartKind::FactorizationFailed));
  return finish(std::move(terms));
}

// --- the entry and its per-thread record --------------------------------------------

std::vector<SideCondition> take_apart_side_conditions() {
  ApartSlotGuard g;
  // The exchange leaves an empty list behind, so the same conditions are not handed out twice.
  return std::exchange(g.list(), {});
}

void store_apart_side_conditions(std::vector<SideCondition> conditions) {
  ApartSlotGuard g;
  g.list() = std::move(conditions);
}

Result<ExprId, ApartError> apart(ExprId expr, ExprId var, ExprPool& pool) {
  // The guard inside this call is released before it returns. The slot is therefore not borrowed
  // while either route runs, and the second store below can take it again.
  store_apart_side_conditions({});
  auto rational = apart_rational(expr, var, pool);
  if (rational) return rational;
  // Only NotRational leads on to the parameter route; any other error is returned as it is.
  if (rational.error().kind != ApartKind::NotRational) return rational;
  auto param = apart_param(expr, var, pool);
  if (!param) return err(std::move(param).error());
  store_apart_side_conditions(std::move(param->side_conditions));
  return param->value;
}

#undef APART_TRY
#undef APART_RF

}  // namespace veltrane
