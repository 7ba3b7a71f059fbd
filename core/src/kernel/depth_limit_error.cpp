// The code table of DepthLimitError.
#include "base/error_table.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

using DE = DepthLimitError;

constexpr ErrorTable<DE, 1> kDepthLimitErrorTable{{
    error_row<DE, &DE::depth, &DE::limit>(
        "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the stack",
        "E-DEPTH-001",
        "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of binary ones is "
        "not), or process it in smaller pieces"),
}};

}  // namespace

VELTRANE_ERROR_FROM_TABLE(DepthLimitError, kDepthLimitErrorTable)

}  // namespace veltrane
