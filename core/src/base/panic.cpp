/*
 * Keeps the throw of Panic out of line, behind one call.
 */
#include "base/panic.hpp"

namespace veltrane {

void panic(const std::string& message) { throw Panic(message); }

}  // namespace veltrane
