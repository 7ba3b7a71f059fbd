/*
 * Checks that an error's kind picks its display text and code, and that a wrapped resultant error
 * is shown under its own code instead of the CAD one.
 */
#include "real/real_errors.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(RealErrors, CadWrapsKeepTheirFamilysCode) {
  CadError e;
  e.kind = CadError::Kind::Resultant;
  e.resultant.kind = ResultantError::Kind::NotAPolynomial;
  e.resultant.conversion = ConversionError::unexpected_symbol("z");
  EXPECT_EQ(e.display(), "not a polynomial: unexpected free symbol 'z' in polynomial expression");
  EXPECT_EQ(e.code(), "E-RES-001");
  EXPECT_EQ(e.remediation(), e.resultant.remediation());

  // The resultant filled in above stays in e, so these checks also show that a stale field does
  // not leak into another kind.
  e.kind = CadError::Kind::Formula;
  EXPECT_EQ(e.code(), "E-LOGIC-001");
  EXPECT_FALSE(e.remediation().has_value());

  e.kind = CadError::Kind::Message;
  e.message = "three quantifiers";
  EXPECT_EQ(e.display(), "CAD: three quantifiers");
  EXPECT_EQ(e.code(), "E-CAD-001");
}

TEST(RealErrors, Sos) {
  SosError e;
  e.kind = SosError::Kind::Negative;
  e.detail = "at x = -1";
  EXPECT_EQ(e.display(), "sos: the target is negative somewhere: at x = -1");
  EXPECT_EQ(e.code(), "E-SOS-003");
}

}  // namespace
}  // namespace veltrane
