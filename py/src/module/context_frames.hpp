#pragma once
// The count of open context frames of the package layer: one process-wide
// counter, raised and lowered by the package layer's context managers through
// the module's context-frame functions. While it is non-zero,
// ExprPool.symbol without a domain asks the package layer for the ambient one.

#include <atomic>
#include <cstdint>

namespace veltrane::py {

extern std::atomic<std::uint64_t> ACTIVE_CONTEXT_FRAMES;

}  // namespace veltrane::py
