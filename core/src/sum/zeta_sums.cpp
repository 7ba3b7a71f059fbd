// The even zeta values, from Bernoulli numbers recomputed on each call.
#include "sum/zeta_sums.hpp"

#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "kernel/occurs.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// Recognises an infinite sum from 1 of c·k^(−p) with even p and returns its exact multiple of π^p.
// sum_special checks the bounds, then offers the summand to zeta_closed_form as stored and,
// failing that, simplified. That function splits off the power of k and builds the coefficient
// from bernoulli_numbers. The cap bounds the work there, since the triangle has p + 2 rows, at
// most 62.
constexpr std::int64_t kMaxZetaOrder = 60;

// p when e is the Integer −p with p > 0 fitting 64 bits.
std::optional<std::int64_t> negative_integer_exponent(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || i->value >= 0 || !i->value.fits_slong_p()) return std::nullopt;
  const long v = i->value.get_si();
  // Negating the smallest long would overflow.
  if (v == std::numeric_limits<long>::min()) return std::nullopt;
  return -v;
}

// p when e is Pow(k, −p).
std::optional<std::int64_t> inverse_power_of(const ExprPool& pool, ExprId e, ExprId k) {
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr || p->base != k) return std::nullopt;
  return negative_integer_exponent(pool, p->exp);
}

// B_0 … B_p by B_m = −1/(m+1)·Σ_{j<m} C(m+1, j)·B_j.
std::vector<BigRat> bernoulli_numbers(std::int64_t p) {
  std::vector<std::vector<BigInt>> pascal;
  for (std::int64_t row = 0; row <= p + 1; ++row) {
    std::vector<BigInt> r(static_cast<std::size_t>(row) + 1, BigInt(1));
    for (std::int64_t j = 1; j < row; ++j) r[j] = pascal[row - 1][j - 1] + pascal[row - 1][j];
    pascal.push_back(std::move(r));
  }
  std::vector<BigRat> b{BigRat(1)};
  for (std::int64_t m = 1; m <= p; ++m) {
    BigRat s = 0;
    for (std::int64_t j = 0; j < m; ++j) s += BigRat(pascal[m + 1][j]) * b[j];
    b.push_back(-s / (m + 1));
  }
  return b;
}

// The closed form of a summand read as stored.
std::optional<ExprId> zeta_closed_form(ExprId term, ExprId k, ExprPool& pool) {
  std::optional<std::int64_t> order;
  ExprId coefficient = pool.integer(1);
  if ((order = inverse_power_of(pool, term, k))) {
  } else if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) {
    std::vector<ExprId> rest;
    for (ExprId f : m->args) {
      if (std::optional<std::int64_t> p = inverse_power_of(pool, f, k)) {
        // A second power of k, as in k^(−2)·k^(−4), is not merged here; the simplified form gets
        // its own reading in sum_special.
        if (order) return std::nullopt;
        order = p;
      } else if (occurs_in(pool, f, k)) {
        return std::nullopt;
      } else {
        rest.push_back(f);
      }
    }
    if (rest.size() == 1) coefficient = rest[0];
    if (rest.size() >= 2) coefficient = pool.mul(std::move(rest));
  }
  if (!order || *order % 2 != 0 || *order < 2 || *order > kMaxZetaOrder) return std::nullopt;
  const std::int64_t p = *order;
  const std::vector<BigRat> b = bernoulli_numbers(p);
  BigInt two_p = 1;
  BigInt fact = 1;
  for (std::int64_t i = 1; i <= p; ++i) two_p *= 2, fact *= i;
  BigRat c = b[p] * BigRat(two_p) / BigRat(2 * fact);
  // B_p alternates in sign over even p, and this flip makes the coefficient positive: p = 2 gives
  // 1/6·4/4 = 1/6 unflipped, while p = 4 gives −1/30·16/48 = −1/90, flipped to 1/90.
  if ((p / 2 + 1) % 2 != 0) c = -c;
  c.canonicalize();
  const ExprId pi_power = pool.intern(node::Pow{pool.pi_symbol(), pool.integer_i64(p)});
  return pool.mul({coefficient, pool.mul({rational_to_expr(pool, c), pi_power})});
}

}  // namespace

std::optional<ExprId> sum_special(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  if (hi != pool.pos_infinity() || lo != pool.integer(1)) return std::nullopt;
  if (std::optional<ExprId> v = zeta_closed_form(term, k, pool)) return v;
  // 1/k**2 from Python is 1·(k^2)^(−1): read its simplified form too.
  const ExprId simplified = simplify_value(term, pool);
  // An unchanged node would only be read the same way again.
  if (simplified == term) return std::nullopt;
  return zeta_closed_form(simplified, k, pool);
}

}  // namespace veltrane
