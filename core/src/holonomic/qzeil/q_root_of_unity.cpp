// Specialising a proved q-recurrence at a primitive d-th root of unity ζ_d.
//
// Φ_d is irreducible over ℚ, so p(ζ_d) = 0 exactly when Φ_d divides p: the
// Φ_d-adic valuation decides whether a value of ℚ(q) has a pole at ζ_d, and
// values without a pole are reduced to canonical residues in ℚ[q]/(Φ_d) of
// degree < φ(d). An inverse mod Φ_d is only formed for a cofactor that Φ_d
// no longer divides, where it exists. Nothing is evaluated numerically.

#include <limits>
#include <string>
#include <utility>

#include "holonomic/qzeil/cyclotomic.hpp"
#include "holonomic/qzeil/q_certificate.hpp"
#include "holonomic/qzeil/q_sum.hpp"

namespace veltrane::qzeil {

namespace {

using QRK = QHolonomicError::Kind;
using QRStatus = QRootOfUnitySpecialization::Status;

// The remainder has a lower degree than phi, so each class has one representative and a zero
// residue means exactly that phi divides p.
RatUniPoly qru_mod(const RatUniPoly& p, const RatUniPoly& phi) { return ratunipoly_divrem(p, phi).second; }

std::optional<RatUniPoly> qru_inverse(const RatUniPoly& a, const RatUniPoly& phi) {
  if (a.is_zero()) return std::nullopt;
  // Extended Euclid gives s·a + t·phi = g. When g is a constant, s/g is the inverse: for phi = q^2
  // + 1 and a = q it is -q, since -q^2 leaves 1. A g of positive degree means a shares a factor
  // with phi and has no inverse.
  auto [g, s, t] = ratunipoly_xgcd(a, phi);
  if (g.degree() != 0) return std::nullopt;
  return qru_mod(ratunipoly_scale(s, BigRat(1) / g.lc()), phi);
}

RatUniPoly qru_add(const RatUniPoly& a, const RatUniPoly& b, const RatUniPoly& phi) {
  return qru_mod(ratunipoly_add(a, b), phi);
}

RatUniPoly qru_mul(const RatUniPoly& a, const RatUniPoly& b, const RatUniPoly& phi) {
  if (a.is_zero() || b.is_zero()) return RatUniPoly{};
  return qru_mod(ratunipoly_mul(a, b), phi);
}

Err<QHolonomicError> qru_fail(QRK kind, std::string text) { return err(QHolonomicError{kind, std::move(text)}); }

std::optional<QHolonomicError> qru_budget() {
  if (auto e = check_budget()) {
    // The structured record is kept beside the error, whose detail carries only its text and code.
    q_last_budget_exceeded() = *e;
    return QHolonomicError{QRK::SearchExhausted, "the specialisation was stopped before it finished: " + e->display() +
                                                     " [" + std::string(e->code()) + "]"};
  }
  return std::nullopt;
}

// A zero element has no finite valuation, hence "none".
std::string qru_val_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "none"; }

// An element congruent to q^shift·rest modulo Φ_d with the same valuation:
// Φ_d divides q^d − 1 and not q, so the shift only counts modulo d.
QFieldElem qru_congruent(const QShiftedElem& v, std::uint32_t d) {
  // The remainder takes the sign of the shift, so a negative one is raised by d. With d = 5 and
  // shift -7, m is -2 and e is 3; q^-7 and q^3 agree because they differ by the factor q^10.
  const std::int64_t m = v.shift % static_cast<std::int64_t>(d);
  const std::int64_t e = m < 0 ? m + static_cast<std::int64_t>(d) : m;
  return e == 0 ? v.rest : qfield_elem_mul(v.rest, q_power(e));
}

}  // namespace

std::optional<std::pair<std::int64_t, RatUniPoly>> cyclotomic_divide_out(const RatUniPoly& p, const RatUniPoly& phi) {
  // Zero can be divided by phi without end, so it must leave before the loop. For the same reason
  // phi must not be constant.
  if (p.is_zero()) return std::nullopt;
  std::int64_t count = 0;
  RatUniPoly cofactor = p;
  // On exit p = phi^count·cofactor, and phi does not divide the cofactor. For p = (q + 1)^2·(q -
  // 1) and phi = q + 1 the result is 2 and q - 1.
  while (auto q = ratunipoly_exact_quotient(cofactor, phi)) {
    cofactor = std::move(*q);
    ++count;
  }
  return std::pair{count, std::move(cofactor)};
}

