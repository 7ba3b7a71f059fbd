// product_definite and product_indefinite: read, clear, factor, assemble.
#include "sum/product.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "kernel/occurs.hpp"
#include "poly/squarefree_part.hpp"
#include "sum/product_term.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

DerivationLog one_step(const char* rule, ExprId term, ExprId value, std::vector<SideCondition> conditions = {}) {
  DerivationLog log{value, {}};
  log.push(DerivationStep{rule, term, value, std::move(conditions)});
  return log;
}

// Numeric ranges of at most this many factors are multiplied out exactly,
// as long as the estimated size of the product stays below kMultiplyOutBits.
constexpr std::int64_t kMultiplyOutFactors = 4096;
constexpr std::uint64_t kMultiplyOutBits = std::uint64_t{1} << 26;
constexpr std::uint64_t kMultiplyOutGcdBits = std::uint64_t{1} << 20;
// FLINT's factorisation cannot be interrupted, and its cost grows with the
// degree of the squarefree part: past kFactorDegree that part is formed
// first (one gcd with the derivative) and must stay within kFactorDegree.
constexpr std::int64_t kFactorDegree = 1024;

struct Cleared {
  ClearedPoly num;
  ClearedPoly den;
  BigRat c;  // L_D / L_N
};

Result<Cleared, ProductError> clear_both(const RatUniFrac& q, ExprId k) {
  Result<ClearedPoly, ProductError> num = product_clear_denominators(q.num, k);
  if (!num.ok()) return err(std::move(num.error()));
  Result<ClearedPoly, ProductError> den = product_clear_denominators(q.den, k);
  if (!den.ok()) return err(std::move(den.error()));
  BigRat c(den->multiplier, num->multiplier);
  c.canonicalize();
  return Cleared{std::move(num.value()), std::move(den.value()), std::move(c)};
}

Result<UniPolyFactorization, ProductError> factor_bounded(const UniPoly& p) {
  const std::int64_t degree = p.degree();
  if (degree > kFactorDegree) {
    Result<UniPoly, BudgetExceeded> squarefree = squarefree_part(p);
    if (!squarefree.ok()) return err(product_budget_stop(squarefree.error()));
    const std::int64_t part = squarefree.value().degree();
    if (part > kFactorDegree) {
      return err(ProductError{ProductError::Kind::UnsupportedShape,
                              "the term has " + std::to_string(part) + " distinct roots in k (degree " +
                                  std::to_string(degree) + "), more than the " + std::to_string(kFactorDegree) +
                                  " that are factored"});
    }
  }
  if (std::optional<BudgetExceeded> stop = poll_budget()) return err(product_budget_stop(*stop));
  Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p);
  if (!f.ok()) return err(ProductError{ProductError::Kind::FactorisationFailed, {}});
  return std::move(f.value());
}

struct Factored {
  UniPolyFactorization num;
  UniPolyFactorization den;
};

Result<Factored, ProductError> factor_both(const Cleared& c) {
  Result<UniPolyFactorization, ProductError> fnum = factor_bounded(c.num.poly);
  if (!fnum.ok()) return err(std::move(fnum.error()));
  Result<UniPolyFactorization, ProductError> fden = factor_bounded(c.den.poly);
  if (!fden.ok()) return err(std::move(fden.error()));
  return Factored{std::move(fnum.value()), std::move(fden.value())};
}

// An integer polynomial by its non-zero terms, highest degree first.
struct SparseTerms {
  std::vector<std::pair<std::uint64_t, BigInt>> terms;
  std::uint64_t coeff_bits = 0;
};

SparseTerms sparse_terms(const UniPoly& p) {
  SparseTerms out;
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p.poly);
  for (std::size_t i = c.size(); i-- > 0;) {
    if (c[i] == 0) continue;
    out.coeff_bits = std::max<std::uint64_t>(out.coeff_bits, mpz_sizeinbase(c[i].get_mpz_t(), 2));
    out.terms.emplace_back(i, c[i]);
  }
  return out;
}

