// Values of one-argument functions at exact points.
//
// Trigonometric values: a rational multiple qπ whose denominator is 1, 2, 3,
// 4 or 6 is m·π/12 for an integer m. sin is read from its first quadrant
// by sin(π − t) = sin t and sin(t + π) = −sin t, cos(t) = sin(t + π/2), and
// tan (period π) from its own first quadrant by tan(π − t) = −tan t; tan is
// left alone at its poles, the odd multiples of π/2. Every value is a
// rational c or c·sqrt(k) with k = 2 or 3. Other denominators (π/12,
// π/5, ...) give sums or nested radicals and are not folded.
//
// The other functions are folded at the points where their value is 0, 1 or
// −1: one row each, the point an Integer (or exp(1) for log).

#include "simplify/exact_values.hpp"

#include <array>

#include "kernel/walk.hpp"
#include "simplify/rule_helpers.hpp"

namespace veltrane {

namespace {

// c·sqrt(k): c = num/den, k = 1 for a rational value.
struct Surd {
  int num;
  int den;
  int k;
};

// sin(m·π/12) for m = 0 … 6; den 0 marks m = 1, 5 (no such value).
constexpr std::array<Surd, 7> kSinQuadrant{
    {{0, 1, 1}, {0, 0, 1}, {1, 2, 1}, {1, 2, 2}, {1, 2, 3}, {0, 0, 1}, {1, 1, 1}}};
// tan(m·π/12) for m = 0 … 5 (m = 6 is the pole).
constexpr std::array<Surd, 6> kTanQuadrant{{{0, 1, 1}, {0, 0, 1}, {1, 3, 3}, {1, 1, 1}, {1, 1, 3}, {0, 0, 1}}};

ExprId surd_node(Surd s, int sign, ExprPool& pool) {
  const ExprId c = rational_to_expr(pool, BigRat(sign * s.num, s.den));
  if (s.k == 1 || s.num == 0) return c;
  return mul_by_coefficient(pool, c, pool.func("sqrt", {pool.integer(s.k)}));
}

// sin(m·π/12) for m in 0 … 23.
std::optional<ExprId> sin_twelfths(int m, ExprPool& pool) {
  const int sign = m < 12 ? 1 : -1;
  const int r = m % 12;
  const Surd s = kSinQuadrant[static_cast<std::size_t>(r <= 6 ? r : 12 - r)];
  if (s.den == 0) return std::nullopt;
  return surd_node(s, sign, pool);
}

// tan(m·π/12) for m in 0 … 23; nothing at the poles m = 6, 18.
std::optional<ExprId> tan_twelfths(int m, ExprPool& pool) {
  const int r = m % 12;
  if (r == 6) return std::nullopt;
  const int sign = r < 6 ? 1 : -1;
  const Surd s = kTanQuadrant[static_cast<std::size_t>(r < 6 ? r : 12 - r)];
  if (s.den == 0) return std::nullopt;
  return surd_node(s, sign, pool);
}

// m in 0 … 23 with qπ ≡ m·π/12 (mod 2π), when 12q is an integer.
std::optional<int> twelfths_mod_24(const BigRat& q) {
  BigRat t = q * BigRat(12);
  t.canonicalize();
  if (t.get_den() != 1) return std::nullopt;
  return static_cast<int>(mpz_fdiv_ui(t.get_num_mpz_t(), 24));
}

std::optional<ExprId> trig_at_multiple_of_pi(std::string_view name, ExprId arg, ExprPool& pool) {
  const std::optional<BigRat> q = rational_multiple_of_pi(arg, pool);
  if (!q) return std::nullopt;
  const std::optional<int> m = twelfths_mod_24(*q);
  if (!m) return std::nullopt;
  if (name == "sin") return sin_twelfths(*m, pool);
  if (name == "cos") return sin_twelfths((*m + 6) % 24, pool);
  return tan_twelfths(*m, pool);
}

struct PointValue {
  std::string_view name;
  int point;
  int value;
};

constexpr std::array<PointValue, 32> kPointValues{{
    {"exp", 0, 1},       {"log", 1, 0},      {"ln", 1, 0},       {"sqrt", 0, 0},      {"sqrt", 1, 1},
    {"sin", 0, 0},       {"cos", 0, 1},      {"tan", 0, 0},      {"sinh", 0, 0},      {"cosh", 0, 1},
    {"tanh", 0, 0},      {"asin", 0, 0},     {"acos", 1, 0},     {"atan", 0, 0},      {"asinh", 0, 0},
    {"acosh", 1, 0},     {"atanh", 0, 0},    {"erf", 0, 0},      {"erfc", 0, 1},      {"Si", 0, 0},
    {"Shi", 0, 0},       {"fresnels", 0, 0}, {"fresnelc", 0, 0}, {"lambert_w", 0, 0}, {"bessel_j0", 0, 1},
    {"bessel_j1", 0, 0}, {"dilog", 0, 0},    {"li", 0, 0},       {"gamma", 1, 1},     {"gamma", 2, 1},
    {"abs", 0, 0},       {"sign", 0, 0},
}};

// log(exp(1)) = 1.
bool is_exp_of_one(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  return f != nullptr && f->name == "exp" && f->args.size() == 1 && is_integer_value(pool, f->args[0], 1);
}

}  // namespace

std::optional<BigRat> rational_multiple_of_pi(ExprId e, const ExprPool& pool) {
  if (is_pi_symbol(pool, e)) return BigRat(1);
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    if (!is_pi_symbol(pool, m->args[static_cast<std::size_t>(1 - i)])) continue;
    if (std::optional<BigRat> q = node_rational_value(pool, m->args[static_cast<std::size_t>(i)])) return q;
  }
  return std::nullopt;
}

bool is_pole_of_tan(ExprId arg, const ExprPool& pool) {
  const std::optional<BigRat> q = rational_multiple_of_pi(arg, pool);
  if (!q) return false;
  const std::optional<int> m = twelfths_mod_24(*q);
  return m && *m % 12 == 6;
}

std::optional<ExprId> exact_function_value(std::string_view name, ExprId arg, ExprPool& pool) {
  if ((name == "log" || name == "ln") && is_exp_of_one(arg, pool)) return pool.one();
  if (const auto* i = std::get_if<node::Integer>(&pool.get(arg)); i != nullptr && i->value.fits_slong_p()) {
    const long a = i->value.get_si();
    for (const PointValue& row : kPointValues) {
      if (row.name == name && row.point == a) return pool.integer(row.value);
    }
  }
  if (name == "sin" || name == "cos" || name == "tan") return trig_at_multiple_of_pi(name, arg, pool);
  return std::nullopt;
}

}  // namespace veltrane
