// Named constants in formulas (see named_constants.hpp).

#include "logic/named_constants.hpp"

#include <set>

#include "eval/eval_ball.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

// Infinity is recognised by name and domain together: a symbol of that name in another domain
// counts as a variable.
bool is_named_constant(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  if (s == nullptr) return false;
  return is_pi_symbol(*s) || is_imaginary_unit(pool, id) || (s->name == "\u221E" && s->domain == Domain::Positive);
}

AtomSymbols atom_symbols(const ExprPool& pool, const std::vector<ExprId>& operands) {
  // The set merges repeats, so a symbol found in both operands is classified once.
  std::set<ExprId> symbols;
  for (ExprId op : operands) collect_symbols(pool, op, symbols);
  AtomSymbols out;
  for (ExprId s : symbols) {
    // π is tested first because is_named_constant holds for it as well and would report it as
    // another constant.
    if (is_pi_symbol(pool, s)) {
      out.pi = s;
    } else if (is_named_constant(pool, s)) {
      out.other_constant = true;
    } else {
      out.variable = true;
    }
  }
  return out;
}

const BigRat& pi_lower_bound() {
  static const BigRat lower = BigRat(BigInt("314159265358979"), BigInt("100000000000000"));
  return lower;
}

const BigRat& pi_upper_bound() {
  static const BigRat upper = [] {
    BigRat q(BigInt("314159265358980"), BigInt("100000000000000"));
    // Numerator and denominator share the factor 20, and the reduced form is
    // 15707963267949/5000000000000. The lower bound is already in lowest terms.
    q.canonicalize();
    return q;
  }();
  return upper;
}

ArbBall pi_bounds_ball() {
  constexpr std::uint32_t kBits = 128;
  // The union encloses both end points, and a ball has no gaps, so it covers the numbers between
  // them.
  return ArbBall::union_(ArbBall::from_rational(pi_lower_bound(), kBits),
                         ArbBall::from_rational(pi_upper_bound(), kBits));
}

Truth decide_closed_comparison(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& operands,
                               const std::optional<ArbBall>& pi_range) {
  // π's own ball shrinks with the precision; a range of π stays as wide as
  // it is, so one precision decides what any can.
  const std::optional<ExprId> pi = pi_range ? atom_symbols(pool, operands).pi : std::nullopt;
  for (std::uint32_t bits : {128u, 512u, 2048u}) {
    BallBindings ctx(bits);
    // Within this context π stands for the whole range, so a decided answer holds throughout it.
    if (pi) insert_ball_binding(ctx, *pi, *pi_range);
    const Truth t = ball_eval_comparison(ctx, kind, operands, pool);
    if (t != Truth::Undecided || pi_range) return t;
  }
  return Truth::Undecided;
}

}  // namespace veltrane
