// The sign query: is this expression negative, zero or positive under the
// facts pushed for its pool on this thread?
//
// At every node the facts are consulted first (newest frame first, facts in
// order; a Positive symbol is positive before any fact is read), then the
// structure decides: numbers by value, sums when every non-zero term has
// one sign, products by counting negative factors, powers by the parity of
// an integer exponent, a few functions by their range. The recursion stops
// at nesting depth 24: deeper sub-expressions are undetermined. No memo: a
// shared sub-expression is queried once per occurrence.
//
// "Zero" answers are given only where the value is certainly zero, because
// callers such as the equation solver drop candidates on a zero answer: a
// zero base to a negative or zero exponent is undetermined (no value, or 1),
// and a square root of a negative argument is undetermined (its value is
// imaginary, not negative). exp and cosh are positive, and a positive base
// to a non-integer power is positive, only for a real argument or exponent:
// exp(iπ) and cosh(iπ) are −1 and 2^i is not real.

#include <cmath>
#include <string_view>
#include <type_traits>

#include "assume/scope_internal.hpp"

namespace veltrane {
namespace {

constexpr unsigned MAX_SIGN_DEPTH = 24;

Sign flip(Sign s) {
  switch (s) {
    case Sign::Negative: return Sign::Positive;
    case Sign::Positive: return Sign::Negative;
    default: return s;
  }
}

class SignQuery {
 public:
  SignQuery(const ExprPool& pool, const std::vector<AssumptionFrame>& frames) : pool_(pool), frames_(frames) {}

  Sign sign(ExprId expr, unsigned depth) const {
    if (depth > MAX_SIGN_DEPTH) return Sign::Undetermined;
    const ExprNode& n = pool_.get(expr);
    if (const auto* s = std::get_if<node::Symbol>(&n); s != nullptr && s->domain == Domain::Positive) {
      return Sign::Positive;
    }
    if (Sign f = from_facts(expr); f != Sign::Undetermined) return f;
    return std::visit([&](const auto& node) { return structural(node, depth); }, n);
  }

 private:
  Sign from_facts(ExprId expr) const {
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
      if (frame->pool != &pool_) continue;
      for (ExprId fact : frame->facts) {
        if (Sign s = fact_sign(fact, expr, pool_); s != Sign::Undetermined) return s;
      }
    }
    return Sign::Undetermined;
  }

  // Positive symbols were answered before the facts; every other domain
  // (NonNegative and NonZero included) leaves the sign open.
  Sign structural(const node::Symbol& s, unsigned) const {
    return s.domain == Domain::Positive ? Sign::Positive : Sign::Undetermined;
  }
  Sign structural(const node::Integer& i, unsigned) const { return of_int(sgn(i.value)); }
  Sign structural(const node::Rational& q, unsigned) const { return of_int(sgn(q.value)); }
  Sign structural(const node::Float& f, unsigned) const {
    double d = f.value.to_f64();
    if (!std::isfinite(d)) return Sign::Undetermined;
    if (d > 0.0) return Sign::Positive;
    if (d == 0.0) return Sign::Zero;
    return Sign::Negative;
  }

  Sign structural(const node::Add& a, unsigned depth) const {
    Sign candidate = Sign::Zero;
    for (ExprId t : a.args) {
      Sign s = sign(t, depth + 1);
      if (s == Sign::Zero) continue;
      if (s == Sign::Undetermined) return Sign::Undetermined;
      if (candidate == Sign::Zero) {
        candidate = s;
      } else if (candidate != s) {
        return Sign::Undetermined;
      }
    }
    return candidate;
  }

  Sign structural(const node::Mul& m, unsigned depth) const {
    Sign running = Sign::Positive;
    for (ExprId f : m.args) {
      Sign s = sign(f, depth + 1);
      if (s == Sign::Zero || s == Sign::Undetermined) return s;
      if (s == Sign::Negative) running = flip(running);
    }
    return running;
  }

