/*
 * Checks a table that maps each kind of an error type to its message, code and remedy. The macro
 * turns the table into the three accessors that Probe only declares, and each accessor answers
 * from the row of the current kind, or from the wrapped error for a forwarded row.
 */
#include "base/error_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace veltrane {
namespace {

struct Inner {
  std::string display() const { return "inner text"; }
  std::string_view code() const { return "E-INNER-001"; }
  std::optional<std::string_view> remediation() const { return "fix the inner thing"; }
};

struct Probe {
  enum class Kind : std::uint8_t { Plain = 0, Filled = 1, Wrapped = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::Plain;
  std::uint64_t count = 0;
  std::string name;
  Inner inner;

  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// A payload entry may be a function of the whole object, not only a member pointer.
std::string twice(const Probe& p) { return std::to_string(2 * p.count); }

// Rows stand in the order of the Kind values, 0 to 2; swapping two would give one kind the other's
// text.
constexpr ErrorTable<Probe, Probe::kKinds> kProbeTable{{
    error_row<Probe>("plain", "E-PROBE-001", ""),
    // A payload may repeat a field and mix fields with derived values; a braces pair inside a value stays as it is.
    error_row<Probe, &Probe::name, &Probe::count, &twice, &Probe::name>("{}: {} then {} ({})", "E-PROBE-002", "remedy"),
    forwarded_row<Probe, &Probe::inner>(),
}};

VELTRANE_ERROR_FROM_TABLE(Probe, kProbeTable)

TEST(ErrorTable, RowsFillTheirPayloadAndForwardWrappedFailures) {
  Probe p;
  EXPECT_EQ(p.display(), "plain");
  EXPECT_EQ(p.code(), "E-PROBE-001");
  EXPECT_FALSE(p.remediation().has_value());

  p.kind = Probe::Kind::Filled;
  p.count = 21;
  p.name = "n{}";
  EXPECT_EQ(p.display(), "n{}: 21 then 42 (n{})");
  EXPECT_EQ(p.code(), "E-PROBE-002");
  EXPECT_EQ(p.remediation(), std::optional<std::string_view>("remedy"));

  p.kind = Probe::Kind::Wrapped;
  EXPECT_EQ(p.display(), "inner text");
  EXPECT_EQ(p.code(), "E-INNER-001");
  EXPECT_EQ(p.remediation(), std::optional<std::string_view>("fix the inner thing"));
}

TEST(ErrorTable, AKindOutsideTheTablePanics) {
  Probe p;
  // 3 is one past the last row, and a legal value because the enum's underlying type is fixed.
  p.kind = static_cast<Probe::Kind>(3);
  EXPECT_THROW(p.display(), Panic);
  EXPECT_THROW(p.code(), Panic);
}

}  // namespace
}  // namespace veltrane
