#pragma once
// PositivityCertificate: an exact, self-contained proof that p ≥ 0, either
// everywhere or where the constraints gᵢ are ≥ 0. It holds the identity
//   p·σ = Σ_blocks (Π_{i ∈ indices} gᵢ)·(Σ w·q²)
// with σ = 1 or σ = (x₁² + … + xₙ²)ᴺ for N from 1 to 4, not the search that
// found it; σ is not stored but recovered from the identity. Anyone can
// re-check it: verify_certificate re-expands the right-hand side exactly and
// compares it with the target.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"
#include "real/sparse_rat_poly.hpp"

namespace veltrane {

enum class CertificateKind : std::uint8_t { Sos = 0, Handelman = 1, Putinar = 2 };
// "sos", "handelman", "putinar".
std::string_view certificate_kind_text(CertificateKind kind);

struct CertificateBlock {
  // Indices into the constraints; the block is multiplied by their product
  // (a repeated index is a power). Empty: the factor 1.
  std::vector<std::size_t> constraint_indices;
  std::vector<WeightedSquare> squares;
};

struct PositivityCertificate {
  std::vector<ExprId> variables;            // the declared variables, in order
  std::vector<std::string> variable_names;  // their plain-text renderings
  std::vector<SparseRatPoly> constraints;   // empty for a pure sum of squares
  std::vector<CertificateBlock> blocks;
  std::vector<std::string> log;  // the trace of the search
  SparseRatPoly target;
  std::uint32_t degree = 0;  // basis degree (sos) or product level (handelman)
  CertificateKind kind = CertificateKind::Sos;
};

std::size_t certificate_num_squares(const PositivityCertificate& c);
// The right-hand side, re-expanded exactly.
SparseRatPoly certificate_expansion(const PositivityCertificate& c);
// σ = (Σxᵢ²)ᴺ when the expansion equals target·σ for some N in 1 … 4;
// nothing when it equals the target (σ = 1) or matches no such power.
std::optional<SparseRatPoly> certificate_multiplier(const PositivityCertificate& c);
// Success (nothing), or the text of the first failure.
std::optional<std::string> verify_certificate(const PositivityCertificate& c);
// "0 <= <p>  for all real x, y" or "0 <= <g0> and 0 <= <g1>  ==>  0 <= <p>".
std::string certificate_claim(const PositivityCertificate& c);
// "<p> = <terms>" or "(<p>) * (<σ>) = <terms>".
std::string certificate_identity(const PositivityCertificate& c);
// The right-hand side as an expression in the pool of the variables.
ExprId certificate_expression(const PositivityCertificate& c, ExprPool& pool);
// "PositivityCertificate(kind=sos, degree=1, squares=2)".
std::string certificate_repr(const PositivityCertificate& c);

}  // namespace veltrane
