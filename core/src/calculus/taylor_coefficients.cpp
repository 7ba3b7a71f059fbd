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
//
// An expression whose coefficients are rational by construction takes the
// route of taylor_exact.cpp instead: the same numbers by power-series
// arithmetic, interned under the same polls.

#include <flint/ulong_extras.h>

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "budget/budget.hpp"
#include "calculus/series_internal.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "primitive/builders.hpp"
#include "simplify/exact_values.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

bool tc_negative_number(const ExprNode& n) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value < 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value < 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return !f->value.is_nan() && mpfr_sgn(f->value.inner()) < 0;
  return false;
}

// tan(w) at an odd multiple of π/2 (as the simplifier writes it), a pole.
bool tc_tan_pole(const ExprNode& n, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&n);
  return f != nullptr && f->name == "tan" && f->args.size() == 1 && is_pole_of_tan(f->args[0], pool);
}

// atan(c·i) with a real number c, |c| ≥ 1: a point of atan's branch cut or
// one of its two logarithmic poles.
bool tc_atan_on_cut(const ExprNode& n, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&n);
  if (f == nullptr || f->name != "atan" || f->args.size() != 1) return false;
  const ExprId w = f->args[0];
  if (is_imaginary_unit(pool, w)) return true;
  const auto* m = std::get_if<node::Mul>(&pool.get(w));
  if (m == nullptr || m->args.size() != 2) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    if (!is_imaginary_unit(pool, m->args[i])) continue;
    const ExprNode& c = pool.get(m->args[1 - i]);
    if (const auto* z = std::get_if<node::Integer>(&c)) return abs(z->value) >= 1;
    if (const auto* q = std::get_if<node::Rational>(&c)) return abs(q->value) >= 1;
    if (const auto* x = std::get_if<node::Float>(&c))
      return !x->value.is_nan() && mpfr_cmpabs_ui(x->value.inner(), 1) >= 0;
  }
  return false;
}

// e holds a function node of one of the names.
bool tc_holds_function(ExprId e, const ExprPool& pool, std::initializer_list<std::string_view> names) {
  return find_distinct_node(e, pool, [&](ExprId id) {
    if (const auto* f = std::get_if<node::Func>(&pool.get(id))) {
      for (std::string_view name : names) {
        if (f->name == name) return NodeVisit::Found;
      }
    }
    return NodeVisit::Enter;
  });
}

// raw with the argument of each tan that simplifies to a pole of tan
// replaced by its simplified form, so that the coefficient tests see the
// pole in the value kept unsimplified.
ExprId tc_expose_tan_poles(ExprId raw, ExprPool& pool) {
  return replace_tan_nodes(raw, pool, [&](ExprId w) -> std::optional<ExprId> {
    const ExprId s = simplify(w, pool).value;
    if (s == w || !is_pole_of_tan(s, pool)) return std::nullopt;
    return pool.func("tan", {s});
  });
}

// The derivatives of erf and erfc carry 2/√π as a 53-bit Float; their
// coefficients take the exact ±2·π^(−1/2) in its place. A Float of that
// value written in f itself is left alone.
void tc_exact_erf_factor(ExprId f, ExprPool& pool, SubsMapping& at_zero) {
  if (!tc_holds_function(f, pool, {"erf", "erfc"})) return;
  const ExprId exact = pool.mul({pool.integer(2), pool.pow(pool.pi_symbol(), pool.rational_i32(-1, 2))});
  for (int sign : {1, -1}) {
    const ExprId rounded = pool.float_(53, sign * kErfDerivativeFactor);
    if (contains_subexpr(pool, f, rounded)) continue;
    at_zero.emplace(rounded, sign > 0 ? exact : pool.mul({pool.integer(-1), exact}));
  }
}

// Whether num/den (den none: 1) is below 2^1000 in magnitude by the sizes
// alone, so that its f64 value is finite without computing it.
bool tc_surely_finite(mpz_srcptr num, mpz_srcptr den) {
  const std::size_t bits = mpz_sizeinbase(num, 2);
  const std::size_t den_bits = den == nullptr ? 1 : mpz_sizeinbase(den, 2);
  return bits <= den_bits + 999;
}

// Records a stop at coefficient `reached` of `requested`.
void tc_record_stop(SeriesTruncation stop, std::uint32_t requested, std::uint32_t reached) {
  stop.requested = requested;
  stop.computed = reached;
  series_expand_stop_cell() = stop;
  if (series_in_progress_flag()) series_stop_slot() = stop;
}

