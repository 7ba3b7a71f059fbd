// Taylor coefficients by repeated differentiation: c_i = F_i(0) / i!, where
// F_0 = f and F_(i+1) = dF_i/dt as diff returns it.
//
// Each coefficient is tested on the substituted value before it is
// simplified: the simplifier folds 0·(pole) to 0, so x²·Γ(x) would otherwise
// give a silent 0 where the value is 0·∞. A value that fails the tests is
// kept unsimplified, so the callers' tests see it and refuse it. Once a
// derivative is the Integer 0 every later coefficient is 0 and nothing more
// is computed or interned. From the second coefficient on, the loop stops
// at the node ceiling (when one is active), on cancellation or when the
// budget runs out; the coefficients made so far are returned, and a stop
// under series leaves its report.

#include <cmath>

#include "budget/budget.hpp"
#include "calculus/series_internal.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

bool tc_negative_number(const ExprNode& n) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value < 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value < 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return !f->value.is_nan() && mpfr_sgn(f->value.inner()) < 0;
  return false;
}

// Records a stop at coefficient `reached` of `requested`.
void tc_record_stop(SeriesTruncation stop, std::uint32_t requested, std::uint32_t reached) {
  stop.requested = requested;
  stop.computed = reached;
  series_expand_stop_cell() = stop;
  if (series_in_progress_flag()) series_stop_slot() = stop;
}

}  // namespace

bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == 0;
}

// Both tests search the operands of sums, products, powers and functions,
// each distinct node once.
bool has_division_by_zero(ExprId e, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId, const ExprNode& n) {
    const auto* p = std::get_if<node::Pow>(&n);
    if (p != nullptr && is_integer_zero(p->base, pool) && tc_negative_number(pool.get(p->exp))) return Search::Found;
    return Search::Descend;
  });
}

bool has_non_finite_value(ExprId e, const ExprPool& pool) {
  // A node with a value answers for itself; one without (a symbol, an
  // unknown function) is searched for a non-finite operand. One memo for the
  // whole search, so each value is computed once.
  const F64Bindings none;
  F64Memo memo;
  return search_dag(pool, e, [&](ExprId id, const ExprNode&) {
    if (const std::optional<double> v = eval_f64_node(id, none, pool, memo)) {
      return std::isfinite(*v) ? Search::Skip : Search::Found;
    }
    return Search::Descend;
  });
}

std::optional<std::size_t> first_indeterminate_coefficient(const std::vector<ExprId>& coeffs, const ExprPool& pool) {
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (has_division_by_zero(coeffs[i], pool) || has_non_finite_value(coeffs[i], pool)) return i;
  }
  return std::nullopt;
}

std::optional<SeriesTruncation> series_poll_stop(const ExprPool& pool) {
  const SeriesWorkCeiling& ceiling = series_work_ceiling();
  if (ceiling.active && pool.len() > ceiling.ceiling) {
    SeriesTruncation stop;
    // The budget may have run out as well; it names the stop then.
    if (is_cancelled()) {
      stop.cause = BudgetExceeded::cancelled();
    } else {
      stop.cause = check_time_and_steps();
    }
    return stop;
  }
  if (is_cancelled()) return SeriesTruncation{0, 0, BudgetExceeded::cancelled(), false};
  if (std::optional<BudgetExceeded> b = check_time_and_steps()) return SeriesTruncation{0, 0, *b, false};
  return std::nullopt;
}

Result<std::vector<ExprId>, TaylorError> taylor_coefficients(ExprId f, ExprId t, std::uint32_t count, ExprPool& pool) {
  SubsMapping at_zero;
  at_zero.emplace(t, pool.integer(0));
  std::vector<ExprId> coeffs;
  coeffs.reserve(std::min<std::uint32_t>(count, 4096));
  ExprId derivative = f;
  BigInt factorial = 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i >= 1) {
      if (std::optional<SeriesTruncation> stop = series_poll_stop(pool)) {
        tc_record_stop(*stop, count, i);
        return coeffs;
      }
    }
    if (is_integer_zero(derivative, pool)) {
      coeffs.resize(count, derivative);
      return coeffs;
    }
    if (i >= 2) factorial *= i;
    const ExprId inverse_factorial = rational_to_expr(pool, BigRat(BigInt(1), factorial));
    const ExprId raw = subs(derivative, at_zero, pool);
    if (has_division_by_zero(raw, pool) || has_non_finite_value(raw, pool)) {
      coeffs.push_back(pool.mul({raw, inverse_factorial}));
    } else {
      const ExprId value = simplify(raw, pool).value;
      coeffs.push_back(simplify(pool.mul({value, inverse_factorial}), pool).value);
    }
    if (i + 1 < count) {
      DiffResult d = diff(derivative, t, pool);
      if (!d.ok()) {
        // diff polls the budget too: its stop ends the list like our own poll.
        if (d.error().kind == DiffError::Kind::Budget && d.error().budget) {
          tc_record_stop(SeriesTruncation{0, 0, *d.error().budget, false}, count, i + 1);
          return coeffs;
        }
        return err(TaylorError{TaylorError::Kind::Diff, d.error()});
      }
      derivative = d.value().value;
    }
  }
  return coeffs;
}

}  // namespace veltrane