// p(v) by Horner's rule over the non-zero terms, the gaps bridged by powers.
BigInt sparse_eval(const SparseTerms& p, const BigInt& v) {
  BigInt acc = 0;
  BigInt power;
  std::uint64_t prev = p.terms.empty() ? 0 : p.terms.front().first;
  for (const auto& [i, c] : p.terms) {
    mpz_pow_ui(power.get_mpz_t(), v.get_mpz_t(), prev - i);
    acc = acc * power + c;
    prev = i;
  }
  mpz_pow_ui(power.get_mpz_t(), v.get_mpz_t(), prev);
  return acc * power;
}

ProductError undefined_at(const BigInt& v) {
  return ProductError{ProductError::Kind::BoundSubstitution,
                      "the term is undefined at k = " + v.get_str() + ", which lies inside the product range"};
}

// An upper bound on the bits of ∏_{v=lo}^{hi} p(v).
std::uint64_t product_bits(const SparseTerms& p, std::int64_t lo, std::int64_t hi) {
  if (p.terms.empty()) return 0;
  const std::uint64_t degree = p.terms.front().first;
  const std::uint64_t per = p.coeff_bits + 64;  // the coefficients and the number of terms
  std::uint64_t total = 0;
  for (std::int64_t v = lo; v <= hi; ++v) {
    const std::uint64_t m = v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    const auto vbits = static_cast<std::uint64_t>(64 - __builtin_clzll(m | 1));
    std::uint64_t bits = 0;
    if (__builtin_mul_overflow(degree, vbits, &bits) || __builtin_add_overflow(bits, per, &bits) ||
        __builtin_add_overflow(total, bits, &total)) {
      return UINT64_MAX;
    }
  }
  return total;
}

using ProductOutcome = Result<DerivationLog, ProductError>;

// ∏_{v=lo}^{hi} q(v) for q = c·A/B with the cleared A and B, factor by
// factor; none when the range or the product is too large for that. The
// smallest v with B(v) = 0 is the refusal; otherwise a factor A(v) = 0 makes
// the product 0.
std::optional<ProductOutcome> multiplied_out(ExprId term, const Cleared& c, std::int64_t lo, std::int64_t hi,
                                             ExprPool& pool) {
  std::int64_t width = 0;
  if (__builtin_sub_overflow(hi, lo, &width) || width >= kMultiplyOutFactors) return std::nullopt;
  const SparseTerms a = sparse_terms(c.num.poly);
  const SparseTerms b = sparse_terms(c.den.poly);
  const std::uint64_t a_bits = product_bits(a, lo, hi);
  const std::uint64_t b_bits = product_bits(b, lo, hi);
  // The lowest terms of the result cost a gcd of the two products.
  if (a_bits > kMultiplyOutBits || b_bits > kMultiplyOutBits || std::min(a_bits, b_bits) > kMultiplyOutGcdBits) {
    return std::nullopt;
  }
  BigInt num = 1;
  BigInt den = 1;
  bool zero = false;
  for (std::int64_t v = lo; v <= hi; ++v) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return ProductOutcome(err(product_budget_stop(*stop)));
    const BigInt x(static_cast<long>(v));
    const BigInt bv = sparse_eval(b, x);
    if (bv == 0) return ProductOutcome(err(undefined_at(x)));
    if (zero) continue;
    const BigInt av = sparse_eval(a, x);
    if (av == 0) {
      zero = true;
      continue;
    }
    num *= av;
    den *= bv;
  }
  if (zero) return ProductOutcome(one_step("product_definite_zero", term, simplify_value(pool.integer(0), pool)));
  BigInt cn, cd;
  const auto count = static_cast<unsigned long>(width) + 1;
  mpz_pow_ui(cn.get_mpz_t(), c.c.get_num_mpz_t(), count);
  mpz_pow_ui(cd.get_mpz_t(), c.c.get_den_mpz_t(), count);
  BigRat value(num * cn, den * cd);
  value.canonicalize();
  return ProductOutcome(one_step("product_definite", term, simplify_value(rational_to_expr(pool, value), pool)));
}