// The cancellation and budget part of series_poll_stop.
std::optional<SeriesTruncation> tc_poll_budget() {
  if (is_cancelled()) return SeriesTruncation{0, 0, BudgetExceeded::cancelled(), false};
  if (std::optional<BudgetExceeded> b = check_time_and_steps()) return SeriesTruncation{0, 0, *b, false};
  return std::nullopt;
}

// How many nodes the pool may still grow by before the node ceiling stops a
// coefficient loop (unbounded when no ceiling is active).
std::uint64_t tc_ceiling_room(const ExprPool& pool) {
  const SeriesWorkCeiling& ceiling = series_work_ceiling();
  if (!ceiling.active) return UINT64_MAX;
  const std::uint64_t len = pool.len();
  return len < ceiling.ceiling ? ceiling.ceiling - len : 0;
}

// Coefficient i of p as a node: 0, or an Integer read straight from a
// numerator that fits a machine word over the denominator 1, or a fraction
// of two machine words reduced by a word gcd, otherwise the canonical
// rational, moved into the node (the same node either way).
ExprId tc_coefficient_node(const fmpq_poly_struct* p, slong i, ExprPool& pool) {
  const fmpz* c = p->coeffs + i;
  if (fmpz_is_zero(c)) return pool.integer(0);
  if (fmpz_is_one(p->den) && fmpz_fits_si(c)) return pool.integer_i64(fmpz_get_si(c));
  if (fmpz_fits_si(c) && fmpz_fits_si(p->den) && fmpz_get_si(c) != WORD_MIN) {
    const slong num = fmpz_get_si(c);
    const slong den = fmpz_get_si(p->den);  // positive
    const ulong g = n_gcd(static_cast<ulong>(num < 0 ? -num : num), static_cast<ulong>(den));
    const slong n = num / static_cast<slong>(g);
    const slong d = den / static_cast<slong>(g);
    if (d == 1) return pool.integer_i64(n);
    return reduced_rational_of_words(pool, n, static_cast<std::uint64_t>(d));
  }
  BigRat q;
  fmpq_poly_get_coeff_mpq(q.get_mpq_t(), p, i);
  if (q.get_den() == 1) return pool.intern(node::Integer{std::move(q.get_num())});
  return pool.intern(node::Rational{std::move(q)});
}

// The coefficients of an exact series as nodes, under the stops of the
// differentiating loop: the poll before every coefficient after the first,
// and past a polynomial's degree the zeros without further work.
// Each coefficient adds at most one node to the pool, so the pool's length
// (a sum over its shards) is read again only once the nodes added since the
// last reading could have passed the node ceiling.
std::vector<ExprId> tc_exact_coefficients(const ExactTaylorSeries& s, std::uint32_t count, ExprPool& pool) {
  // The differentiating loop interns 0 and 1 before its first coefficient;
  // so does this one, so that later expressions order their operands alike.
  pool.integer(0);
  pool.integer(1);
  std::vector<ExprId> coeffs;
  coeffs.reserve(std::min<std::uint32_t>(count, 4096));
  std::uint64_t room = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i >= 1) {
      std::optional<SeriesTruncation> stop;
      if (room == 0) {
        stop = series_poll_stop(pool);
        room = tc_ceiling_room(pool);
      } else {
        --room;
        stop = tc_poll_budget();
      }
      if (stop) {
        tc_record_stop(*stop, count, i);
        return coeffs;
      }
    }
    if (i < static_cast<std::uint64_t>(fmpq_poly_length(s.coefficients.get()))) {
      coeffs.push_back(tc_coefficient_node(s.coefficients.get(), static_cast<slong>(i), pool));
      // The differentiating loop interns c·(1/i!) before it folds it; for
      // i = 0 and 1 that is c·1, the form of a constant term.
      if (i < 2) pool.mul({coeffs.back(), pool.integer(1)});
    } else if (s.whole) {
      coeffs.resize(count, pool.integer(0));
    } else if (i < s.known) {
      coeffs.push_back(pool.integer(0));
    } else {
      tc_record_stop(SeriesTruncation{0, 0, s.stop, false}, count, i);
      return coeffs;
    }
  }
  return coeffs;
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
    if (tc_tan_pole(n, pool)) return Search::Found;
    return Search::Descend;
  });
}

