// The structural operations shared by the Laplace, Fourier and Z transforms.
#include "transform/transform_shapes.hpp"

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/apart_param.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

// Builds, reads and rewrites expressions for the transform rules. The sum and product builders
// avoid one-element nodes, and the shape readers use them to return slopes, intercepts and
// coefficients; an empty optional from a reader means the shape did not match. Matching is
// structural, by id and node kind, so an expression that is not expanded can be refused although
// it is mathematically of the right form. The longer operations turn budget stops into
// TransformError, apart from ordinary failures.
ExprId transform_sum(const std::vector<ExprId>& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(terms);
}

// The empty product is 1 and a single factor comes back bare, so a later test for v or for a power
// sees that node and not a Mul around it.
ExprId transform_product(const std::vector<ExprId>& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(factors);
}

// Removal is by position and not by value, so a repeated factor survives: {a, a} without index 0
// is a.
ExprId transform_product_without(const std::vector<ExprId>& factors, std::size_t i, ExprPool& pool) {
  std::vector<ExprId> rest;
  rest.reserve(factors.size());
  for (std::size_t j = 0; j < factors.size(); ++j) {
    if (j != i) rest.push_back(factors[j]);
  }
  return transform_product(rest, pool);
}

// A non-sum counts as one term, which lets callers loop without a special case.
std::vector<ExprId> transform_terms(const ExprPool& pool, ExprId e) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) return a->args;
  return {e};
}

ExprId transform_negate(ExprId x, ExprPool& pool) { return pool.mul({pool.integer(-1), x}); }

ExprId transform_reciprocal(ExprId x, ExprPool& pool) { return pool.pow(x, pool.integer(-1)); }

namespace {

// The exact value of q^k for a rational q and a small integer k; none for
// 0^(−k) and for powers past the size bound.
std::optional<BigRat> shapes_rational_power(const BigRat& q, const BigInt& k) {
  if (!k.fits_slong_p()) return std::nullopt;
  const long e = k.get_si();
  const unsigned long m = static_cast<unsigned long>(e < 0 ? -e : e);
  // Zero is settled before the inversion below: 0⁰ gives 1, a positive power 0, and a negative one
  // no value, as it would divide by zero.
  if (sgn(q) == 0) return e < 0 ? std::nullopt : std::optional<BigRat>(BigRat(e == 0 ? 1 : 0));
  const std::size_t bits = mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
  // The result's size is estimated before any power is computed. For 3/2 the two parts take 4
  // bits, so exponent 4096 needs 16384 and passes; 2¹⁷ counts 19 bits and at the same exponent
  // exceeds 65536.
  if (m > 4096 || bits * m > (std::size_t{1} << 16)) return std::nullopt;
  BigInt num, den;
  mpz_pow_ui(num.get_mpz_t(), q.get_num_mpz_t(), m);
  mpz_pow_ui(den.get_mpz_t(), q.get_den_mpz_t(), m);
  BigRat out = e < 0 ? BigRat(den, num) : BigRat(num, den);
  // Swapping the parts can leave the sign below, as (−2)⁻¹ gives 1/(−2); canonicalize moves it to
  // the numerator, as GMP's rational operations require.
  out.canonicalize();
  return out;
}

// The powers the default rules leave whole: a rational to an integer
// power, 1 to any power, and the square root of a rational square.
ExprId shapes_fold_numeric_powers(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  auto fold_all = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(shapes_fold_numeric_powers(a, pool));
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    // Copied because the recursion adds nodes to the pool that holds this one.
    const std::vector<ExprId> args = a->args;
    return pool.add(fold_all(args));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    return pool.mul(fold_all(args));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    return pool.func(name, fold_all(args));
  }
  const auto* p = std::get_if<node::Pow>(&n);
  if (p == nullptr) return e;
  const ExprId exp = p->exp;
  // The base is folded first so that the tests below see its final value; the exponent is kept as
  // it is.
  const ExprId base = shapes_fold_numeric_powers(p->base, pool);
  if (transform_is_integer(pool, base, 1)) return pool.integer(1);
  const std::optional<BigRat> b = node_rational_value(pool, base);
  if (b) {
    if (const auto* k = std::get_if<node::Integer>(&pool.get(exp))) {
      if (std::optional<BigRat> v = shapes_rational_power(*b, k->value)) return rational_to_expr(pool, *v);
    }
    const std::optional<BigRat> half = node_rational_value(pool, exp);
    // Just the exponent 1/2 is treated: (9/4)^(1/2) becomes 3/2, while a base without an exact
    // rational root keeps its power.
    if (half && *half == BigRat(1, 2)) {
      if (std::optional<BigRat> r = rational_exact_sqrt(*b)) return rational_to_expr(pool, *r);
    }
  }
  return pool.pow(base, exp);
}

}  // namespace