std::optional<std::int64_t> cyclotomic_valuation(const QFieldElem& x, const RatUniPoly& phi) {
  if (x.is_zero()) return std::nullopt;
  // Powers of phi common to both parts cancel in the difference, so x need not be in lowest terms.
  // The dereferences rely on a non-zero numerator, tested above, and a non-zero denominator.
  return cyclotomic_divide_out(x.num, phi)->first - cyclotomic_divide_out(x.den, phi)->first;
}

std::optional<RatUniPoly> reduce_mod_cyclotomic(const QFieldElem& x, const RatUniPoly& phi) {
  if (x.is_zero()) return RatUniPoly{};
  auto [a, num] = *cyclotomic_divide_out(x.num, phi);
  auto [b, den] = *cyclotomic_divide_out(x.den, phi);
  // More factors of phi above than below make the value 0 at the root; fewer make it a pole,
  // reported as nullopt. With equal counts the powers cancel and the cofactors decide: (q^2 -
  // 1)/(q + 1) with phi = q + 1 has counts 1 and 1 and reduces to q - 1, that is -2.
  if (a > b) return RatUniPoly{};
  if (a < b) return std::nullopt;
  auto inv = qru_inverse(qru_mod(den, phi), phi);
  if (!inv) return std::nullopt;
  return qru_mul(qru_mod(num, phi), *inv, phi);
}

bool QRootOfUnitySpecialization::is_vacuous() const {
  // An undecided or obstructed result, or one without coefficients, is not called vacuous: the
  // word is kept for a relation that was specialised and says 0 = 0.
  if (status != Status::Specializes || coefficients.empty()) return false;
  for (const RatUniPoly& c : coefficients) {
    if (!c.is_zero()) return false;
  }
  return true;
}

bool QRootOfUnitySpecialization::leading_coefficient_survives() const {
  // When this holds, the specialised relation can be solved for the last sum from the earlier
  // ones.
  return status == Status::Specializes && !coefficients.empty() && !coefficients.back().is_zero();
}

