// The code tables of LatticeError and PslqError.
#include "lattice/lattice_errors.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using LE = LatticeError;
using PE = PslqError;

// Rows stand in the order of LatticeError::Kind, from EmptyBasis = 0 to Budget = 4, so a new kind
// needs its row at the matching position and a larger kKinds. The member pointers fill the {}
// marks in the order listed here, got before expected, unlike the struct: row 2 with 3 entries
// under a first row of 4 reads "row 2 has length 3; expected ambient dimension 4".
constexpr ErrorTable<LE, LE::kKinds> kLatticeTable{{
    error_row<LE>("LLL expects at least one basis row", "E-LAT-001",
                  "pass a non-empty list of equally long integer coefficient rows"),
    error_row<LE, &LE::row, &LE::got, &LE::expected>("row {} has length {}; expected ambient dimension {}", "E-LAT-002",
                                                     "pad or trim rows so every basis vector lies in ℤ^m for fixed m"),
    error_row<LE>("LLL Lovász factor δ must lie strictly between ¼ and 1", "E-LAT-003",
                  "use the default δ = ¾, or choose another rational strictly between ¼ and 1"),
    error_row<LE, &LE::count>("LLL reduction aborted after {} swaps (degenerate span or oversized basis)", "E-LAT-004",
                              "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"),
    forwarded_row<LE, &LE::budget>(),
}};

// A failed reduction inside a relation search is the lattice failure, unchanged.
constexpr ErrorTable<PE, PE::kKinds> kPslqTable{{
    forwarded_row<PE, &PE::lattice>(),
    error_row<PE>("guess_integer_relation needs at least two floating scalars", "E-PSLQ-001",
                  "pass [x₀,…,x_{n−1}] with n ≥ 2"),
    error_row<PE>("scaled magnitudes vanished (check precision or literals)", "E-PSLQ-002",
                  "use higher-precision inputs (strings or MPFR literals)"),
    error_row<PE, &PE::bits>("precision_bits ({}); require ≥64 MPFR bits", "E-PSLQ-003",
                             "raise precision_bits — ≈664 bits ≈ 200 decimal digits"),
}};

}  // namespace

// Both tables are local to this source file, so the members built on them belong here. A budget
// stop inside a relation search is forwarded twice, from PslqError::lattice to
// LatticeError::budget.
VELTRANE_ERROR_FROM_TABLE(LatticeError, kLatticeTable)
VELTRANE_ERROR_FROM_TABLE(PslqError, kPslqTable)

}  // namespace veltrane
