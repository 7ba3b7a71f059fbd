#pragma once
// The numeric check of a claimed closed-form spectrum.
//
// Closed-form eigenvalues hold square roots, cube roots and arc cosines
// whose meaning depends on reading each on its principal branch, which the
// expressions do not record. The check compares, in complex double
// arithmetic, det(zI − A) with Π(z − λ) over the claimed eigenvalues (with
// multiplicity) at three fixed probe points, in two passes that give every
// free symbol fixed real sample values. A difference beyond a relative
// 1e-7 is a mismatch, reported with its numbers; entries or eigenvalues
// that cannot be evaluated, numerically singular probe matrices and
// non-finite determinants only skip comparisons.

#include <cstddef>
#include <vector>

#include "base/result.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

// No mismatch: `probes` comparisons passed (1 to 6), or none could be made.
struct SpectrumCheck {
  enum class Kind : std::uint8_t { Confirmed = 0, Unconfirmed = 1 };
  Kind kind = Kind::Unconfirmed;
  std::size_t probes = 0;
  bool operator==(const SpectrumCheck&) const = default;
};

// `eigenvalues` lists each claimed eigenvalue as often as its multiplicity.
// A non-square matrix or a list whose length is not the order gives
// Unconfirmed without evaluating anything.
Result<SpectrumCheck, SpectrumReport> check_spectrum_numerically(const Matrix& a,
                                                                 const std::vector<ExprId>& eigenvalues,
                                                                 const ExprPool& pool);

// Appends every Symbol "pi" and every Symbol "I" of domain Complex of e not
// yet in `out`, walking Pow (base, then exponent), Add, Mul and Func
// arguments.
void collect_constant_symbols(const ExprPool& pool, ExprId e, std::vector<ExprId>& out);

}  // namespace veltrane
