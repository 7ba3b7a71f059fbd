/*
 * Pins the exact codes, display texts and remediations of the error types for holonomic,
 * q-holonomic, ODE, transform and recurrence analysis. The single test fills each error by hand,
 * setting its kind and the fields its message reads, so no solver runs. Rewording a checked
 * message or renumbering a checked code breaks the comparison here.
 */
#include "holonomic/holonomic_errors.hpp"

#include <gtest/gtest.h>

#include "holonomic/qzeil/q_holonomic_error.hpp"
#include "ode/ode_errors.hpp"
#include "sum/sum_errors.hpp"
#include "transform/transform_error.hpp"

namespace veltrane {
namespace {

TEST(AnalysisErrorTables, SharedCodesAndMissingRemediations) {
  // Modular evaluation's invalid input shares creative telescoping's code and text.
  HolonomicModularError modular;
  modular.kind = HolonomicModularError::Kind::InvalidInput;
  modular.detail = "k = 0";
  HolonomicError zeilberger;
  zeilberger.kind = HolonomicError::Kind::InvalidInput;
  zeilberger.detail = "k = 0";
  EXPECT_EQ(modular.code(), "E-HOLO-004");
  EXPECT_EQ(modular.display(), zeilberger.display());
  EXPECT_EQ(modular.remediation(), zeilberger.remediation());

  QHolonomicError q;
  q.kind = QHolonomicError::Kind::Unsupported;
  q.detail = "d";
  EXPECT_EQ(q.display(), "q-holonomic: unsupported: d");
  EXPECT_EQ(q.code(), "E-HOLO-024");

  // A default-constructed OdeError already holds a kind with its own code, and that kind offers no
  // remediation.
  OdeError none;
  EXPECT_EQ(none.code(), "E-ODE-020");
  EXPECT_FALSE(none.remediation().has_value());
  OdeError length;
  length.kind = OdeError::Kind::InitialLength;
  length.got = 1;
  length.expected = 2;
  EXPECT_EQ(length.display(), "initial condition vector has length 1 but ODE has 2 state variables");

  // The transform texts carry their own code and no remediation.
  TransformError t;
  t.kind = TransformError::Kind::LaplaceSameVariables;
  EXPECT_EQ(t.display(), "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]");
  EXPECT_FALSE(t.remediation().has_value());
  // The same object is reused: the new kind selects another text, and expr appears in that text
  // verbatim.
  t.kind = TransformError::Kind::ZCannotInvert;
  t.expr = "1/(z - 1)";
  EXPECT_EQ(t.display(), "inverse_z_transform: cannot invert 1/(z - 1) [E-TRANSFORM-102]");

  LinearRecurrenceError rec;
  rec.kind = LinearRecurrenceError::Kind::InitialCount;
  rec.expected = 2;
  rec.got = 1;
  EXPECT_EQ(rec.display(), "expected 2 initial value(s), got 1");
  EXPECT_EQ(rec.code(), "E-REC-002");
}

}  // namespace
}  // namespace veltrane
