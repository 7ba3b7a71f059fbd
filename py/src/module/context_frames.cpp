/*
 * Defines the one counter that its header declares.
 */
#include "module/context_frames.hpp"

namespace veltrane::py {

// Constant-initialised, so it is zero before any dynamic initialiser runs.
std::atomic<std::uint64_t> ACTIVE_CONTEXT_FRAMES{0};

}  // namespace veltrane::py
