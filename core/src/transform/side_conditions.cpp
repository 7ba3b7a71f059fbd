// Side conditions of the transforms: the per-call recorder, the per-thread
// list, the proof that drops a condition the input already settles, and the
// recording operations.
//
// A proof looks only at the expression: its value when it is a number
// (an Integer, a Rational or a Float), whether it is evidently positive
// (positive numbers and π, their products and rational powers), and the
// facts the domains of its symbols give (a Positive symbol is positive and
// non-zero, a NonZero symbol non-zero). A non-zero requirement is split
// into the irreducible factors of the expression seen as a polynomial in
// its symbols, so that D·(ke − ka) ≠ 0 reads as D ≠ 0 and
// ke − ka ≠ 0.
#include "transform/side_conditions.hpp"

#include <algorithm>
#include <set>

#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/multipoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Requirements enter through the require functions, which may rewrite or split them first, then go
// to prove_side_condition, and what stays unproven is appended to the caller's recorder. The proof
// tries the sign of a literal, then evident positivity, then non-reality, then the facts drawn
// from symbol domains. It can re-enter itself through is_known_nonreal, which asks whether an
// imaginary part is non-zero. The thread's list is separate state: recording does not touch it, so
// a transform has to hand over its recorder's conditions itself.
thread_local std::vector<SideCondition> transform_side_condition_list;

// Facts are matched by expression id, so the product with −1 is simplified before it is compared
// or proven.
ExprId side_condition_negated(ExprId e, ExprPool& pool) {
  return simplify(pool.mul({pool.integer(-1), e}), pool).value;
}

// Positive implies non-zero but not the reverse, so a Positive fact serves both questions and a
// NonZero fact just one. The match is on the whole of e.
bool side_condition_facts_hold(const std::vector<SideCondition>& facts, ExprId e, bool want_positive) {
  return std::any_of(facts.begin(), facts.end(), [&](const SideCondition& f) {
    if (f.expr != e) return false;
    if (want_positive) return f.kind == SideCondition::Positive;
    return f.kind == SideCondition::Positive || f.kind == SideCondition::NonZero;
  });
}

// The factor candidates of a non-zero requirement on e.
std::vector<ExprId> side_condition_nonzero_candidates(ExprId e, ExprPool& pool) {
  std::set<ExprId> symbols;
  collect_symbols(pool, e, symbols);
  // Without symbols there is nothing to factor, and e goes to the proof as it stands.
  if (symbols.empty()) return {e};
  auto poly = MultiPoly::from_symbolic(e, std::vector<ExprId>(symbols.begin(), symbols.end()), pool);
  if (!poly.ok()) return {e};
  auto factors = multipoly_factor_list(*poly);
  if (!factors) return {e};
  std::vector<ExprId> out;
  for (const auto& [factor, multiplicity] : factors->second) {
    // Constant factors and multiplicities carry no condition of their own: 4·a²·b yields a and b,
    // since a² ≠ 0 exactly when a ≠ 0.
    if (factor.total_degree() == 0) continue;
    ExprId c = factor.to_expr(pool);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  // If no factor has positive degree, e itself is returned so that the requirement is not lost.
  if (out.empty()) return {e};
  return out;
}

}  // namespace

void SideConditionRecorder::append(const SideCondition& c) {
  if (std::find(list_.begin(), list_.end(), c) == list_.end()) list_.push_back(c);
}

void set_transform_side_conditions(std::vector<SideCondition> list) { transform_side_condition_list = std::move(list); }

std::vector<SideCondition> take_transform_side_conditions() {
  std::vector<SideCondition> out = std::move(transform_side_condition_list);
  // A moved-from vector has an unspecified content, so the clear is what guarantees that the next
  // reader starts from an empty list.
  transform_side_condition_list.clear();
  return out;
}

bool is_nonzero_rational(const ExprPool& pool, ExprId e) {
  std::optional<BigRat> v = node_rational_value(pool, e);
  return v && sgn(*v) != 0;
}

std::optional<int> literal_number_sign(const ExprPool& pool, ExprId e) {
  if (std::optional<BigRat> v = node_rational_value(pool, e)) return sgn(*v);
  // NaN is left out because mpfr_sgn returns 0 for it, which would read as a proven zero.
  if (const auto* f = std::get_if<node::Float>(&pool.get(e)); f != nullptr && !f->value.is_nan()) {
    return mpfr_sgn(f->value.inner());
  }
  return std::nullopt;
}

