// The exact rational coefficients of an expansion about 0: the bridge from
// series_expand to the formal power series.
//
// Every coefficient is simplified and must then have an exact rational
// value (sums, products and integer powers of rationals, and the few
// function values at 0 and 1 that are rational). An expansion whose
// coefficient computation was stopped is refused: its missing coefficients
// are unknown, not zero.

#include <limits>

#include "budget/budget.hpp"
#include "calculus/series_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// Gives none for every pair not listed, even where the value is rational: sqrt at 4 is refused.
// The argument must equal 0 or 1 exactly.
std::optional<BigRat> srat_function_value(const std::string& name, const BigRat& r) {
  if (r == 0) {
    if (name == "exp" || name == "cos" || name == "cosh") return BigRat(1);
    if (name == "sin" || name == "tan" || name == "sinh" || name == "tanh" || name == "atan" || name == "asin" ||
        name == "asinh") {
      return BigRat(0);
    }
  }
  if (r == 1 && (name == "log" || name == "ln")) return BigRat(0);
  return std::nullopt;
}

}  // namespace

// Works bottom-up by recursion, and one operand without a value makes the whole expression none.
// Symbols and Float nodes reach the final return, so an inexact number is never taken as a
// rational.
std::optional<BigRat> exact_rational_value(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    BigRat sum = 0;
    for (ExprId c : a->args) {
      std::optional<BigRat> v = exact_rational_value(c, pool);
      if (!v) return std::nullopt;
      sum += *v;
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    BigRat product = 1;
    for (ExprId c : m->args) {
      std::optional<BigRat> v = exact_rational_value(c, pool);
      if (!v) return std::nullopt;
      product *= *v;
    }
    return product;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // The exponent is read as it stands, not evaluated, so 4^(1/2) gives none although its value
    // is 2.
    const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
    if (k == nullptr || !k->value.fits_sint_p()) return std::nullopt;
    const long kv = k->value.get_si();
    if (kv < std::numeric_limits<std::int32_t>::min() || kv > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    // The base is evaluated before the exponent 0 is looked at, so x^0 with a symbol x is refused,
    // while 0^0 gives 1.
    std::optional<BigRat> b = exact_rational_value(p->base, pool);
    if (!b) return std::nullopt;
    if (kv == 0) return BigRat(1);
    // Must come before the reciprocal below, which would divide by zero.
    if (*b == 0 && kv < 0) return std::nullopt;
    const unsigned long mag = kv < 0 ? static_cast<unsigned long>(-kv) : static_cast<unsigned long>(kv);
    // A negative power inverts the base first: (2/3)^-2 becomes (3/2)^2, and numerator and
    // denominator are raised separately to give 9/4.
    BigRat base = kv < 0 ? BigRat(1) / *b : *b;
    BigRat out;
    mpz_pow_ui(out.get_num_mpz_t(), base.get_num_mpz_t(), mag);
    mpz_pow_ui(out.get_den_mpz_t(), base.get_den_mpz_t(), mag);
    out.canonicalize();
    return out;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() != 1) return std::nullopt;
    std::optional<BigRat> r = exact_rational_value(f->args[0], pool);
    if (!r) return std::nullopt;
    return srat_function_value(f->name, *r);
  }
  return std::nullopt;
}

Result<std::vector<BigRat>, FpsError> series_rational_coefficients(ExprId expr, ExprId var, std::uint32_t order,
                                                                   ExprPool& pool) {
  // Clears any earlier report, so that one found after the call belongs to this expansion.
  series_expand_stop_cell().reset();
  Result<SeriesData, TaylorError> s = series_expand(expr, var, pool.integer(0), order, pool);
  if (!s.ok()) return err(FpsError::series_failed(series_error_text(s.error())));
  // A stopped expansion can still be ok with a short list, so the report is checked separately.
  // Moving from an optional leaves it engaged, hence the reset below.
  if (std::optional<SeriesTruncation> stop = std::move(series_expand_stop_cell())) {
    series_expand_stop_cell().reset();
    if (stop->cause) return err(FpsError::budget_stop(*stop->cause));
    return err(FpsError::series_failed(stop->display()));
  }
  const SeriesData& data = s.value();
  // A negative valuation means powers below t^0, which the result has no place for.
  if (data.valuation < 0) return err(FpsError::of(FpsError::Kind::NotAnalytic));
  std::vector<BigRat> out(order, BigRat(0));
  const std::uint64_t v = static_cast<std::uint64_t>(data.valuation);
  // Besides returning all zeros, this keeps the unsigned order - v below from wrapping.
  if (v >= order) return out;
  // With order 5, valuation 2 and four coefficients, n is 3 and out[2] to out[4] are filled; the
  // rest stay 0.
  const std::uint64_t n = std::min<std::uint64_t>(data.coeffs.size(), order - v);
  for (std::uint64_t i = 0; i < n; ++i) {
    const ExprId c = simplify(data.coeffs[i], pool).value;
    std::optional<BigRat> r = exact_rational_value(c, pool);
    if (!r) return err(FpsError::of(FpsError::Kind::NonRationalCoefficient));
    out[v + i] = std::move(*r);
  }
  return out;
}

}  // namespace veltrane
