// The display texts of the Risch–Norman declines.
#include "integrate/risch_norman_error.hpp"

#include "base/panic.hpp"

namespace veltrane {

std::string RischNormanError::display() const {
  // Each kind returns from the switch, so the panic is reached only by a value outside the
  // enumeration. The text field is the detail after the colon for the first two kinds but the
  // subject of the sentence for SizeCap: "generator count" gives "generator count exceeded the
  // size cap". Only Stopped reads the budget field.
  switch (kind) {
    case Kind::OutsideRing: return "integrand is outside the exp/log ring: " + text;
    case Kind::NotCertifiablyIndependent: return "generators are not certifiably independent: " + text;
    case Kind::AnsatzDidNotClose:
      return "the Risch\u2013Norman ansatz did not close (this is not a non-elementarity result)";
    case Kind::SolverGaveUp: return "the linear solver gave up (this is not a statement about the integrand)";
    case Kind::SizeCap: return text + " exceeded the size cap";
    case Kind::RingArithmetic: return "exact ring arithmetic failed";
    case Kind::GateFailed: return "the candidate antiderivative failed the d/dx F = f gate";
    case Kind::Stopped: return budget.display();
  }
  panic("RischNormanError: unknown kind");
}

std::string_view risch_norman_verification_text(RischNormanVerification v) {
  return v == RischNormanVerification::Exact ? "exact" : "numeric";
}

}  // namespace veltrane
