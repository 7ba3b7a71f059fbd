/*
 * Turns pool expressions into text, with two ways of treating input that is too deep or too long.
 * expr_text raises: it checks nesting depth, then measures the length, and only then renders,
 * short texts directly and long ones under signal polling. expr_plain_text puts a pool borrow
 * around it. render_expr_guarded returns a bracketed placeholder where expr_text would raise, and
 * format_side_condition appends its relation to that result.
 */
#include "convert/expr_text.hpp"

#include <limits>
#include <optional>

#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "budget/budget.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "kernel/latex.hpp"
#include "kernel/unicode.hpp"
#include "kernel/walk.hpp"

namespace veltrane::py {

void require_renderable_depth(const ExprPool& pool, ExprId id) {
  if (std::optional<PyException> e = check_expr_depth(pool, id)) {
    // The details travel in the Python exception raised here; the PythonError thrown next is empty
    // and only unwinds the C++ stack.
    std::move(*e).raise();
    throw PythonError{};
  }
}

namespace {

// Texts estimated up to this many bytes are rendered in place; longer ones
// where Ctrl-C reaches them, polling the budget.
constexpr std::uint64_t kRenderInPlace = std::uint64_t{1} << 20;

std::string render_text(const ExprPool& pool, ExprId id, TextKind kind) {
  switch (kind) {
    case TextKind::Plain: return display_plain(pool, id);
    case TextKind::Latex: return display_latex(pool, id);
    case TextKind::Unicode: return display_unicode(pool, id);
  }
  // Reached only by a value outside the three enumerators, which gives an empty text.
  return {};
}

}  // namespace

std::string expr_text(const ExprPool& pool, ExprId id, TextKind kind) {
  require_renderable_depth(pool, id);
  // The text's length, measured on the DAG before anything is written.
  const std::optional<TextLimitError> long_text =
      kind == TextKind::Plain ? check_plain_text_length(pool, id) : check_typeset_text_length(pool, id);
  if (long_text) throw_exception(text_limit_error_to_pyerr(*long_text));
  const std::uint64_t estimate = kind == TextKind::Plain ? plain_text_length(pool, id) : typeset_text_length(pool, id);
  // The limit is inclusive: an estimate of exactly 1048576 bytes is still rendered here, without
  // poll.
  if (estimate <= kRenderInPlace) return render_text(pool, id, kind);
  NodePoll poll;
  const auto stop = [&] { return poll(); };
  std::uint64_t too_long = 0;
  // The callback may return an incomplete text, because a stop is recorded in poll.stop or
  // too_long. Both must be checked before text is returned.
  std::string text = run_with_signal_polling([&] {
    std::string out;
    if (kind == TextKind::Plain) {
      // No byte cap is needed, since the length check above already refused oversized plain texts;
      // only stop cuts this short.
      display_plain_until(pool, id, out, std::numeric_limits<std::size_t>::max(), stop);
    } else {
      // Only bounded from both sides beforehand: measured as it is written.
      TypesetPollScope scope(stop, kMaxRenderedBytes);
      out = render_text(pool, id, kind);
      // Must be read before the scope ends with this block.
      too_long = scope.too_long();
    }
    return out;
  });
  if (poll.stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *poll.stop));
  if (too_long != 0)
    throw_exception(text_limit_error_to_pyerr(TextLimitError{TextLimitError::Kind::AtLeast, too_long}));
  return text;
}

std::string expr_plain_text(PyObject* pool_object, ExprId id) {
  // Must live until expr_text returns, because the pool is used by reference.
  SharedPoolBorrow borrow(pool_object);
  return expr_text(borrow.pool(), id, TextKind::Plain);
}

std::string render_expr_guarded(const ExprPool& pool, ExprId id) {
  if (std::optional<DepthLimitError> e = check_depth(pool, id)) {
    return "<expression too deep to render: depth " + std::to_string(e->depth) + ">";
  }
  if (std::optional<TextLimitError> e = check_plain_text_length(pool, id)) {
    return "<expression too long to render: " + std::to_string(e->bytes) + " bytes>";
  }
  return display_plain(pool, id);
}

std::string format_side_condition(const ExprPool& pool, const SideCondition& c) {
  // A placeholder gets the suffix too, as in "<expression too deep to render: depth 3000> > 0".
  std::string out = render_expr_guarded(pool, c.expr);
  switch (c.kind) {
    case SideCondition::NonZero: out += " \u2260 0"; break;
    case SideCondition::Positive: out += " > 0"; break;
    case SideCondition::InDomain:
      out += " \u2208 ";
      out += domain_text(c.domain);
      break;
  }
  return out;
}

}  // namespace veltrane::py