std::optional<BigInt> integer_value(const ExprPool& pool, ExprId e) {
  if (const auto* i = std::get_if<node::Integer>(&pool.get(e))) return i->value;
  return std::nullopt;
}

// Which linear factors with an integer root ρ the closed form writes in the
// sign-split form, and the conditions on the bounds under which it holds.
// At a range that holds ρ a numerator factor makes the product 0 and a
// denominator factor leaves it undefined. The forward form Γ(hi + 1 − ρ)/
// Γ(lo − ρ) has no gamma at a pole exactly for the ranges with lo > ρ, the
// sign-split form exactly for those with hi < ρ; only the forward ranges
// hi ≥ lo − 1 count. A gamma at a pole has no value, also as a reciprocal
// gamma, so a range that holds a zero has no form of this kind. So:
// - a pole that the range can hold for some bounds is refused, as a sum
//   over such a pole is: with one numeric bound whenever the other bound
//   reaches ρ, with bounds affine in one symbol n for the n found exactly,
//   and with other bounds whenever ρ exists; a pole that the range steps
//   over as n changes is refused too, no one form holding on both sides;
// - a zero takes the form that holds for the most ranges (the sign-split
//   one where no range lies above ρ) and, where some range holds ρ or lies
//   on the other side, the condition lo − ρ > 0 or ρ − hi > 0 that is true
//   exactly where that form holds; where that is a bounded run of n and
//   the range holds a zero for an unbounded one, the answer is 0 under the
//   conditions lo ≤ ρ ≤ hi instead.
struct RootForms {
  std::set<BigInt> sign_split;
  std::vector<SideCondition> conditions;
  // The product is 0 under the conditions (a range that holds a zero).
  bool zero = false;
};

ProductError undefined_for_bounds(const BigInt& root, const std::string& where) {
  return ProductError{ProductError::Kind::BoundSubstitution, "the term is undefined at k = " + root.get_str() + where};
}

// A condition lo − ρ > 0 or ρ − hi > 0 (or one of lo ≤ ρ ≤ hi) that the
// bounds make a number needs no statement: a positive integer holds, and a
// non-integer one means the range steps past the integer ρ, so neither form
// has a gamma at a pole (∏ k over k = −1/2..7/2 holds as written).
bool condition_is_moot(const ExprPool& pool, ExprId v) {
  if (const auto* i = std::get_if<node::Integer>(&pool.get(v))) return i->value > 0;
  return std::holds_alternative<node::Rational>(pool.get(v));
}

