#pragma once
// Texts of expressions for Python.
//
// Direct conversions of an expression to text (str, repr, the "value" of a
// result's dict) fail on an expression nested deeper than 2048 levels with
// DepthLimitError: expr_plain_text. Texts inside results (derivations, step
// records, side conditions, diagnostics) never fail: render_expr_guarded and
// format_side_condition write "<expression too deep to render: depth N>"
// for such an expression instead.

#include <Python.h>

#include <cstdint>
#include <string>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {

enum class TextKind : std::uint8_t { Plain, Latex, Unicode };

// The text of the expression for Python (the caller holds its borrow of the
// pool): DepthLimitError beyond the nesting limit (E-DEPTH-001) or when the
// text, measured on the expression's DAG first, would be longer than
// kMaxRenderedBytes (E-DEPTH-002); a long text is written where Ctrl-C
// reaches it, and a budget that runs out while it is written raises
// BudgetExceededError. Throws PythonError.
std::string expr_text(const ExprPool& pool, ExprId id, TextKind kind);
// expr_text's plain text, taking a shared borrow of the pool.
std::string expr_plain_text(PyObject* pool_object, ExprId id);

// The plain text, or "<expression too deep to render: depth N>".
std::string render_expr_guarded(const ExprPool& pool, ExprId id);
// "<e> ≠ 0", "<e> > 0" or "<e> ∈ <Domain>", <e> through render_expr_guarded.
std::string format_side_condition(const ExprPool& pool, const SideCondition& c);

// Raises the DepthLimitError of an expression nested deeper than 2048 levels
// (throws PythonError); nothing otherwise. The caller holds its borrow.
void require_renderable_depth(const ExprPool& pool, ExprId id);

}  // namespace veltrane::py
