// The display texts of the Risch equation solvers' error.
#include "integrate/risch/rde_error.hpp"

namespace veltrane {

// Budget alone defers to the stop it carries; the other kinds have fixed texts. With no default
// label, a compiler that warns about unhandled enumerators will point here when a kind is added.
std::string AlgRdeError::display() const {
  switch (kind) {
    case Kind::MalformedInput: return "malformed input (zero denominator)";
    case Kind::ResidueSearchCap:
      return "the integer-residue search needed for the denominator bound exceeds the internal cap";
    case Kind::AnsatzSizeCap: return "the RDE ansatz exceeds the internal size cap";
    case Kind::SubstitutionCheckFailed: return "the candidate solution failed the exact substitution check";
    case Kind::NoCompleteBound:
      return "no provably complete denominator/degree bound is available for this coupled equation over an "
             "algebraic extension";
    case Kind::MinpolyNotProvedIrreducible:
      return "the minimal polynomial of the algebraic generator was not proved irreducible over ℚ(x)";
    // The optional may be empty, since of(Kind::Budget) fills in no stop, so it is tested before
    // it is dereferenced.
    case Kind::Budget: return budget ? budget->display() : std::string("budget exhausted");
  }
  // Reached when kind holds a value outside the enumerators, for instance after a cast.
  return "unknown error";
}

std::ostream& operator<<(std::ostream& os, const AlgRdeError& e) { return os << e.display(); }

}  // namespace veltrane