Result<QRootOfUnitySpecialization, QHolonomicError> q_specialize_at_root_of_unity(const QZeilbergerCertificate& cert,
                                                                                  std::uint32_t d, std::int64_t n) {
  if (d < 1 || d > kMaxCyclotomicOrder) {
    return qru_fail(QRK::InvalidInput, "the order of the root of unity must be between 1 and " +
                                           std::to_string(kMaxCyclotomicOrder) + ", got " + std::to_string(d));
  }
  // Cleared so that a record found after this call does not stem from an earlier one.
  q_last_budget_exceeded().reset();
  QRootOfUnitySpecialization out;
  out.d = d;
  out.n = n;
  out.modulus = cyclotomic_polynomial(d);
  const RatUniPoly& phi = out.modulus;
  // An unknown verdict is a result with a reason, not an error. It returns before n is looked at
  // and leaves only d, n, the modulus, the status and the reason filled in.
  if (cert.verdict.kind == QSupportVerdict::Kind::Unknown) {
    out.status = QRStatus::Unknown;
    out.reason =
        "the generic boundary verdict is already \"unknown\", so there is no proved Q(q) recurrence for the sum to "
        "specialise: " +
        cert.verdict.reason;
    return out;
  }
  if (n < cert.n_min) {
    return qru_fail(QRK::InvalidInput, "the boundary verdict covers n >= " + std::to_string(cert.n_min) +
                                           ", so it cannot be specialised at n = " + std::to_string(n));
  }
  const auto order = static_cast<std::int64_t>(cert.order);
  // Rearranged so that the test itself cannot overflow; afterwards n + i is representable for
  // every i up to the order.
  if (n > std::numeric_limits<std::int64_t>::max() - order) {
    return qru_fail(QRK::Unsupported, "the shifted index n + " + std::to_string(order) + " leaves the 64-bit range");
  }
  auto window = q_support_window(cert.term, n, cert.n_min);
  if (!window) return err(std::move(window).error());
  std::vector<QFieldElem> sums;
  // A recurrence of order J links J + 1 sums, S(n) to S(n + J), all computed exactly in Q(q)
  // before anything is reduced.
  for (std::int64_t i = 0; i <= order; ++i) {
    auto s = q_sum_term(cert.term, n + i, cert.n_min);
    if (!s) return err(std::move(s).error());
    sums.push_back(std::move(s).value());
  }
  // The loop below indexes sums by the position of a coefficient, so both lists must have order +
  // 1 entries.
  if (cert.coeffs.size() != cert.order + 1) {
    return qru_fail(QRK::VerificationFailed, "the certificate reports order " + std::to_string(cert.order) +
                                                 " but carries " + std::to_string(cert.coeffs.size()) +
                                                 " coefficients");
  }
  auto values = q_coefficient_values(cert.coeffs, n);
  if (!values) return err(std::move(values).error());
  const std::vector<QFieldElem>& coeffs = values.value();
  // The premise is the exact relation sum a_i·S(n + i) = 0. It has to hold over Q(q) first, since
  // reduction could turn a non-zero value divisible by Phi_d into 0 and hide the failure.
  QFieldElem premise = qfield_elem_zero();
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    premise = qfield_elem_add(premise, qfield_elem_mul(coeffs[i], sums[i]));
  if (!premise.is_zero()) {
    return qru_fail(QRK::VerificationFailed,
                    "the proved Q(q) recurrence does not annihilate the exact q-series sums at n = " +
                        std::to_string(n) + "; refusing to specialise a premise that does not hold");
  }
  out.window = *window;
  // Filled before any obstruction can return, so an obstructed result still shows the valuation of
  // every sum; the reason text for a sum reads it from here.
  for (const QFieldElem& s : sums) out.valuations.push_back(cyclotomic_valuation(s, phi));
  std::vector<RatUniPoly> coeff_res;
  // A single pole is enough to stop, even if it might cancel in the full relation: the map to
  // Q(zeta_d) has to be defined on each factor separately.
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    auto r = reduce_mod_cyclotomic(coeffs[i], phi);
    if (!r) {
      out.status = QRStatus::Obstructed;
      out.reason = "the recurrence coefficient a_" + std::to_string(i) + "(q**" + std::to_string(n) + ") has Phi_" +
                   std::to_string(d) + "-adic valuation " + qru_val_text(cyclotomic_valuation(coeffs[i], phi)) +
                   " (< 0), i.e. a pole at a primitive " + std::to_string(d) + "-th root of unity";
      return out;
    }
    coeff_res.push_back(std::move(*r));
  }
  std::vector<RatUniPoly> sum_res;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    auto r = reduce_mod_cyclotomic(sums[i], phi);
    if (!r) {
      out.status = QRStatus::Obstructed;
      out.reason = "the sum S(" + std::to_string(n + static_cast<std::int64_t>(i)) + ") has Phi_" + std::to_string(d) +
                   "-adic valuation " + qru_val_text(out.valuations[i]) + " (< 0), i.e. a pole at a primitive " +
                   std::to_string(d) + "-th root of unity";
      return out;
    }
    sum_res.push_back(std::move(*r));
  }
  // Reduction respects sums and products of pole-free values, so the zero premise must map to
  // zero. Anything else points to an error in the residue arithmetic, and no result is returned.
  RatUniPoly check;
  for (std::size_t i = 0; i < sum_res.size(); ++i) check = qru_add(check, qru_mul(coeff_res[i], sum_res[i], phi), phi);
  if (!check.is_zero()) {
    return qru_fail(QRK::VerificationFailed, "the specialised recurrence failed its own re-check in Q(zeta_" +
                                                 std::to_string(d) + ") at n = " + std::to_string(n) +
                                                 "; refusing to return it");
  }
  bool regular = true;
  // Sums without poles do not imply summands without poles, as poles may cancel within a sum. The
  // summands are therefore tested one by one over the window of each n + i, and the first one with
  // a pole or without a value ends both loops.
  for (std::int64_t i = 0; i <= order && regular; ++i) {
    auto w = q_support_window(cert.term, n + i, cert.n_min);
    if (!w) return err(std::move(w).error());
    for (std::int64_t k0 = w->first; k0 <= w->second; ++k0) {
      if (auto e = qru_budget()) return err(std::move(*e));
      auto v = q_summand_value(cert.term, n + i, k0);
      if (!v) return err(std::move(v).error());
      if (!*v || !reduce_mod_cyclotomic(qru_congruent(**v, d), phi)) {
        regular = false;
        break;
      }
      // Leaves before the increment, which would overflow if the window ended at the largest
      // 64-bit value.
      if (k0 == w->second) break;
    }
  }
  // This pass covers the window at n alone and has to run in full, whereas the one above may end
  // early. It counts the summands that are non-zero in Q(q) and lists each k whose residue is
  // non-zero as well.
  for (std::int64_t k0 = window->first; k0 <= window->second; ++k0) {
    if (auto e = qru_budget()) return err(std::move(*e));
    auto v = q_summand_value(cert.term, n, k0);
    if (!v) return err(std::move(v).error());
    if (*v && !(*v)->is_zero()) {
      ++out.nonzero_terms;
      auto r = reduce_mod_cyclotomic(qru_congruent(**v, d), phi);
      if (r && !r->is_zero()) out.effective_support.push_back(k0);
    }
    if (k0 == window->second) break;
  }
  out.status = QRStatus::Specializes;
  out.sums = std::move(sum_res);
  out.coefficients = std::move(coeff_res);
  out.is_termwise_regular = regular;
  return out;
}

