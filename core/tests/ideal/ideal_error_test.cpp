/*
 * Pins the codes and display texts of ideal errors and refusals, so a changed code or wording
 * fails here.
 */
#include "ideal/ideal_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(IdealErrors, MessageAndRefusalRecord) {
  IdealError e;
  e.kind = IdealError::Kind::Message;
  e.message = "saturation failed";
  EXPECT_EQ(e.display(), "saturation failed");
  EXPECT_EQ(e.code(), "E-IDEAL-004");

  const IdealRefusal r{std::string(kRadicalRefusalText), IdealRefusal::Kind::Radical};
  EXPECT_EQ(r.code(), "E-IDEAL-005");
  // A result of 0 from rfind at position 0 means the text starts with this prefix.
  EXPECT_EQ(r.display().rfind("cannot certify √I for this ideal: ", 0), 0u);
  EXPECT_EQ((IdealRefusal{"t", IdealRefusal::Kind::PrimaryDecomposition}.code()), "E-IDEAL-006");
}

}  // namespace
}  // namespace veltrane
