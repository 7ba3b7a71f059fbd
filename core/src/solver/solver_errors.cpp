// The code tables of HomotopyError, DiophantineError,
// TriangularizeError and UndefinedEquationRecord.
#include "solver/solver_errors.hpp"

#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using HE = HomotopyError;
using DE = DiophantineError;
using TE = TriangularizeError;
using UR = UndefinedEquationRecord;

// No row names its kind, so position is the link: the rows stand in the order of
// HomotopyError::Kind, from Solver = 0 to PositiveDimensional = 5. A new kind needs its
// enumerator, its row at the same index and a larger kKinds. The solver and budget rows forward to
// the wrapped error and so carry no code of their own here.
constexpr ErrorTable<HE, HE::kKinds> kHomotopyErrorTable{{
    forwarded_row<HE, &HE::solver>(),
    error_row<HE, &HE::paths>("Bézout path budget {} exceeds HomotopyOpts::max_bezout_paths — use mixed-volume "
                              "starts for large sparse systems",
                              "E-HOMOTOPY-002",
                              "raise HomotopyOpts::max_bezout_paths or switch to polyhedral continuation"),
    error_row<HE>("singular Jacobian", "E-HOMOTOPY-003", "try HomotopyOpts::gamma_angle_seed or rescale equations"),
    error_row<HE, &HE::message>("path tracker failed: {}", "E-HOMOTOPY-004",
                                "adjust dt_initial, relax tolerances, or increase max_tracker_steps"),
    forwarded_row<HE, &HE::budget>(),
    error_row<HE, &HE::dimension>("the system has infinitely many complex solutions (a solution set of dimension {}); "
                                  "homotopy continuation finds isolated solutions only",
                                  "E-HOMOTOPY-005",
                                  "add equations or fix variables until the solution set is finite; a Gröbner basis "
                                  "(GroebnerBasis.compute) describes a positive-dimensional solution set exactly"),
}};

// The order is that of DiophantineError::Kind. Two rows draw on the same field: the text in
// message follows "diophantine: " for Message and "diophantine: unsupported: " for Unsupported, so
// callers pass the bare detail without a prefix.
constexpr ErrorTable<DE, DE::kKinds> kDiophantineErrorTable{{
    error_row<DE, &DE::message>("diophantine: {}", "E-DIOPH-001",
                                "pass a single polynomial equation in the listed symbols with integer/rational "
                                "coefficients"),
    error_row<DE>("diophantine: coefficients must be rational integers", "E-DIOPH-002",
                  "rewrite so all coefficients are integers (no fractional parameters)"),
    error_row<DE, &DE::message>("diophantine: unsupported: {}", "E-DIOPH-003",
                                "supported: linear two-variable, x²+y²=n, x²−D·y²=N (no xy term); huge integers may "
                                "need a smaller instance"),
    error_row<DE>("diophantine: no integer solution", "E-DIOPH-004",
                  "check divisibility for linear equations; for quadratics verify solvability over ℤ"),
    forwarded_row<DE, &DE::budget>(),
}};

// The type has no Kind, hence the single row. The members fill the placeholders in the order
// listed: generators = 5 and chain = 3 read "the 5 lex basis generators" and "the 3-polynomial
// chain". Both are std::uint64_t, so swapping them would still compile.
constexpr ErrorTable<TE, 1> kTriangularizeErrorTable{{
    error_row<TE, &TE::generators, &TE::chain>(
        "triangularize: the {} lex basis generators do not extract to a triangular set — the {}-polynomial chain "
        "does not generate an ideal containing them, so it cuts out a larger variety than the input system; refusing "
        "rather than returning an under-determined chain",
        "E-SOLVE-004",
        "this ideal needs a splitting triangular decomposition (Lazard–Kalkbrener on the initials), which is not "
        "implemented; use GroebnerBasis::compute or primary_decomposition instead"),
}};

// undefined_equation_message in solve_records.cpp builds its text through display() of this type,
// so the wording has to agree with the one quoted in solve_records.hpp.
constexpr ErrorTable<UR, 1> kUndefinedEquationTable{{
    error_row<UR, &UR::equation>("equation is undefined everywhere: {}", "E-SOLVE-005",
                                 "a denominator simplifies to zero, so the equation denotes no function; check the "
                                 "equation for a subtraction that cancels"),
}};

}  // namespace

// Each line ties an error type to its table, for the display, code and remediation members that
// the header declares. A further error type needs both a table above and a line here.
VELTRANE_ERROR_FROM_TABLE(HomotopyError, kHomotopyErrorTable)
VELTRANE_ERROR_FROM_TABLE(DiophantineError, kDiophantineErrorTable)
VELTRANE_ERROR_FROM_TABLE(TriangularizeError, kTriangularizeErrorTable)
VELTRANE_ERROR_FROM_TABLE(UndefinedEquationRecord, kUndefinedEquationTable)

}  // namespace veltrane
