// The q-Zeilberger entry: parse, search, boundary verdict and record.
//
// The verdict reads only the summand's support and finiteness, never the
// certificate G = R·F, so a pole of R where F ≠ 0 would break the
// telescoping unseen. A "vanishes" verdict is therefore re-checked on
// concrete n: at n₀ = n_min, …, n_min + 3, wherever the windows are finite
// and the sums and the coefficients a_i(q^n₀) small enough to evaluate,
// Σ_i a_i(q^n₀)·S(n₀ + i) must be exactly 0 with the sums taken from the
// definition of the summand.

#include <limits>
#include <string>
#include <utility>

#include "holonomic/qzeil/q_certificate.hpp"

namespace veltrane::qzeil {

namespace {

using QCK = QHolonomicError::Kind;

constexpr std::int64_t kQcertRecheckPoints = 4;

// The n₀ at which the recurrence failed, none when every evaluable point
// passed. A budget stop is returned as the error.
Result<std::optional<std::int64_t>, QHolonomicError> qcert_recheck(const QHypergeometricTerm& term,
                                                                   const std::vector<QFieldPoly>& coeffs,
                                                                   std::int64_t n_min) {
  const auto top = std::numeric_limits<std::int64_t>::max();
  const auto order = static_cast<std::int64_t>(coeffs.size()) - 1;
  for (std::int64_t j = 0; j < kQcertRecheckPoints; ++j) {
    if (n_min > top - j - order) break;
    const std::int64_t n0 = n_min + j;
    QFieldElem total = qfield_elem_zero();
    bool evaluable = true;
    auto a = q_coefficient_values(coeffs, n0);
    if (!a) continue;
    for (std::int64_t i = 0; i <= order && evaluable; ++i) {
      auto s = q_sum_term(term, n0 + i, n_min);
      if (!s) {
        if (q_last_budget_exceeded()) return err(std::move(s).error());
        evaluable = false;
        break;
      }
      total = qfield_elem_add(total, qfield_elem_mul(a.value()[static_cast<std::size_t>(i)], std::move(s).value()));
    }
    if (evaluable && !total.is_zero()) return std::optional<std::int64_t>{n0};
  }
  return std::optional<std::int64_t>{};
}

}  // namespace

Result<QZeilbergerCertificate, QHolonomicError> q_zeilberger_certificate(ExprId term, ExprId q, ExprId n, ExprId k,
                                                                         ExprPool& pool,
                                                                         const QZeilbergerOptions& options) {
  if (q == k || n == k || q == n) {
    return err(QHolonomicError{QCK::InvalidInput,
                               "q, the outer index n and the summation index k must be three distinct symbols"});
  }
  q_last_budget_exceeded().reset();
  auto parsed = parse_q_hypergeometric_term(term, QParseContext{pool, q, n, k}, 0);
  if (!parsed) return err(std::move(parsed).error());
  auto found = q_zeilberger_search(parsed.value(), q, n, k, pool, options);
  if (!found) return err(std::move(found).error());
  QZeilbergerSearchResult& r = found.value();
  QZeilbergerCertificate cert;
  cert.term = std::move(parsed).value();
  cert.verdict = q_support_verdict(cert.term, r.order, options.n_min);
  cert.n_min = options.n_min;
  if (cert.verdict.kind == QSupportVerdict::Kind::Vanishes) {
    auto failed = qcert_recheck(cert.term, r.coeffs, options.n_min);
    if (!failed) return err(std::move(failed).error());
    if (*failed) {
      cert.verdict = QSupportVerdict{
          QSupportVerdict::Kind::Unknown, std::nullopt,
          "the recurrence fails at n = " + std::to_string(**failed) + " when the sums are evaluated exactly"};
    }
  }
  cert.coeff_exprs = std::move(r.coeff_exprs);
  cert.coeffs = std::move(r.coeffs);
  cert.certificate = std::move(r.certificate);
  cert.order = r.order;
  cert.certificate_expr = r.certificate_expr;
  cert.probes = r.probes;
  cert.order_is_minimal = r.order_is_minimal;
  cert.derivation.value = r.certificate_expr;
  cert.derivation.push(DerivationStep{"q_zeilberger_certificate", term, r.certificate_expr, {}});
  return cert;
}

}  // namespace veltrane::qzeil