Result<RootForms, ProductError> root_forms(ExprPool& pool, const Factored& f, ExprId lo, ExprId hi, ExprId k) {
  RootForms out;
  const std::optional<BigInt> lo_v = integer_value(pool, lo);
  const std::optional<BigInt> hi_v = integer_value(pool, hi);
  std::optional<AffineBounds> affine;
  if (!lo_v || !hi_v) affine = affine_bounds(pool, lo, hi, k);
  const std::string n = affine ? display_plain(pool, affine->n) : std::string();
  // The forward ranges, and among them those with hi < ρ (all below the
  // root) and with lo > ρ (all above it).
  IntegerRun forward;
  if (affine) forward.keep_at_most(affine->a_lo - affine->a_hi, affine->b_hi - affine->b_lo + 1);
  const auto below = [&](const BigInt& root) {
    IntegerRun run = forward;
    run.keep_at_most(affine->a_hi, root - 1 - affine->b_hi);
    return !run.empty;
  };
  const auto above = [&](const BigInt& root) {
    IntegerRun run = forward;
    run.keep_at_most(-affine->a_lo, affine->b_lo - root - 1);
    return !run.empty;
  };
  for (const BigInt& root : integer_roots(f.den)) {
    if (lo_v && hi_v) {
      if (*lo_v <= root) out.sign_split.insert(root);  // the range lies below the root
    } else if (lo_v) {
      if (*lo_v <= root) {
        return err(undefined_for_bounds(root,
                                        ", which lies inside the product range whenever the upper bound is at "
                                        "least " +
                                            root.get_str()));
      }
    } else if (hi_v) {
      if (*hi_v >= root) {
        return err(undefined_for_bounds(root,
                                        ", which lies inside the product range whenever the lower bound is at "
                                        "most " +
                                            root.get_str()));
      }
      out.sign_split.insert(root);
    } else if (affine) {
      const IntegerRun inside = bounds_holding(*affine, root);
      if (!inside.empty) {
        return err(undefined_for_bounds(root, ", which lies inside the product range" + run_text(inside, n)));
      }
      if (below(root) && above(root)) {
        return err(undefined_for_bounds(root, ", and the product range lies below it for some values of " + n +
                                                  " and above it for others, so no one closed form holds for all"));
      }
      if (below(root)) out.sign_split.insert(root);
    } else {
      return err(undefined_for_bounds(root,
                                      ", and whether it lies inside the product range depends on bounds that "
                                      "are not affine in one symbol, so the product is refused rather than "
                                      "given for bounds where it has no value"));
    }
  }
  // A zero ρ of the numerator: the forward form holds its gammas away from
  // the poles exactly where lo − ρ > 0, the sign-split one exactly where
  // ρ − hi > 0 (for forward ranges); a range that holds ρ makes one of them
  // a reciprocal gamma at a pole, which has no value, so that n is left out
  // by the condition. Of the forward zeros the largest needs the strongest
  // condition, of the sign-split ones the smallest.
  const auto forward_at_pole = [&](const BigInt& root) {
    if (lo_v) return false;
    if (!affine) return true;
    IntegerRun run = forward;
    run.keep_at_most(affine->a_lo, root - affine->b_lo);
    return !run.empty;
  };
  const auto sign_split_at_pole = [&](const BigInt& root) {
    if (hi_v) return false;
    if (!affine) return true;
    IntegerRun run = forward;
    run.keep_at_most(-affine->a_hi, affine->b_hi - root);
    return !run.empty;
  };
  std::optional<BigInt> forward_reach;
  std::optional<BigInt> split_reach;
  for (const BigInt& root : integer_roots(f.num)) {
    bool split = false;
    if (lo_v) {
      split = *lo_v <= root;
    } else if (hi_v) {
      split = *hi_v < root;
    } else if (affine) {
      split = below(root) && !above(root);
    }
    if (split) {
      out.sign_split.insert(root);
      if (sign_split_at_pole(root) && !split_reach) split_reach = root;
    } else if (forward_at_pole(root)) {
      forward_reach = root;
    }
  }
  // Where the form holds for a bounded run of n only and the range holds a
  // zero ρ for an unbounded one, the product is 0 there: lo ≤ ρ ≤ hi.
  if (affine && (forward_reach || split_reach)) {
    IntegerRun form = forward;
    if (forward_reach) form.keep_at_most(-affine->a_lo, affine->b_lo - *forward_reach - 1);
    if (split_reach) form.keep_at_most(affine->a_hi, *split_reach - 1 - affine->b_hi);
    if (form.empty || (form.lo && form.hi)) {
      // Of the zeros held for an unbounded run of n, the one held for the
      // most: the lowest start of a run up, the highest end of a run down.
      std::optional<BigInt> best;
      IntegerRun best_run;
      for (const BigInt& root : integer_roots(f.num)) {
        IntegerRun holding = forward;
        holding.keep_at_most(affine->a_lo, root - affine->b_lo);
        holding.keep_at_most(-affine->a_hi, affine->b_hi - root);
        if (holding.empty || (holding.lo && holding.hi)) continue;
        const bool wider = !best || (!holding.lo && !holding.hi) ||
                           (holding.lo && best_run.lo && !best_run.hi && *holding.lo < *best_run.lo) ||
                           (holding.hi && best_run.hi && !best_run.lo && *holding.hi > *best_run.hi);
        if (wider && (!best || best_run.lo || best_run.hi)) {
          best = root;
          best_run = holding;
        }
      }
      if (best) {
        out.zero = true;
        for (ExprId c : {pool.add({pool.intern(node::Integer{BigInt(*best + 1)}), pool.mul({pool.integer(-1), lo})}),
                         pool.add({hi, pool.intern(node::Integer{BigInt(1 - *best)})})}) {
          const ExprId v = simplify_value(c, pool);
          const bool repeated = !out.conditions.empty() && out.conditions.back().expr == v;
          if (!condition_is_moot(pool, v) && !repeated) out.conditions.push_back(SideCondition::positive(v));
        }
        return out;
      }
    }
  }
  if (forward_reach) {
    const ExprId past = simplify_value(pool.add({lo, pool.intern(node::Integer{BigInt(-*forward_reach)})}), pool);
    if (!condition_is_moot(pool, past)) out.conditions.push_back(SideCondition::positive(past));
  }
  if (split_reach) {
    const ExprId before =
        simplify_value(pool.add({pool.intern(node::Integer{*split_reach}), pool.mul({pool.integer(-1), hi})}), pool);
    if (!condition_is_moot(pool, before)) out.conditions.push_back(SideCondition::positive(before));
  }
  return out;
}