ExprId transform_simplify(ExprId e, ExprPool& pool) {
  const ExprId v = simplify(e, pool).value;
  const ExprId folded = shapes_fold_numeric_powers(v, pool);
  // Folding can expose new constants to combine, so the default rules run again, but not when the
  // id shows that nothing changed.
  return folded == v ? v : simplify(folded, pool).value;
}

ExprId transform_substitute(ExprId e, ExprId v, ExprId y, ExprPool& pool) {
  SubsMapping m;
  m.emplace(v, y);
  return subs(e, m, pool);
}

std::optional<std::uint64_t> small_nonnegative_integer(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || sgn(i->value) < 0) return std::nullopt;
  // The bound of 64 bits keeps the export within the single word of out.
  if (mpz_sizeinbase(i->value.get_mpz_t(), 2) > 64) return std::nullopt;
  // The initial 0 matters: mpz_export writes nothing for the value 0.
  std::uint64_t out = 0;
  mpz_export(&out, nullptr, -1, sizeof(out), 0, 0, i->value.get_mpz_t());
  return out;
}

bool transform_is_integer(const ExprPool& pool, ExprId e, long k) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == k;
}

// The pair is (coefficient of v, constant part). 3·a·v gives (3·a, 0), and an e without v gives
// (0, e).
std::optional<std::pair<ExprId, ExprId>> linear_monomial_coefficient(ExprId e, ExprId v, ExprPool& pool) {
  if (e == v) return std::pair{pool.integer(1), pool.integer(0)};
  if (is_free_of(pool, e, v)) return std::pair{pool.integer(0), e};
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr) return std::nullopt;
  const std::vector<ExprId> args = m->args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != v) continue;
    for (std::size_t j = 0; j < args.size(); ++j) {
      // A second factor that depends on v makes the term non-linear, so v·v and v·sin(v) are
      // refused.
      if (j != i && !is_free_of(pool, args[j], v)) return std::nullopt;
    }
    return std::pair{transform_product_without(args, i, pool), pool.integer(0)};
  }
  return std::nullopt;
}

// For 2·v + a·v + b the slopes 2 and a are collected and the result is (2 + a, b). The sums are
// not simplified, so slopes that cancel do not come back as the integer 0.
std::optional<std::pair<ExprId, ExprId>> affine_split(ExprId e, ExprId v, ExprPool& pool) {
  if (e == v) return std::pair{pool.integer(1), pool.integer(0)};
  if (is_free_of(pool, e, v)) return std::pair{pool.integer(0), e};
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    const std::vector<ExprId> terms = a->args;
    std::vector<ExprId> slope, intercept;
    for (ExprId t : terms) {
      if (is_free_of(pool, t, v)) {
        intercept.push_back(t);
        continue;
      }
      auto c = linear_monomial_coefficient(t, v, pool);
      if (!c) return std::nullopt;
      slope.push_back(c->first);
    }
    return std::pair{transform_sum(slope, pool), transform_sum(intercept, pool)};
  }
  if (std::holds_alternative<node::Mul>(pool.get(e))) return linear_monomial_coefficient(e, v, pool);
  return std::nullopt;
}