bool has_value_on_branch_cut(ExprId e, const ExprPool& pool) {
  return search_dag(
      pool, e, [&](ExprId, const ExprNode& n) { return tc_atan_on_cut(n, pool) ? Search::Found : Search::Descend; });
}

bool has_non_finite_value(ExprId e, const ExprPool& pool) {
  // Every node is asked for its value (a number's value is its conversion,
  // as eval_f64 makes it), also below a node whose value is finite: a
  // function that levels off hides a non-finite operand (tanh(log(0)) is
  // −1, exp(log(0)) and log(0)⁻¹ are 0 in doubles) though it has no value.
  // One memo for the whole search, so each value is computed once; the exact
  // values of the numbers below are kept as well, since each number node
  // folds its whole sub-DAG exactly when it is valued.
  const F64Bindings none;
  F64Memo memo;
  const ExactValueScope exact_values(pool);
  return search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      return std::isfinite(integer_to_f64(i->value)) ? Search::Skip : Search::Found;
    }
    if (const auto* q = std::get_if<node::Rational>(&n)) {
      return std::isfinite(rational_to_f64(q->value)) ? Search::Skip : Search::Found;
    }
    if (const std::optional<double> v = eval_f64_node(id, none, pool, memo); v && !std::isfinite(*v)) {
      return Search::Found;
    }
    return Search::Descend;
  });
}

std::optional<std::size_t> first_indeterminate_coefficient(const std::vector<ExprId>& coeffs, const ExprPool& pool) {
  // The coefficients share their numbers: their exact values are kept across
  // the coefficients' searches, from the first coefficient that needs one
  // (a list of numbers, the common case, needs none).
  std::optional<ExactValueScope> exact_values;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    // A number is indeterminate only when its value is not finite, the one
    // test of the three that can find anything in it; it needs no search.
    const ExprNode& n = pool.get(coeffs[i]);
    if (const auto* z = std::get_if<node::Integer>(&n)) {
      if (!tc_surely_finite(z->value.get_mpz_t(), nullptr) && !std::isfinite(integer_to_f64(z->value))) return i;
      continue;
    }
    if (const auto* q = std::get_if<node::Rational>(&n)) {
      const mpq_srcptr v = q->value.get_mpq_t();
      if (!tc_surely_finite(mpq_numref(v), mpq_denref(v)) && !std::isfinite(rational_to_f64(q->value))) return i;
      continue;
    }
    // A coefficient holding ∞ (an input such as ∞·x) has no value either:
    // 0·∞ and ∞ are no numbers.
    if (!exact_values) exact_values.emplace(pool);
    if (pool.holds_infinity(coeffs[i]) || has_division_by_zero(coeffs[i], pool) ||
        has_non_finite_value(coeffs[i], pool) || has_value_on_branch_cut(coeffs[i], pool)) {
      return i;
    }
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
  return tc_poll_budget();
}

Result<std::vector<ExprId>, TaylorError> taylor_coefficients_by_differentiation(ExprId f, ExprId t, std::uint32_t count,
                                                                                ExprPool& pool) {
  SubsMapping at_zero;
  at_zero.emplace(t, pool.integer(0));
  tc_exact_erf_factor(f, pool, at_zero);
  std::vector<ExprId> coeffs;
  coeffs.reserve(std::min<std::uint32_t>(count, 4096));
  ExprId derivative = f;
  // Only a tan of an argument holding π can be at its pole.
  const bool holds_tan = tc_holds_function(f, pool, {"tan"}) && !is_free_of(pool, f, pool.pi_symbol());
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
    ExprId raw = subs(derivative, at_zero, pool);
    if (holds_tan) raw = tc_expose_tan_poles(raw, pool);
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

namespace {
thread_local bool tc_exact_route_off = false;
}  // namespace

ExactTaylorRouteOff::ExactTaylorRouteOff() : previous_(tc_exact_route_off) { tc_exact_route_off = true; }
ExactTaylorRouteOff::~ExactTaylorRouteOff() { tc_exact_route_off = previous_; }

Result<std::vector<ExprId>, TaylorError> taylor_coefficients(ExprId f, ExprId t, std::uint32_t count, ExprPool& pool) {
  if (!tc_exact_route_off) {
    if (std::optional<ExactTaylorSeries> exact = exact_taylor_series(f, t, count, pool)) {
      return tc_exact_coefficients(*exact, count, pool);
    }
  }
  return taylor_coefficients_by_differentiation(f, t, count, pool);
}

}  // namespace veltrane