  // A sufficient test that the value is real: numbers, symbols of a real
  // domain, expressions whose sign is known, and sums, products, integer
  // powers and real functions of real arguments. False when in doubt.
  bool real(ExprId expr, unsigned depth) const {
    if (depth > MAX_SIGN_DEPTH) return false;
    const ExprNode& n = pool_.get(expr);
    switch (kind_of(n)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return true;
      case NodeKind::Symbol:
        if (std::get<node::Symbol>(n).domain != Domain::Complex) return true;
        break;
      case NodeKind::Add: return all_real(std::get<node::Add>(n).args, depth);
      case NodeKind::Mul: return all_real(std::get<node::Mul>(n).args, depth);
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (pool_.kind(p.exp) == NodeKind::Integer && real(p.base, depth + 1)) return true;
        break;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        static constexpr std::string_view kRealOfReal[] = {"exp",  "sin",  "cos",  "tan", "sinh",
                                                           "cosh", "tanh", "atan", "erf"};
        if (f.args.size() == 1 && f.name == "abs") return true;
        if (f.args.size() == 1 && f.name == "log" && sign(f.args[0], depth + 1) == Sign::Positive) return true;
        for (std::string_view name : kRealOfReal) {
          if (f.args.size() == 1 && f.name == name && real(f.args[0], depth + 1)) return true;
        }
        break;
      }
      default: break;
    }
    return sign(expr, depth) != Sign::Undetermined;
  }

  bool all_real(const std::vector<ExprId>& args, unsigned depth) const {
    for (ExprId a : args) {
      if (!real(a, depth + 1)) return false;
    }
    return true;
  }

  Sign structural(const node::Pow& p, unsigned depth) const {
    Sign base = sign(p.base, depth + 1);
    const auto* e = std::get_if<node::Integer>(&pool_.get(p.exp));
    if (e == nullptr) {
      return base == Sign::Positive && real(p.exp, depth + 1) ? Sign::Positive : Sign::Undetermined;
    }
    if (base == Sign::Undetermined) return Sign::Undetermined;
    if (base == Sign::Zero) return e->value > 0 ? Sign::Zero : Sign::Undetermined;
    bool even = mpz_even_p(e->value.get_mpz_t()) != 0;
    return even ? Sign::Positive : base;
  }

  Sign structural(const node::Func& f, unsigned depth) const {
    if (f.name == "exp" || f.name == "cosh") {
      return f.args.size() != 1 || real(f.args[0], depth + 1) ? Sign::Positive : Sign::Undetermined;
    }
    if (f.args.size() != 1) return Sign::Undetermined;
    if (f.name == "abs") {
      Sign s = sign(f.args[0], depth + 1);
      return s == Sign::Zero || s == Sign::Undetermined ? s : Sign::Positive;
    }
    if (f.name == "sqrt") {
      Sign s = sign(f.args[0], depth + 1);
      return s == Sign::Negative ? Sign::Undetermined : s;
    }
    if (f.name == "cbrt") return sign(f.args[0], depth + 1);
    return Sign::Undetermined;
  }

  // Piecewise, Predicate, Forall, Exists, BigO, RootSum: one overload per
  // kind, so a kind added later does not compile until it is given a sign.
  template <class Other>
  requires(std::is_same_v<Other, node::Piecewise> || std::is_same_v<Other, node::Predicate> ||
           std::is_same_v<Other, node::Forall> || std::is_same_v<Other, node::Exists> ||
           std::is_same_v<Other, node::BigO> || std::is_same_v<Other, node::RootSum>) Sign
      structural(const Other&, unsigned)
  const { return Sign::Undetermined; }

  static Sign of_int(int s) { return s < 0 ? Sign::Negative : s == 0 ? Sign::Zero : Sign::Positive; }

  const ExprPool& pool_;
  const std::vector<AssumptionFrame>& frames_;
};

}  // namespace

Sign sign_under_assumptions(ExprId expr, const ExprPool& pool, unsigned depth) {
  assume_internal::StackReader reader;
  return SignQuery(pool, reader.frames()).sign(expr, depth);
}

}  // namespace veltrane