// Degrees add over a product: a·v·v² gives 0 + 1 + 2 = 3. Powers of anything but v itself, such as
// (2·v)², and negative or symbolic exponents have no degree here.
std::optional<std::uint64_t> monomial_degree(ExprId e, ExprId v, const ExprPool& pool) {
  if (e == v) return 1;
  if (is_free_of(pool, e, v)) return 0;
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (p->base != v) return std::nullopt;
    return small_nonnegative_integer(pool, p->exp);
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::uint64_t sum = 0;
    for (ExprId a : m->args) {
      std::optional<std::uint64_t> d = monomial_degree(a, v, pool);
      // Compared with the remaining room before adding, so the sum cannot wrap around.
      if (!d || *d > UINT64_MAX - sum) return std::nullopt;
      sum += *d;
    }
    return sum;
  }
  return std::nullopt;
}

// Takes the highest term degree without cancelling, so v² − v² + v reports 2: the result is an
// upper bound on the true degree.
std::optional<std::uint64_t> polynomial_shape_degree(ExprId e, ExprId v, const ExprPool& pool) {
  const auto* a = std::get_if<node::Add>(&pool.get(e));
  if (a == nullptr) return monomial_degree(e, v, pool);
  std::uint64_t best = 0;
  for (ExprId t : a->args) {
    std::optional<std::uint64_t> d = monomial_degree(t, v, pool);
    if (!d) return std::nullopt;
    best = std::max(best, *d);
  }
  return best;
}

namespace {

// The coefficient of a term of degree k (1 or 2) in v: 1 for v^k itself, the
// product of the other factors of a Mul holding v^k; none otherwise.
std::optional<ExprId> shapes_monomial_coefficient(ExprId term, ExprId v, std::uint64_t k, ExprPool& pool) {
  auto is_power = [&](ExprId f) {
    if (k == 1 && f == v) return true;
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    return p != nullptr && p->base == v && transform_is_integer(pool, p->exp, static_cast<long>(k));
  };
  if (is_power(term)) return pool.integer(1);
  const auto* m = std::get_if<node::Mul>(&pool.get(term));
  if (m == nullptr) return std::nullopt;
  const std::vector<ExprId> args = m->args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first matching power is removed and the rest returned unchecked; read_quadratic then
    // verifies that the rest is free of v.
    if (is_power(args[i])) return transform_product_without(args, i, pool);
  }
  return std::nullopt;
}

}  // namespace

// Terms are sorted by degree and their coefficients gathered. For 3·v² + a·v + 2·v + 5 the lists
// are {3}, {a, 2} and {5}, giving 3, a + 2 and 5. A missing degree yields 0.
std::optional<QuadraticCoefficients> read_quadratic(ExprId d, ExprId v, ExprPool& pool) {
  std::vector<ExprId> by_degree[3];
  for (ExprId t : transform_terms(pool, d)) {
    std::optional<std::uint64_t> deg = monomial_degree(t, v, pool);
    if (!deg || *deg > 2) return std::nullopt;
    if (*deg == 0) {
      by_degree[0].push_back(t);
      continue;
    }
    std::optional<ExprId> c = shapes_monomial_coefficient(t, v, *deg, pool);
    if (!c || !is_free_of(pool, *c, v)) return std::nullopt;
    by_degree[*deg].push_back(*c);
  }
  auto coefficient = [&](const std::vector<ExprId>& list) {
    ExprId s = transform_sum(list, pool);
    // Several contributions are simplified so that cancelling ones can show as 0; a single one is
    // left alone.
    return list.size() > 1 ? transform_simplify(s, pool) : s;
  };
  // The constant part is summed without simplification, and the term counts of degrees 2 and 0 are
  // returned beside the coefficients.
  return QuadraticCoefficients{coefficient(by_degree[2]), coefficient(by_degree[1]), transform_sum(by_degree[0], pool),
                               by_degree[2].size(), by_degree[0].size()};
}

Result<ExprId, TransformError> transform_partial_fractions(ExprId x, ExprId v, TransformError::Kind cannot_invert,
                                                           SideConditionRecorder& rec, ExprPool& pool) {
  auto failure = [&](const ApartError& e) -> TransformError {
    if (e.kind == ApartError::Kind::Budget)
      return TransformError::budget_stop(e.budget ? *e.budget : BudgetExceeded::cancelled());
    return TransformError::of(cannot_invert, "apart failed: " + e.display());
  };
  Result<ExprId, ApartError> rational = apart_rational(x, v, pool);
  if (rational.ok()) return rational.value();
  // Just NotRational leads on to the parametric method; other failures, a budget stop among them,
  // end the call here.
  if (rational.error().kind != ApartError::Kind::NotRational) return err(failure(rational.error()));
  Result<ApartParamResult, ApartError> param = apart_param(x, v, pool);
  if (!param.ok()) return err(failure(param.error()));
  // The conditions pass through the proof again, so those that the symbol domains settle are not
  // recorded. A failed decomposition has returned earlier and records nothing.
  for (const SideCondition& c : param.value().side_conditions) require_side_condition(rec, c, pool);
  return param.value().value;
}

