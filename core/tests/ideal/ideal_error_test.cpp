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

  EXPECT_FALSE(ideal_settings_tls().has_value());
  set_ideal_refusal({std::string(kRadicalRefusalText), IdealRefusal::Kind::Radical});
  const std::optional<IdealRefusal> r = ideal_settings_tls();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code(), "E-IDEAL-005");
  EXPECT_EQ(r->display().rfind("cannot certify √I for this ideal: ", 0), 0u);
  EXPECT_FALSE(ideal_settings_tls().has_value());
  EXPECT_EQ((IdealRefusal{"t", IdealRefusal::Kind::PrimaryDecomposition}.code()), "E-IDEAL-006");
}

}  // namespace
}  // namespace veltrane
