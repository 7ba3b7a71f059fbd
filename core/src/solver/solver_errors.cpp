// The code tables of SolverError, HomotopyError, DiophantineError.
#include "solver/solver_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, SolverError::kKinds> kSolverErrorTable{{
    {"not a polynomial: {}", "E-SOLVE-001",
     "ensure all equations are polynomial or rational in the declared variables; transcendental "
     "functions are not supported"},
    {"back-substitution requires solving a degree-{} univariate polynomial (only degree ≤ 2 is "
     "currently supported)",
     "E-SOLVE-002",
     "degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True or "
     "method=\"homotopy\""},
    {"number of equations must equal number of variables for zero-dimensional solving", "E-SOLVE-003",
     "provide one equation per variable for zero-dimensional system solving"},
}};

const ErrorRow& row(const SolverError& e) { return kSolverErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, HomotopyError::kKinds> kHomotopyErrorTable{{
    {"{}", "", ""},  // Solver: the wrapped failure's own text, code and remediation
    {"Bézout path budget {} exceeds HomotopyOpts::max_bezout_paths — use mixed-volume starts for large "
     "sparse systems",
     "E-HOMOTOPY-002", "raise HomotopyOpts::max_bezout_paths or switch to polyhedral continuation"},
    {"singular Jacobian", "E-HOMOTOPY-003", "try HomotopyOpts::gamma_angle_seed or rescale equations"},
    {"path tracker failed: {}", "E-HOMOTOPY-004", "adjust dt_initial, relax tolerances, or increase max_tracker_steps"},
}};

const ErrorRow& row(const HomotopyError& e) { return kHomotopyErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, DiophantineError::kKinds> kDiophantineErrorTable{{
    {"diophantine: {}", "E-DIOPH-001",
     "pass a single polynomial equation in the listed symbols with integer/rational coefficients"},
    {"diophantine: coefficients must be rational integers", "E-DIOPH-002",
     "rewrite so all coefficients are integers (no fractional parameters)"},
    {"diophantine: unsupported: {}", "E-DIOPH-003",
     "supported: linear two-variable, x²+y²=n, x²−D·y²=N (no xy term); huge integers may need a "
     "smaller instance"},
    {"diophantine: no integer solution", "E-DIOPH-004",
     "check divisibility for linear equations; for quadratics verify solvability over ℤ"},
}};

const ErrorRow& row(const DiophantineError& e) { return kDiophantineErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string SolverError::display() const {
  switch (kind) {
    case Kind::NotPolynomial:
      return fill_placeholders(row(*this).text, {conversion.display()});
    case Kind::DegreeTooHigh:
      return fill_placeholders(row(*this).text, {std::to_string(degree)});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view SolverError::code() const { return row(*this).code; }
std::optional<std::string_view> SolverError::remediation() const { return row(*this).remediation_or_none(); }

std::string HomotopyError::display() const {
  switch (kind) {
    case Kind::Solver:
      return fill_placeholders(row(*this).text, {solver.display()});
    case Kind::PathBudget:
      return fill_placeholders(row(*this).text, {std::to_string(paths)});
    case Kind::TrackerFailed:
      return fill_placeholders(row(*this).text, {message});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view HomotopyError::code() const {
  switch (kind) {
    case Kind::Solver:
      return solver.code();
    default:
      return row(*this).code;
  }
}
std::optional<std::string_view> HomotopyError::remediation() const {
  switch (kind) {
    case Kind::Solver:
      return solver.remediation();
    default:
      return row(*this).remediation_or_none();
  }
}

std::string DiophantineError::display() const {
  switch (kind) {
    case Kind::Message:
      return fill_placeholders(row(*this).text, {message});
    case Kind::Unsupported:
      return fill_placeholders(row(*this).text, {message});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view DiophantineError::code() const { return row(*this).code; }
std::optional<std::string_view> DiophantineError::remediation() const { return row(*this).remediation_or_none(); }

std::string TriangularizeError::display() const {
  return fill_placeholders(
      "triangularize: the {} lex basis generators do not extract to a triangular set — the {}-polynomial chain does "
      "not generate an ideal containing them, so it cuts out a larger variety than the input system; refusing rather "
      "than returning an under-determined chain",
      {std::to_string(generators), std::to_string(chain)});
}
std::optional<std::string_view> TriangularizeError::remediation() const {
  return "this ideal needs a splitting triangular decomposition (Lazard–Kalkbrener on the initials), which is not "
         "implemented; use GroebnerBasis::compute or primary_decomposition instead";
}

std::optional<std::string_view> UndefinedEquationRecord::remediation() const {
  return "a denominator simplifies to zero, so the equation denotes no function; check the equation for a subtraction "
         "that cancels";
}

}  // namespace veltrane