ExprId assemble(ExprPool& pool, const BigRat& c, ExprId count, ExprId fnum, ExprId fden) {
  std::vector<ExprId> parts;
  if (c != 1) parts.push_back(pool.pow(rational_to_expr(pool, c), count));
  parts.push_back(fnum);
  parts.push_back(pool.pow(fden, pool.integer(-1)));
  return simplify_value(pool.mul(std::move(parts)), pool);
}

}  // namespace

Result<DerivationLog, ProductError> product_definite(ExprId term, ExprId k, ExprId lo_given, ExprId hi_given,
                                                     ExprPool& pool) {
  Result<RatUniFrac, ProductError> q = term_to_rational_in_k(pool, term, k);
  if (!q.ok()) return err(std::move(q.error()));
  const ExprId inf = pool.pos_infinity();
  // The bounds are read by their values (−1·3 is the integer −3) before the
  // empty range, the zeros and the poles are looked for.
  const ExprId lo = simplify_value(lo_given, pool);
  const ExprId hi = simplify_value(hi_given, pool);
  if (occurs_in(pool, lo_given, inf) || occurs_in(pool, hi_given, inf) || occurs_in(pool, lo, inf) ||
      occurs_in(pool, hi, inf)) {
    return err(ProductError{ProductError::Kind::UnsupportedShape, "the product range must be finite"});
  }
  const std::optional<std::int64_t> a = integer_node_i64(pool, lo);
  const std::optional<std::int64_t> b = integer_node_i64(pool, hi);
  // Integer bounds are a numeric range also past 64 bits: empty when hi < lo,
  // its zeros and poles decided from the integer roots.
  const std::optional<BigInt> lo_v = integer_value(pool, lo);
  const std::optional<BigInt> hi_v = integer_value(pool, hi);
  if (lo_v && hi_v && *hi_v < *lo_v) {
    return one_step("product_definite_empty", term, simplify_value(pool.integer(1), pool));
  }
  const ExprId zero = simplify_value(pool.integer(0), pool);
  if (q->num.is_zero()) {
    // Every factor is 0, but a range without factors is the empty product
    // 1: the value 0 holds where the range holds a factor, hi − lo + 1 > 0,
    // stated unless the bounds fix that count. A fixed count of 0 is the
    // empty product (the value 1 of every term over such bounds); a range
    // running backwards by a fixed count is 1 over a product of zeros, which
    // has no value.
    const ExprId count = simplify_value(pool.add({hi, pool.mul({lo, pool.integer(-1)}), pool.integer(1)}), pool);
    const std::optional<BigInt> c = integer_value(pool, count);
    if (c && *c == 0) return one_step("product_definite", term, simplify_value(pool.integer(1), pool));
    if (c && *c < 0) {
      return err(ProductError{ProductError::Kind::BoundSubstitution,
                              "the term is 0 at every k and the product range runs backwards, so the product is "
                              "1 divided by a product of zeros and has no value"});
    }
    std::vector<SideCondition> conditions;
    if (!c) conditions.push_back(SideCondition::positive(count));
    return one_step("product_definite_zero", term, zero, std::move(conditions));
  }
  Result<Cleared, ProductError> cleared = clear_both(q.value(), k);
  if (!cleared.ok()) return err(std::move(cleared.error()));
  if (a && b) {
    if (std::optional<ProductOutcome> r = multiplied_out(term, cleared.value(), *a, *b, pool)) {
      return std::move(*r);
    }
  }
  Result<Factored, ProductError> f = factor_both(cleared.value());
  if (!f.ok()) return err(std::move(f.error()));
  if (lo_v && hi_v) {
    const auto inside = [&](const BigInt& r) { return *lo_v <= r && r <= *hi_v; };
    for (const BigInt& r : integer_roots(f->den)) {
      if (inside(r)) return err(undefined_at(r));
    }
    for (const BigInt& r : integer_roots(f->num)) {
      if (inside(r)) return one_step("product_definite_zero", term, zero);
    }
  }
  Result<RootForms, ProductError> forms = root_forms(pool, f.value(), lo, hi, k);
  if (!forms.ok()) return err(std::move(forms.error()));
  const ExprId n = simplify_value(pool.add({hi, pool.mul({lo, pool.integer(-1)}), pool.integer(1)}), pool);
  if (forms->zero) return one_step("product_definite_zero", term, zero, std::move(forms->conditions));
  Result<ExprId, ProductError> fnum = product_factor_definite(pool, f->num, lo, hi, n, forms->sign_split);
  if (!fnum.ok()) return err(std::move(fnum.error()));
  Result<ExprId, ProductError> fden = product_factor_definite(pool, f->den, lo, hi, n, forms->sign_split);
  if (!fden.ok()) return err(std::move(fden.error()));
  const ExprId value = product_drop_unit_factors(assemble(pool, cleared->c, n, fnum.value(), fden.value()), pool);
  return one_step("product_definite", term, value, std::move(forms->conditions));
}

