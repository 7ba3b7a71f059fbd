#pragma once
// The per-thread records of equation solving that outlive an engine call,
// for the binding layer to read right after it: the side conditions `solve`
// assumed (ids without duplicates, in insertion order) and the text of an
// equation that is undefined everywhere (which turns a conversion failure
// into E-SOLVE-005). Each take empties its record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Appends e unless it is already listed.
void record_side_condition(ExprId e);
// The list as non-zero side conditions; the list is left empty.
std::vector<SideCondition> solve_tls_take_ids();
// The undefined-equation record; it is left empty.
std::optional<std::string> solve_tls_take_record();
// Stores the text as the record (replacing any earlier one) and returns
// "equation is undefined everywhere: <text>".
std::string record_undefined_equation(std::string_view text);
std::string undefined_equation_message(std::string_view text);

}  // namespace veltrane