// An exponent of 0 is refused, so a caller that gets a value has at least one power of v to work
// with.
std::optional<std::uint64_t> variable_power(const ExprPool& pool, ExprId f, ExprId v) {
  if (f == v) return 1;
  const auto* p = std::get_if<node::Pow>(&pool.get(f));
  if (p == nullptr || p->base != v) return std::nullopt;
  std::optional<std::uint64_t> k = small_nonnegative_integer(pool, p->exp);
  if (!k || *k == 0) return std::nullopt;
  return k;
}

Result<ExprId, TransformError> repeated_derivative(ExprId g, ExprId v, std::uint64_t k, bool times_minus_v,
                                                   const TransformError& failure, ExprPool& pool) {
  for (std::uint64_t j = 0; j < k; ++j) {
    // Derivatives can grow with each round, so the budget is consulted before every one.
    if (std::optional<TransformError> stop = transform_budget_stop()) return err(std::move(*stop));
    DiffResult d = diff(g, v, pool);
    if (!d.ok()) {
      if (d.error().kind == DiffError::Kind::Budget) {
        return err(TransformError::budget_stop(d.error().budget.value_or(BudgetExceeded::cancelled())));
      }
      return err(failure);
    }
    // With times_minus_v each round applies −v·d/dv, the form of the Z transform's rule for a
    // factor n. Starting from v², two rounds give −2·v² and then 4·v². With k = 0, g is returned
    // unchanged.
    g = times_minus_v ? transform_simplify(pool.mul({pool.integer(-1), v, d.value().value}), pool) : d.value().value;
  }
  return g;
}

// Separates a term into a numerator and one power of a pole base: 3·a·(v − 1)⁻² gives numerator
// 3·a, base v − 1 and order 2. A negative power free of v, such as a⁻¹, stays in the numerator.
PoleSplit split_pole_factor(ExprId term, ExprId v, ExprPool& pool) {
  PoleSplit out;
  std::vector<ExprId> numerator;
  for (ExprId f : mul_factors(pool, term)) {
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    const auto* e = p != nullptr ? std::get_if<node::Integer>(&pool.get(p->exp)) : nullptr;
    if (e != nullptr && sgn(e->value) < 0 && !is_free_of(pool, p->base, v)) {
      // Two different bases cannot be one pole, and the 63-bit limit ensures that negating the
      // exponent below fits a 64-bit signed value. This exit precedes the building of the
      // numerator, so callers must look at ambiguous first.
      if ((out.base && *out.base != p->base) || mpz_sizeinbase(e->value.get_mpz_t(), 2) > 63) {
        out.ambiguous = true;
        return out;
      }
      out.base = p->base;
      out.order = static_cast<std::uint64_t>(-e->value.get_si());
      continue;
    }
    numerator.push_back(f);
  }
  out.numerator = transform_product(numerator, pool);
  return out;
}

// An empty result means work may continue; callers return a filled one as their own error.
std::optional<TransformError> transform_budget_stop() {
  if (std::optional<BudgetExceeded> stop = check_time_and_steps()) return TransformError::budget_stop(*stop);
  return std::nullopt;
}

// Returns the reason for refusing e, or nothing when it is acceptable. Infinity is tested first
// because an expression free of v is accepted right after.
std::optional<std::string> transform_input_refusal(ExprId e, ExprId v, const char* role, const ExprPool& pool) {
  if (pool.holds_infinity(e)) return std::string("\u221E, which is not a number");
  if (is_free_of(pool, e, v)) return std::nullopt;
  return display_plain_excerpt(pool, e) + " depends on the " + role + " variable";
}

}  // namespace veltrane