Result<DerivationLog, ProductError> product_indefinite(ExprId term, ExprId k, ExprPool& pool) {
  Result<RatUniFrac, ProductError> q = term_to_rational_in_k(pool, term, k);
  if (!q.ok()) return err(std::move(q.error()));
  if (q->num.is_zero()) {
    return err(ProductError{ProductError::Kind::UnsupportedShape, "indefinite product of zero unsupported"});
  }
  Result<Cleared, ProductError> cleared = clear_both(q.value(), k);
  if (!cleared.ok()) return err(std::move(cleared.error()));
  Result<Factored, ProductError> f = factor_both(cleared.value());
  if (!f.ok()) return err(std::move(f.error()));
  Result<ExprId, ProductError> gnum = product_factor_indefinite(pool, f->num, k);
  if (!gnum.ok()) return err(std::move(gnum.error()));
  Result<ExprId, ProductError> gden = product_factor_indefinite(pool, f->den, k);
  if (!gden.ok()) return err(std::move(gden.error()));
  return one_step("product_indefinite", term, assemble(pool, cleared->c, k, gnum.value(), gden.value()));
}

ExprId product_drop_unit_factors(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* b = std::get_if<node::Integer>(&pool.get(p->base));
    return b != nullptr && b->value == 1 ? pool.integer(1) : e;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    const ExprId one = pool.integer(1);
    std::vector<ExprId> kept;
    for (ExprId f : args) {
      const ExprId t = product_drop_unit_factors(f, pool);
      if (t != one) kept.push_back(t);
    }
    if (kept.empty()) return one;
    if (kept.size() == 1) return kept[0];
    return pool.mul(std::move(kept));
  }
  return e;
}

}  // namespace veltrane
