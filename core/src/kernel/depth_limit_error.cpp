// The code tables of the guards' errors: DepthLimitError and TextLimitError.
#include "base/error_table.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

using DE = DepthLimitError;

// The member pointers fill the {} places of the message in the order they are listed, depth first
// and then limit, so a rewording that swaps the two places must swap the pointers as well.
constexpr ErrorTable<DE, 1> kDepthLimitErrorTable{{
    error_row<DE, &DE::depth, &DE::limit>(
        "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the stack",
        "E-DEPTH-001",
        "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of binary ones is "
        "not), or process it in smaller pieces"),
}};

using TE = TextLimitError;

constexpr std::string_view kTextLimitRemedy = "render its operands or a measure of it instead of the whole text";

// Both rows carry the same code and remedy and differ only in what they claim about bytes: the
// first gives it as the length of the text, the second as a lower bound, for when the full length
// is not known.
constexpr ErrorTable<TE, TE::kKinds> kTextLimitErrorTable{{
    error_row<TE, &TE::bytes, &TE::limit>(
        "the text of this expression would be {} bytes long, past the limit of {} bytes for one rendering "
        "(its shared subexpressions are written out at every occurrence)",
        "E-DEPTH-002", kTextLimitRemedy),
    error_row<TE, &TE::bytes, &TE::limit>(
        "the text of this expression would be at least {} bytes long, past the limit of {} bytes for one rendering "
        "(its shared subexpressions are written out at every occurrence)",
        "E-DEPTH-002", kTextLimitRemedy),
}};

}  // namespace

VELTRANE_ERROR_FROM_TABLE(DepthLimitError, kDepthLimitErrorTable)
VELTRANE_ERROR_FROM_TABLE(TextLimitError, kTextLimitErrorTable)

}  // namespace veltrane
