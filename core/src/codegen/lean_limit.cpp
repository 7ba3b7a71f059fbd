// Lean certificates of limits: eight textbook shapes of f, each with its
// limit value, approach filter and the Mathlib lemma that proves it.

#include <cstdint>
#include <variant>

#include "codegen/lean_export.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

constexpr std::string_view kSineProof =
    "by\n    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))\n    simp only [cos_zero] at "
    "h\n    convert h using 1\n    ext x\n    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]";
// The punctured neighbourhood leaves out 0 itself, where Lean's convention 0⁻¹ = 0 makes sin x ·
// x⁻¹ equal 0 and not the limit 1.
constexpr std::string_view kPunctured = "(nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ)";
constexpr std::string_view kAtTop = "Filter.atTop";

// Returns the factors in stored order, so callers test both arrangements. A product of three or
// more factors is refused, not regrouped.
std::optional<std::pair<ExprId, ExprId>> limit_two_factors(const ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.get(id));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  return std::pair{m->args[0], m->args[1]};
}

bool is_reciprocal_of_var(const ExprPool& pool, ExprId id, ExprId x) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  return p != nullptr && p->base == x && lean_is_integer(pool, p->exp, -1);
}

bool is_sin_over_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto ab = limit_two_factors(pool, id);
  if (!ab) return false;
  auto is_sin_x = [&](ExprId t) {
    auto f = lean_unary_func(pool, t);
    return f && f->first == "sin" && f->second == x;
  };
  return (is_sin_x(ab->first) && is_reciprocal_of_var(pool, ab->second, x)) ||
         (is_sin_x(ab->second) && is_reciprocal_of_var(pool, ab->first, x));
}

bool is_unit_times_reciprocal(const ExprPool& pool, ExprId id, ExprId x) {
  auto ab = limit_two_factors(pool, id);
  if (!ab) return false;
  const bool has_one = lean_is_integer(pool, ab->first, 1) || lean_is_integer(pool, ab->second, 1);
  const bool has_rec = is_reciprocal_of_var(pool, ab->first, x) || is_reciprocal_of_var(pool, ab->second, x);
  return has_one && has_rec;
}

bool is_exp_of_neg_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto f = lean_unary_func(pool, id);
  if (!f || f->first != "exp") return false;
  auto ab = limit_two_factors(pool, f->second);
  if (!ab) return false;
  const bool has_x = ab->first == x || ab->second == x;
  const bool has_neg = lean_is_integer(pool, ab->first, -1) || lean_is_integer(pool, ab->second, -1);
  return has_x && has_neg;
}

// Accepts x^n for a literal n from 1 to 64. Bare x is not a Pow node and gives nothing, so callers
// handle it apart. The lower end of the range lets limit_to_lean print n - 1 as a natural number.
std::optional<std::int64_t> small_power_exponent(const ExprPool& pool, ExprId id, ExprId x) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || p->base != x) return std::nullopt;
  auto n = lean_small_integer(pool, p->exp);
  if (!n || *n < 1 || *n > 64) return std::nullopt;
  return n;
}

std::optional<std::int64_t> exp_integer_argument(const ExprPool& pool, ExprId id) {
  auto f = lean_unary_func(pool, id);
  if (!f || f->first != "exp") return std::nullopt;
  return lean_small_integer(pool, f->second);
}

// Multiplies the integer factors and demands exactly one x⁻¹: 2 · 3 · x⁻¹ gives 6, while 2 · 3 and
// x⁻¹ · x⁻¹ are refused. A coefficient that overflows 64 bits, or a factor of another kind, also
// ends the match.
std::optional<std::int64_t> reciprocal_var_coefficient(const ExprPool& pool, ExprId id, ExprId x) {
  const auto* m = std::get_if<node::Mul>(&pool.get(id));
  if (m == nullptr) return std::nullopt;
  std::int64_t c = 1;
  int reciprocals = 0;
  for (ExprId a : m->args) {
    if (is_reciprocal_of_var(pool, a, x)) {
      ++reciprocals;
    } else if (auto n = lean_small_integer(pool, a)) {
      if (__builtin_mul_overflow(c, *n, &c)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (reciprocals != 1) return std::nullopt;
  return c;
}

// Reads c out of (1 + c · x⁻¹)^x, with the 1 on either side of the sum.
std::optional<std::int64_t> one_plus_c_over_var_power(const ExprPool& pool, ExprId id, ExprId x) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || p->exp != x) return std::nullopt;
  const auto* a = std::get_if<node::Add>(&pool.get(p->base));
  if (a == nullptr || a->args.size() != 2) return std::nullopt;
  ExprId h = 0;
  if (lean_is_integer(pool, a->args[0], 1)) {
    h = a->args[1];
  } else if (lean_is_integer(pool, a->args[1], 1)) {
    h = a->args[0];
  } else {
    return std::nullopt;
  }
  // A bare x⁻¹ is a Pow, which reciprocal_var_coefficient would refuse for not being a Mul, so c =
  // 1 is answered here.
  if (is_reciprocal_of_var(pool, h, x)) return 1;
  return reciprocal_var_coefficient(pool, h, x);
}

// filter and arrow are views, so they must point at text that outlives the row, here constants and
// literals. proof owns its text because some proofs are formatted with a number. arrow appears
// just in the Lean comment line, filter in the statement itself.
struct LimitRow {
  std::string proof;
  std::string_view filter;
  std::string_view arrow;
};

}  // namespace