bool is_evidently_positive(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  // Apart from pi, a symbol is not evident here even when its domain is Positive;
  // prove_side_condition learns that from the domain facts.
  if (const auto* s = std::get_if<node::Symbol>(&n)) return s->name == "pi";
  if (std::optional<int> sign = literal_number_sign(pool, e)) return *sign > 0;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    return !m->args.empty() &&
           std::all_of(m->args.begin(), m->args.end(), [&](ExprId a) { return is_evidently_positive(pool, a); });
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // A positive base to a rational exponent stays positive, as in 2^(1/2); a symbolic exponent is
    // not accepted.
    return is_evidently_positive(pool, p->base) && node_rational_value(pool, p->exp).has_value();
  }
  return false;
}

// False means not shown to be real. Sums and products need real parts throughout, and a power
// needs an Integer exponent, because a real base can leave the reals otherwise, as (−1)^(1/2)
// does.
bool is_real_valued(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* s = std::get_if<node::Symbol>(&n)) return s->domain != Domain::Complex;
  if (std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n) ||
      std::holds_alternative<node::Float>(n)) {
    return true;
  }
  auto all_real = [&](const auto& args) {
    return std::all_of(args.begin(), args.end(), [&](ExprId a) { return is_real_valued(pool, a); });
  };
  if (const auto* a = std::get_if<node::Add>(&n)) return all_real(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) return all_real(m->args);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    return std::holds_alternative<node::Integer>(pool.get(p->exp)) && is_real_valued(pool, p->base);
  }
  return false;
}

bool proven_by_domain_facts(const std::vector<SideCondition>& facts, ExprId e, bool want_positive, ExprPool& pool) {
  // Positivity is not derived from parts here: without a fact on e itself the answer is false.
  if (want_positive) return side_condition_facts_hold(facts, e, true);
  if (side_condition_facts_hold(facts, e, false)) return true;
  if (side_condition_facts_hold(facts, side_condition_negated(e, pool), false)) return true;
  // Non-zero does pass through products and integer powers. For 3·x² with x NonZero, 3 passes as a
  // rational, x² leads to its base x, and the fact on x settles it.
  auto factor_nonzero = [&](ExprId f) {
    return is_nonzero_rational(pool, f) || proven_by_domain_facts(facts, f, false, pool);
  };
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (std::holds_alternative<node::Integer>(pool.get(p->exp))) return factor_nonzero(p->base);
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // Copied because the recursion creates nodes through side_condition_negated, so the loop does
    // not depend on m staying valid.
    const std::vector<ExprId> args = m->args;
    return std::all_of(args.begin(), args.end(), factor_nonzero);
  }
  return false;
}

bool prove_side_condition(const SideCondition& c, ExprPool& pool) {
  if (c.kind == SideCondition::InDomain) {
    // NonNegative is the one domain with a proof; membership in another is reported as unproven
    // and so gets recorded.
    if (c.domain != Domain::NonNegative) return false;
    if (std::optional<int> sign = literal_number_sign(pool, c.expr)) return *sign >= 0;
    if (const auto* s = std::get_if<node::Symbol>(&pool.get(c.expr))) {
      if (s->domain == Domain::Positive || s->domain == Domain::NonNegative) return true;
    }
    return side_condition_facts_hold(collect_domain_facts(pool, c.expr), c.expr, true);
  }
  const bool want_positive = c.kind == SideCondition::Positive;
  // A literal's sign is final in both directions: −2 fails Positive at once and passes NonZero.
  if (std::optional<int> sign = literal_number_sign(pool, c.expr)) return want_positive ? *sign > 0 : *sign != 0;
  if (is_evidently_positive(pool, c.expr)) return true;
  // A number proven off the real axis cannot be 0, which helps a NonZero requirement but says
  // nothing for Positive.
  if (!want_positive && is_known_nonreal(c.expr, pool)) return true;
  return proven_by_domain_facts(collect_domain_facts(pool, c.expr), c.expr, want_positive, pool);
}

void require_nonzero(SideConditionRecorder& rec, ExprId e, ExprPool& pool) {
  // Each factor is proven separately, so for a·b with a Positive just b ≠ 0 is recorded.
  for (ExprId c : side_condition_nonzero_candidates(e, pool)) {
    const SideCondition cond = SideCondition::non_zero(c);
    if (!prove_side_condition(cond, pool)) rec.append(cond);
  }
}

