#pragma once
// The code tables of the engine's error types.
//
// Every error type keeps one row per variant, in variant order: the display
// text with "{}" where the variant's values go, the diagnostic code and the
// remediation sentence (empty when the variant has none). The type's
// display(), code() and remediation() read its row; fill_placeholders puts
// the values into the text.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct ErrorRow {
  std::string_view text;
  std::string_view code;
  std::string_view remediation;  // empty: none

  std::optional<std::string_view> remediation_or_none() const {
    if (remediation.empty()) return std::nullopt;
    return remediation;
  }
};

// The pattern with its k-th "{}" replaced by values[k]. A pattern whose
// number of "{}" differs from the number of values is an invariant
// violation (panic): the table and its caller disagree.
std::string fill_placeholders(std::string_view pattern, std::initializer_list<std::string_view> values);

// The shortest decimal text that reads back as the same double, without an
// exponent and without a fractional part for whole values ("0.53", "-1",
// "0.0000001"); "NaN", "inf" and "-inf" for the special values.
std::string shortest_decimal(double value);

}  // namespace veltrane
