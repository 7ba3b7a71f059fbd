// PositivityCertificate: re-expansion, verification and the text and
// expression forms.
#include "real/positivity_certificate.hpp"

#include "base/panic.hpp"

namespace veltrane {
namespace {

// Multiplies out the blocks of a certificate into one exact polynomial and compares it with the
// target, first directly and then times powers of x₁² + … + xₙ², up to the power set here.
// Verification and the recovery of the multiplier share that comparison. The claim, the identity
// text and the pool expression are built from the same data without checking it, so they mean
// something only for a certificate that verifies. Nothing is cached: a call that needs the
// expansion computes it again.
constexpr std::uint32_t kCertMaxMultiplierPower = 4;

// A bad index panics here, because the expansion and the text forms have no way to report it.
// verify_certificate tests the indices itself first and so returns a message instead.
const SparseRatPoly& cert_constraint(const PositivityCertificate& c, std::size_t i) {
  if (i >= c.constraints.size()) panic("PositivityCertificate: constraint index out of range");
  return c.constraints[i];
}

std::string cert_join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string_view certificate_kind_text(CertificateKind kind) {
  switch (kind) {
    case CertificateKind::Sos: return "sos";
    case CertificateKind::Handelman: return "handelman";
    case CertificateKind::Putinar: return "putinar";
  }
  return "sos";
}

std::size_t certificate_num_squares(const PositivityCertificate& c) {
  std::size_t n = 0;
  for (const CertificateBlock& b : c.blocks) n += b.squares.size();
  return n;
}

// A block without indices keeps the factor 1, indices {0, 0} give g₀², and a certificate without
// blocks expands to 0.
SparseRatPoly certificate_expansion(const PositivityCertificate& c) {
  const std::size_t n = c.variables.size();
  SparseRatPoly total = SparseRatPoly::constant(n, BigRat(0));
  for (const CertificateBlock& b : c.blocks) {
    SparseRatPoly prod = SparseRatPoly::constant(n, BigRat(1));
    for (std::size_t i : b.constraint_indices) prod = mul(prod, cert_constraint(c, i));
    total = add(total, mul(prod, weighted_sum_of_squares(b.squares, n)));
  }
  return total;
}

namespace {

// Takes the expansion as an argument so that verification computes it once. An empty result has
// two meanings, σ = 1 or no match at all, and a caller that must tell them apart compares the
// expansion with the target again.
std::optional<SparseRatPoly> cert_multiplier_of(const PositivityCertificate& c, const SparseRatPoly& expansion) {
  if (expansion == c.target) return std::nullopt;
  const SparseRatPoly base = SparseRatPoly::sum_of_squares(c.variables.size());
  SparseRatPoly sigma = SparseRatPoly::constant(c.variables.size(), BigRat(1));
  for (std::uint32_t power = 1; power <= kCertMaxMultiplierPower; ++power) {
    sigma = mul(sigma, base);
    if (mul(c.target, sigma) == expansion) return sigma;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SparseRatPoly> certificate_multiplier(const PositivityCertificate& c) {
  return cert_multiplier_of(c, certificate_expansion(c));
}

std::optional<std::string> verify_certificate(const PositivityCertificate& c) {
  const std::size_t m = c.constraints.size();
  // These checks must come before the expansion, which would panic on an index out of range.
  for (const CertificateBlock& b : c.blocks) {
    for (std::size_t i : b.constraint_indices) {
      if (i >= m) {
        return "certificate references constraint #" + std::to_string(i) + " but only " + std::to_string(m) +
               " were given";
      }
    }
    for (const WeightedSquare& s : b.squares) {
      // A matching identity is not enough: the target −x² equals −1·(x)², yet it is negative. Only
      // weights ≥ 0 make the sum of squares a proof.
      if (s.weight < 0) return std::string("certificate contains a negative sum-of-squares weight");
    }
  }
  const SparseRatPoly expansion = certificate_expansion(c);
  const std::optional<SparseRatPoly> sigma = cert_multiplier_of(c, expansion);
  if (!sigma) {
    if (expansion == c.target) return std::nullopt;
    return "certificate does not re-expand to the target; residual = " +
           sub(c.target, expansion).to_text(c.variable_names);
  }
  // p·σ = E proves p ≥ 0 wherever σ > 0, that is everywhere but the origin.
  const std::vector<BigRat> origin(c.variables.size(), BigRat(0));
  // At the origin σ is 0 and the identity says only 0 = 0. With constraints this matters: for g₀ =
  // −x² and target −1, the block g₀·1² gives −x² = −1·x², a matching identity, although the target
  // is negative at x = 0, where the constraint holds.
  if (c.target.eval(origin) >= 0) return std::nullopt;
  return std::string(
      "target is negative at the origin, the one point the multiplier (x_1^2 + ... + x_n^2)^N cannot rule out");
}

std::string certificate_claim(const PositivityCertificate& c) {
  const std::string p = c.target.to_text(c.variable_names);
  if (c.constraints.empty()) return "0 <= " + p + "  for all real " + cert_join(c.variable_names, ", ");
  std::vector<std::string> parts;
  for (const SparseRatPoly& g : c.constraints) parts.push_back("0 <= " + g.to_text(c.variable_names));
  return cert_join(parts, " and ") + "  ==>  0 <= " + p;
}

std::string certificate_identity(const PositivityCertificate& c) {
  std::vector<std::string> terms;
  for (const CertificateBlock& b : c.blocks) {
    for (const WeightedSquare& s : b.squares) {
      std::string t;
      if (s.weight != 1) t += rational_to_text(s.weight) + "*";
      for (std::size_t i : b.constraint_indices) t += "(" + cert_constraint(c, i).to_text(c.variable_names) + ")*";
      t += "(" + s.poly.to_text(c.variable_names) + ")^2";
      terms.push_back(std::move(t));
    }
  }
  const std::string rhs = terms.empty() ? std::string("0") : cert_join(terms, " + ");
  const std::string p = c.target.to_text(c.variable_names);
  const std::optional<SparseRatPoly> sigma = certificate_multiplier(c);
  // No multiplier also covers an expansion that matches nothing, so this equation is true only for
  // a verified certificate.
  if (!sigma) return p + " = " + rhs;
  return "(" + p + ") * (" + sigma->to_text(c.variable_names) + ") = " + rhs;
}

ExprId certificate_expression(const PositivityCertificate& c, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const CertificateBlock& b : c.blocks) {
    for (const WeightedSquare& s : b.squares) {
      std::vector<ExprId> factors;
      if (s.weight != 1) factors.push_back(rational_to_expr(s.weight, pool));
      for (std::size_t i : b.constraint_indices) factors.push_back(cert_constraint(c, i).to_expr(c.variables, pool));
      factors.push_back(pool.pow(s.poly.to_expr(c.variables, pool), pool.integer(2)));
      // The square is pushed for every term, so the list has at least one factor. A lone factor is
      // used as it is, without a product of one operand, and a lone term below likewise skips the
      // sum.
      terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
    }
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

std::string certificate_repr(const PositivityCertificate& c) {
  return "PositivityCertificate(kind=" + std::string(certificate_kind_text(c.kind)) +
         ", degree=" + std::to_string(c.degree) + ", squares=" + std::to_string(certificate_num_squares(c)) + ")";
}

}  // namespace veltrane
