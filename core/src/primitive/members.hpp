#pragma once
// What the built-in members of the registry share (internal to the module).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "primitive/registry.hpp"

namespace veltrane {

// The built-in names in registration order.
std::span<const std::string_view> builtin_names();

// The elementary member of that name, or null for another name.
std::unique_ptr<Primitive> make_elementary_member(std::string_view name);
// The special-function member of that name (elliptic integrals included), or
// null for another name.
std::unique_ptr<Primitive> make_special_member(std::string_view name);
// The elliptic member of that name (EllipticK, EllipticE, EllipticF,
// EllipticPi), or null.
std::unique_ptr<Primitive> make_elliptic_member(std::string_view name);

// The pattern with its successive "{}" replaced by the plain text of the
// successive arguments (an empty text where an argument is missing).
std::string fill_display(std::string_view pattern, std::span<const ExprId> args, const ExprPool& pool);

}  // namespace veltrane