std::vector<std::string> q_root_of_unity_side_conditions(const QRootOfUnitySpecialization& s) {
  const std::string d = std::to_string(s.d);
  const std::string n = std::to_string(s.n);
  // Obstructed and undecided results return at once, as the statements further down presuppose a
  // completed specialisation.
  if (s.status == QRStatus::Obstructed) {
    return {"the specialisation at a primitive " + d + "-th root of unity is obstructed: " + s.reason +
                ". Nothing about the specialised sum or recurrence follows; the proved statement remains the Q(q) "
                "one with q transcendental",
            "an obstruction here is a proof that this route is blocked, not a proof that the specialised identity "
            "is false"};
  }
  if (s.status == QRStatus::Unknown) {
    return {"the specialisation was not decided: " + s.reason + ". Nothing follows about q = zeta_" + d};
  }
  std::vector<std::string> out = {
      "every coefficient a_i(q**" + n + ") and every sum S(" + n + "+i) was proved to have non-negative Phi_" + d +
      "-adic valuation, so the specialisation map at a primitive " + d +
      "-th root of unity is defined on all of them and carries the proved Q(q) recurrence to sum_i a_i(zeta^" + n +
      ")*S_zeta(" + n + "+i) = 0 in Q(zeta_" + d +
      "); the specialised identity was re-checked in exact cyclotomic "
      "arithmetic"};
  // Tested first because a vacuous recurrence has a vanishing leading coefficient too; the weaker
  // remark would only repeat part of this one.
  if (s.is_vacuous()) {
    out.push_back("the specialised recurrence is VACUOUS: every a_i(zeta^" + n + ") vanishes at a primitive " + d +
                  "-th root of unity, so the statement is 0 = 0 and constrains nothing. The specialised sum values "
                  "are still correct");
  } else if (s.coefficients.empty() || s.coefficients.back().is_zero()) {
    out.push_back("the leading coefficient a_J(zeta^" + n + ") vanishes at a primitive " + d +
                  "-th root of unity, so the specialised recurrence does not determine the last value from the "
                  "earlier ones");
  }
  if (!s.is_termwise_regular) {
    out.push_back("at least one individual summand F(m, k) inside the window has a pole at a primitive " + d +
                  "-th root of unity: the reported S_zeta values are the images of the exact Q(q) sums, and are NOT "
                  "the sums of the specialised summands");
  }
  if (s.support_shrinks()) {
    out.push_back(
        "the support shrank under specialisation: " + std::to_string(s.nonzero_terms - s.effective_support.size()) +
        " of the " + std::to_string(s.nonzero_terms) + " terms that are non-zero in Q(q) vanish at a primitive " + d +
        "-th root of unity (the q-Lucas phenomenon). The sum is still over the same window; the vanishing "
        "terms simply contribute nothing");
  }
  // Added to every completed result. It holds because the residues are taken modulo Phi_d and no
  // particular root is ever chosen.
  out.push_back(
      "zeta_d is any primitive d-th root of unity: the statement is an identity in Q(zeta_d) = Q[q]/(Phi_d(q)), so "
      "it holds for every primitive d-th root at once, not for one chosen embedding");
  return out;
}

}  // namespace veltrane::qzeil
