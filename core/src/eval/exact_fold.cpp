// The exact folding of numbers (see exact_fold.hpp).

#include "eval/exact_fold.hpp"

#include "base/overloaded.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

// Gives numeric nodes their exact rational value, so that rounding can wait until the end.
// exact_part combines the exact operands of one sum or product from what exact_number_value
// returns, and that function walks the node DAG through a memo. The memo is the current scope's
// when that scope serves the same pool, otherwise it lasts for one call. An undefined or oversized
// result is an empty optional, which the enclosing nodes pass up. Scopes on a thread must end in
// reverse order of creation.
bool within_cap(const BigRat& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) <= kExactFoldBits &&
         mpz_sizeinbase(q.get_den_mpz_t(), 2) <= kExactFoldBits;
}

// b^n exactly, refused when the result's size would pass the cap (judged
// from the operand's size before it is formed) or for 0 to a negative n.
std::optional<BigRat> capped_power(const BigRat& b, const BigInt& n) {
  if (b == 0) {
    if (sgn(n) < 0) return std::nullopt;
    return BigRat(sgn(n) == 0 ? 1 : 0);
  }
  if (!n.fits_slong_p()) {
    // Only ±1 keeps a small power at such an exponent. Parity picks 1 or b, and the sign of n does
    // not matter because each is its own inverse.
    if (abs(b) == 1) return mpz_even_p(n.get_mpz_t()) != 0 ? BigRat(1) : b;
    return std::nullopt;
  }
  const long e = n.get_si();
  // |e| as an unsigned magnitude (e = −2^63 included).
  const unsigned long m = e < 0 ? 0UL - static_cast<unsigned long>(e) : static_cast<unsigned long>(e);
  const std::size_t bits = std::max(mpz_sizeinbase(b.get_num_mpz_t(), 2), mpz_sizeinbase(b.get_den_mpz_t(), 2));
  // The power needs at most m · bits bits; dividing the cap avoids overflow in that product. Base
  // 10 has 4 bits, so 10^16384 is formed and 10^16385 refused. One bit means ±1, which never
  // grows.
  if (bits > 1 && m > kExactFoldBits / bits) return std::nullopt;
  BigRat r;
  mpz_pow_ui(r.get_num_mpz_t(), b.get_num_mpz_t(), m);
  mpz_pow_ui(r.get_den_mpz_t(), b.get_den_mpz_t(), m);
  r.canonicalize();
  if (e < 0) r = 1 / r;
  return r;
}

using ExactValue = std::optional<BigRat>;

thread_local ExactValueScope::State* current_scope = nullptr;

}  // namespace

struct ExactValueScope::State {
  const ExprPool* pool;
  NodeMemo<ExactValue> memo;
};

ExactValueScope::ExactValueScope(const ExprPool& pool) : outer_(current_scope) {
  // Only the innermost state is compared, so scopes of pools A, B, A make three states. A sharing
  // scope leaves current_scope alone, and its destructor then writes back the same pointer.
  if (outer_ != nullptr && outer_->pool == &pool) return;
  state_ = std::make_unique<State>(State{&pool, {}});
  current_scope = state_.get();
}

ExactValueScope::~ExactValueScope() { current_scope = outer_; }

std::optional<BigRat> exact_number_value(ExprId root, const ExprPool& pool) {
  // Each distinct node is valued once: a number built by substitution into a
  // shared chain is a DAG whose tree is exponentially larger.
  using Value = ExactValue;
  auto query = [&](ExprId id, auto recurse) -> Value {
    if (!pool.is_exact_number(id)) return std::nullopt;
    return std::visit(overloaded{
                          [](const node::Integer& i) -> Value { return BigRat(i.value); },
                          [](const node::Rational& q) -> Value { return q.value; },
                          [&](const node::Add& a) -> Value {
                            BigRat s = 0;
                            for (ExprId c : a.args) {
                              const Value v = recurse(c);
                              if (!v) return std::nullopt;
                              s += *v;
                              // Checked after each term, so a partial sum over the cap is refused
                              // even if later terms would cancel it. Leaves themselves are not
                              // checked.
                              if (!within_cap(s)) return std::nullopt;
                            }
                            return s;
                          },
                          [&](const node::Mul& m) -> Value {
                            BigRat p = 1;
                            for (ExprId c : m.args) {
                              const Value v = recurse(c);
                              if (!v) return std::nullopt;
                              p *= *v;
                              if (!within_cap(p)) return std::nullopt;
                            }
                            return p;
                          },
                          [&](const node::Pow& p) -> Value {
                            const Value b = recurse(p.base);
                            if (!b) return std::nullopt;
                            // The exponent is not valued: it must be an Integer node itself, so an
                            // exponent that is a sum of integers gives no value.
                            const auto* n = std::get_if<node::Integer>(&pool.get(p.exp));
                            if (n == nullptr) return std::nullopt;
                            return capped_power(*b, n->value);
                          },
                          [](const auto&) -> Value { return std::nullopt; },
                      },
                      pool.get(id));
  };
  ExactValueScope::State* scope = current_scope;
  if (scope == nullptr || scope->pool != &pool) return memoised_query<Value>(root, query);
  return memoised_query<Value>(scope->memo, root, query);
}

bool is_compound_exact_number(ExprId expr, const ExprPool& pool) {
  if (!pool.is_exact_number(expr)) return false;
  const NodeKind k = pool.kind(expr);
  return k != NodeKind::Integer && k != NodeKind::Rational;
}

std::optional<ExactPart> exact_part(std::span<const ExprId> args, bool is_add, const ExprPool& pool) {
  std::size_t count = 0, first = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!pool.is_exact_number(args[i])) continue;
    if (count++ == 0) first = i;
  }
  if (count < 2) return std::nullopt;
  BigRat acc = is_add ? 0 : 1;
  for (ExprId a : args) {
    if (!pool.is_exact_number(a)) continue;
    std::optional<BigRat> v = exact_number_value(a, pool);
    // One operand without a value drops the whole fold, and fold_values then takes every operand
    // through its child evaluator.
    if (!v) return std::nullopt;
    if (is_add) {
      acc += *v;
    } else {
      acc *= *v;
    }
    if (!within_cap(acc)) return std::nullopt;
  }
  // For the sum x, 1/3, y, 2/3 this is value 1 with first 1: fold_values adds 1 at index 1 and
  // skips index 3.
  return ExactPart{rational_to_f64(acc), first};
}

}  // namespace veltrane