// Opening Real lets the proofs use short names such as cos_zero and tendsto_exp_atTop for lemmas
// of the Real namespace.
std::string_view lean_header_limit() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Pow.Real\nimport Mathlib.Analysis.SpecialFunctions.Pow.Deriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport Mathlib.Analysis.Calculus.Deriv.Slope\nimport "
         "Mathlib.Topology.Algebra.Order.LiminfLimsup\n\nopen Real Filter Topology\n\n";
}

std::string limit_to_lean(const ExprPool& pool, ExprId f, ExprId x, ExprId L) {
  auto lname = symbol_name(pool, L);
  const bool infinite = lname && *lname == "∞";
  const bool zero = lean_is_integer(pool, L, 0);
  const bool one = lean_is_integer(pool, L, 1);
  std::optional<LimitRow> row;
  if (one && is_sin_over_var(pool, f, x)) {
    row = LimitRow{std::string(kSineProof), kPunctured, "x→0"};
  }
  if (!row) {
    auto c = one_plus_c_over_var_power(pool, f, x);
    auto e = exp_integer_argument(pool, L);
    // The coefficient in f must equal the exponent in L: (1 + 3/x)^x matches exp(3), but with
    // exp(2) the row stays empty.
    if (c && e && *c == *e) {
      row = LimitRow{lean_fmt("by\n    simpa [div_eq_mul_inv, one_div, mul_comm] using tendsto_one_plus_div_rpow_exp "
                              "({} : ℝ)",
                              {std::to_string(*c)}),
                     kAtTop, "x→+∞"};
    }
  }
  if (!row && zero && is_exp_of_neg_var(pool, f, x)) row = LimitRow{"tendsto_exp_neg_atTop_nhds_zero", kAtTop, "x→+∞"};
  if (!row && zero) {
    if (auto pq = limit_two_factors(pool, f)) {
      // Gives bare x the exponent 1, so x · exp(-x) goes through the same lemma as x^3 · exp(-x),
      // with n = 1 in place of 3.
      auto power_of = [&](ExprId p) -> std::optional<std::int64_t> {
        if (p == x) return 1;
        return small_power_exponent(pool, p, x);
      };
      std::optional<std::int64_t> n;
      if (auto np = power_of(pq->first); np && is_exp_of_neg_var(pool, pq->second, x)) {
        n = np;
      } else if (auto nq = power_of(pq->second); nq && is_exp_of_neg_var(pool, pq->first, x)) {
        n = nq;
      }
      if (n) {
        row = LimitRow{
            lean_fmt("by\n    simpa [mul_comm] using tendsto_pow_mul_exp_neg_atTop_nhds_zero {}", {std::to_string(*n)}),
            kAtTop, "x→+∞"};
      }
    }
  }
  if (!row && infinite) {
    if (auto fn = lean_unary_func(pool, f); fn && fn->first == "exp" && fn->second == x) {
      row = LimitRow{"tendsto_exp_atTop", kAtTop, "x→+∞"};
    } else if (f == x) {
      row = LimitRow{"tendsto_id", kAtTop, "x→+∞"};
    } else if (auto n = small_power_exponent(pool, f, x)) {
      // Nat.succ_ne_zero m proves m + 1 ≠ 0, so x^3 needs the argument 2 and x^1 the argument 0.
      row = LimitRow{lean_fmt("tendsto_pow_atTop (Nat.succ_ne_zero {})", {std::to_string(*n - 1)}), kAtTop, "x→+∞"};
    }
  }
  if (!row && zero && (is_reciprocal_of_var(pool, f, x) || is_unit_times_reciprocal(pool, f, x))) {
    row = LimitRow{"by\n    simpa [mul_one] using tendsto_inv_atTop_zero", kAtTop, "x→+∞"};
  }
  if (!row) return {};
  // For an infinite limit the target filter is atTop and LT serves just the comment line. A finite
  // limit becomes a neighbourhood filter, with parentheses added when the point's text does not
  // open with one.
  const std::string LT = infinite ? std::string("+∞") : lean_point_term(pool, L);
  const std::string TF =
      infinite ? std::string("Filter.atTop") : lean_fmt(LT.starts_with("(") ? "(nhds {})" : "(nhds ({}))", {LT});
  std::string out(lean_header_limit());
  out += "-- Filter.Tendsto certificate: lim_{";
  out += row->arrow;
  out += "} f(x) = ";
  out += LT;
  out += "\n";
  out += lean_fmt("example : Filter.Tendsto (fun ({} : ℝ) => {}) {} {} :=\n",
                  {lean_symbol_name_or_x(pool, x), lean_real_term(pool, f, true), row->filter, TF});
  out += "  ";
  out += row->proof;
  out += "\n";
  return lean_finish_names(lean_withhold_placeholder(std::move(out)));
}

}  // namespace veltrane
