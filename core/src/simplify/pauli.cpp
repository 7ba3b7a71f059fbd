// The product table of the Pauli matrices σx, σy, σz, written as the
// non-commutative symbols "sx", "sy", "sz": σa·σa = 1 and σa·σb = i·σc for
// (a, b, c) a cyclic order of (x, y, z), −i·σc against it. The imaginary
// factor is the commutative symbol "ImagUnit", a symbol of its own rather
// than the kernel's I, so that constant folding leaves it alone.
//
// Only a product of exactly two non-commutative symbols is looked at; the
// rule is asked about every node, so it declines after reading the node's
// kind and argument count, and interns its own symbols only after that.

#include <string_view>

#include "simplify/rule_helpers.hpp"

namespace veltrane {
namespace {

// 0, 1, 2 for "sx", "sy", "sz" as a non-commutative symbol; -1 otherwise.
int pauli_index(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  if (s == nullptr || s->commutative) return -1;
  if (s->name == "sx") return 0;
  if (s->name == "sy") return 1;
  if (s->name == "sz") return 2;
  return -1;
}

// The two factors of a product of exactly two non-commutative symbols.
std::optional<std::pair<ExprId, ExprId>> two_noncommuting_symbols(const ExprPool& pool, ExprId expr) {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  for (ExprId f : m->args) {
    const auto* s = std::get_if<node::Symbol>(&pool.get(f));
    if (s == nullptr || s->commutative) return std::nullopt;
  }
  return std::pair{m->args[0], m->args[1]};
}

}  // namespace

namespace rule {

std::optional<Rewrite> pauli_algebra::apply(ExprId expr, ExprPool& pool) const {
  auto factors = two_noncommuting_symbols(pool, expr);
  if (!factors) return std::nullopt;
  const ExprId imag = pool.symbol("ImagUnit", Domain::Complex);
  const ExprId minus_one = pool.integer(-1);
  const ExprId sigma[3] = {pool.intern(node::Symbol{"sx", Domain::Complex, false}),
                           pool.intern(node::Symbol{"sy", Domain::Complex, false}),
                           pool.intern(node::Symbol{"sz", Domain::Complex, false})};
  const int i = pauli_index(pool, factors->first);
  const int j = pauli_index(pool, factors->second);
  if (i < 0 || j < 0) return std::nullopt;

  ExprId result;
  if (i == j) {
    result = pool.one();
  } else {
    const ExprId third = sigma[3 - i - j];
    const bool cyclic = (j - i + 3) % 3 == 1;  // (x, y), (y, z), (z, x)
    result = cyclic ? pool.mul({imag, third}) : pool.mul({minus_one, imag, third});
  }
  if (result == expr) return std::nullopt;
  return single_step_rewrite(name(), expr, result);
}

}  // namespace rule
}  // namespace veltrane