void require_positive(SideConditionRecorder& rec, ExprId e, ExprPool& pool) {
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e))) {
    if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp))) {
      // An even power of a real base is positive exactly when the base is non-zero, so (x − 1)⁴ >
      // 0 becomes x − 1 ≠ 0. The base must be real, since I² = −1. The size test comes first so
      // that get_si reads the true value.
      if (k->value.fits_slong_p() && k->value >= 2 && k->value.get_si() % 2 == 0 && is_real_valued(pool, p->base)) {
        require_nonzero(rec, p->base, pool);
        return;
      }
    }
  }
  const SideCondition cond = SideCondition::positive(e);
  if (!prove_side_condition(cond, pool)) rec.append(cond);
}

void require_side_condition(SideConditionRecorder& rec, const SideCondition& c, ExprPool& pool) {
  switch (c.kind) {
    case SideCondition::NonZero: require_nonzero(rec, c.expr, pool); return;
    case SideCondition::Positive: require_positive(rec, c.expr, pool); return;
    case SideCondition::InDomain:
      if (!prove_side_condition(c, pool)) rec.append(c);
      return;
  }
}

// False also covers zero and undecided signs. For −3 the negation is 3, which is proven positive.
bool is_known_negative(ExprId e, ExprPool& pool) {
  return prove_side_condition(SideCondition::positive(side_condition_negated(e, pool)), pool);
}

std::optional<ImaginaryUnitSplit> split_on_imaginary_unit(ExprId e, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    terms = a->args;
  } else {
    terms = {e};
  }
  // The terms of re, im·… by the power of I modulo 4: I⁰, I¹, I² = −1, I³ = −I.
  std::vector<ExprId> re, im;
  for (ExprId t : terms) {
    long k = 0;
    std::vector<ExprId> rest;
    for (ExprId f : mul_factors(pool, t)) {
      if (is_imaginary_unit(pool, f)) {
        ++k;
        continue;
      }
      if (const auto* p = std::get_if<node::Pow>(&pool.get(f)); p != nullptr && is_imaginary_unit(pool, p->base)) {
        const auto* n = std::get_if<node::Integer>(&pool.get(p->exp));
        if (n == nullptr || !n->value.fits_slong_p()) return std::nullopt;
        // Reducing before adding keeps k small however large the exponents are.
        k += n->value.get_si() % 4;
        continue;
      }
      if (!is_real_valued(pool, f)) return std::nullopt;
      rest.push_back(f);
    }
    // The remainder in C++ can be negative: I⁻¹ gives −1, shifted here to 3. In 3·a·I³ the 3 adds
    // the factor −1 and, being odd, sends −3·a to the imaginary part.
    k = ((k % 4) + 4) % 4;
    if (k >= 2) rest.push_back(pool.integer(-1));
    const ExprId part = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
    (k % 2 == 0 ? re : im).push_back(part);
  }
  if (im.empty()) return ImaginaryUnitSplit{e, pool.integer(0)};
  auto sum = [&](const std::vector<ExprId>& parts) {
    // An absent part is the integer 0, which is what lets callers test for a purely imaginary e by
    // comparing ids.
    if (parts.empty()) return pool.integer(0);
    return simplify(parts.size() == 1 ? parts[0] : pool.add(parts), pool).value;
  };
  return ImaginaryUnitSplit{sum(re), sum(im)};
}

bool is_known_nonreal(ExprId e, ExprPool& pool) {
  std::optional<ImaginaryUnitSplit> split = split_on_imaginary_unit(e, pool);
  return split && split->im != pool.integer(0) && prove_side_condition(SideCondition::non_zero(split->im), pool);
}

bool is_known_not_positive_real(ExprId e, ExprPool& pool) {
  std::optional<ImaginaryUnitSplit> split = split_on_imaginary_unit(e, pool);
  if (!split || split->im == pool.integer(0)) return false;
  // With a zero real part nothing about im need be proven: I·w is either non-real or 0, even for
  // an unconstrained real w.
  return split->re == pool.integer(0) || prove_side_condition(SideCondition::non_zero(split->im), pool);
}

}  // namespace veltrane
