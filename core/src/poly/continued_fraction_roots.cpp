// Isolation of the positive real roots of a squarefree integer polynomial by
// the continued-fraction method.
//
// Each work item is a polynomial g together with a Möbius map
// M(x) = (a·x + b)/(c·x + d), a, b, c, d ≥ 0 and d ≥ 1, such that the roots of
// g in (0, ∞) are the images under M⁻¹ of the roots of f in the interval
// between M(0) = b/d and M(∞) = a/c. Descartes' rule of signs bounds the
// number of positive roots of g by its sign variations V(g): V = 0 drops
// the item, V = 1 with c ≠ 0 yields an isolating interval. Otherwise the
// search moves the map towards the roots by an integer lower bound ℓ of the
// positive roots of g (g ← g(x + ℓ)), or splits (0, ∞) at 1 into
// g(x + 1) and (x + 1)^n·g(1/(x + 1)). Exact roots at M(0) and M(1) are
// reported as points and divided out.
//
// The lower bound comes from evaluating g at 2, 4, 8, … up to 2^19 and a
// binary search between the last two points; with more than two sign
// variations the candidate is confirmed by Descartes' rule on (0, ℓ). When
// every one of those points keeps the sign of g(0), the roots lie far out,
// and the bound is taken from the coefficients instead (Kioustelidis' bound
// of the reversed polynomial), so that a far root is reached in a few
// shifts rather than in a long walk of unit steps.
//
// Every work item polls the budget, and the Taylor shifts and evaluations
// of long polynomials are weighed against it first (ShiftPacer); after
// kRealRootTaskLimit items the search stops with TaskLimit, never with a
// partial list.

#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "poly/real_root_arith.hpp"
#include "poly/real_roots.hpp"

namespace veltrane::real_root_arith {
namespace {

struct CfTask {
  FlintPoly poly;
  Fmpz a, b, c, d;
  bool root_removed = false;
};

int cf_sign_at_u64(const fmpz_poly_struct* f, std::uint64_t v) {
  Fmpz x;
  fmpz_set_ui(x.get(), v);
  return sign_at_integer(f, x.get());
}

// (x + 1)^(n−1)·f(ℓ/(x + 1)) has no sign variation: by Descartes' rule f has
// no root in (0, ℓ). False when the pacer refused the shift.
bool cf_no_roots_below(const fmpz_poly_struct* f, std::uint64_t ell, ShiftPacer& pacer) {
  FlintPoly g;
  fmpz_poly_set(g.get(), f);
  if (ell != 1) {
    Fmpz power;
    fmpz_one(power.get());
    for (slong i = 1; i < g.get()->length; ++i) {
      fmpz_mul_ui(power.get(), power.get(), ell);
      fmpz_mul(g.get()->coeffs + i, g.get()->coeffs + i, power.get());
    }
  }
  return pacer.reverse_and_shift_one(g.get()) && !has_sign_variation(g.get());
}

// ceil(a / j) for j > 0.
std::int64_t cf_ceil_div(std::int64_t a, std::int64_t j) { return a >= 0 ? (a + j - 1) / j : -((-a) / j); }

// A power of two 2^k ≥ 1 with no root of f in (0, 2^k], from the
// coefficients: every positive root y of the reversed polynomial satisfies
// y < 2·max |f_j / f_0|^(1/j) over the j whose coefficient differs in sign
// from f_0 (Kioustelidis), and |f_j / f_0| < 2^(bits(f_j) − bits(f_0) + 1).
std::optional<Fmpz> cf_coefficient_bound(const fmpz_poly_struct* f) {
  const int t = fmpz_sgn(f->coeffs);
  const auto b0 = static_cast<std::int64_t>(fmpz_bits(f->coeffs));
  std::optional<std::int64_t> worst;
  for (slong j = 1; j < f->length; ++j) {
    const int s = fmpz_sgn(f->coeffs + j);
    if (s == 0 || s == t) continue;
    const auto bj = static_cast<std::int64_t>(fmpz_bits(f->coeffs + j));
    const std::int64_t e = cf_ceil_div(bj - b0 + 1, j);
    if (!worst || e > *worst) worst = e;
  }
  if (!worst) return std::nullopt;  // no positive root at all; the caller's V says otherwise
  const std::int64_t k = -1 - *worst;
  if (k < 0) return std::nullopt;
  Fmpz ell;
  fmpz_one(ell.get());
  fmpz_mul_2exp(ell.get(), ell.get(), static_cast<flint_bitcnt_t>(k));
  return ell;
}

// A positive integer ℓ with no root of f in (0, ℓ), or nothing. t is the
// sign of f(0), s1 that of f(1) (both non-zero), v = V(f). Every evaluation
// of a long f is a long call: the pacer is polled before each (nothing when
// it stopped).
std::optional<Fmpz> cf_lower_bound(const fmpz_poly_struct* f, int t, int s1, std::uint64_t v, ShiftPacer& pacer) {
  if (s1 != t) return std::nullopt;  // a root in (0, 1)
  std::uint64_t l = 1;
  std::uint64_t h = 0;
  for (std::uint64_t x = 2;; x *= 2) {
    if (pacer.poll()) return std::nullopt;
    if (cf_sign_at_u64(f, x) != t) {
      h = x;
      break;
    }
    l = x;
    if (x > 500'000) break;
  }
  if (h == 0) return cf_coefficient_bound(f);
  while (h - l > 1) {
    const std::uint64_t mid = l + (h - l) / 2;
    if (pacer.poll()) return std::nullopt;
    if (cf_sign_at_u64(f, mid) == t) {
      l = mid;
    } else {
      h = mid;
    }
  }
  std::uint64_t ell = l;
  if (v > 2) {
    while (ell > 0 && !cf_no_roots_below(f, ell, pacer)) {
      if (pacer.stopped()) return std::nullopt;
      ell /= 2;
    }
    if (ell == 0) return std::nullopt;
  }
  Fmpz out;
  fmpz_set_ui(out.get(), ell);
  return out;
}

// a'/c' for a point M(∞) with c' ≠ 0, or b'/d'.
Fmpq cf_point(const Fmpz& num, const Fmpz& den) { return Fmpq::frac(num.get(), den.get()); }

}  // namespace

Result<std::vector<ExactInterval>, RealRootError> isolate_positive_roots(const fmpz_poly_struct* f,
                                                                         std::uint64_t task_limit) {
  std::vector<ExactInterval> out;
  if (f->length == 0) return out;
  std::vector<CfTask> stack;
  {
    CfTask first;
    fmpz_poly_set(first.poly.get(), f);
    fmpz_one(first.a.get());
    fmpz_one(first.d.get());
    stack.push_back(std::move(first));
  }
  std::uint64_t processed = 0;
  ShiftPacer pacer;
  auto stopped = [&] { return err(RealRootError{RealRootError::Kind::Budget, {}, *pacer.stop()}); };
  Fmpz num;
  Fmpz den;
  while (!stack.empty()) {
    if (processed >= task_limit) return err(RealRootError{RealRootError::Kind::TaskLimit, {}});
    CfTask task = std::move(stack.back());
    stack.pop_back();
    ++processed;
    if (std::optional<BudgetExceeded> stop = check_budget()) {
      return err(RealRootError{RealRootError::Kind::Budget, {}, *stop});
    }
    fmpz_poly_struct* g = task.poly.get();
    if (g->length == 0) continue;

    // M(0) = b/d is a root.
    if (fmpz_is_zero(g->coeffs)) {
      Fmpq p = cf_point(task.b, task.d);
      out.push_back({p, p});
      fmpz_poly_shift_right(g, g, 1);
      if (g->length != 0) {
        task.root_removed = true;
        stack.push_back(std::move(task));
      }
      continue;
    }

    // M(1) = (a + b)/(c + d) is a root.
    Fmpz s1;
    _fmpz_vec_sum(s1.get(), g->coeffs, g->length);
    if (fmpz_is_zero(s1.get())) {
      fmpz_add(num.get(), task.a.get(), task.b.get());
      fmpz_add(den.get(), task.c.get(), task.d.get());
      Fmpq p = Fmpq::frac(num.get(), den.get());
      out.push_back({p, p});
      divide_by_x_minus_one(g);
      if (g->length != 0) {
        task.root_removed = true;
        stack.push_back(std::move(task));
      }
      continue;
    }

    const std::uint64_t v = sign_variations(g);
    if (v == 0) continue;
    if (v == 1 && !task.root_removed && !fmpz_is_zero(task.c.get())) {
      Fmpq left = cf_point(task.b, task.d);
      Fmpq right = cf_point(task.a, task.c);
      if (fmpq_cmp(left.get(), right.get()) > 0) std::swap(left, right);
      out.push_back({std::move(left), std::move(right)});
      continue;
    }
    task.root_removed = false;

    std::optional<Fmpz> ell = cf_lower_bound(g, fmpz_sgn(g->coeffs), fmpz_sgn(s1.get()), v, pacer);
    if (pacer.stopped()) return stopped();
    if (ell) {
      if (!pacer.shift(g, ell->get())) return stopped();
      fmpz_addmul(task.b.get(), task.a.get(), ell->get());
      fmpz_addmul(task.d.get(), task.c.get(), ell->get());
      make_primitive(g);
      stack.push_back(std::move(task));
      continue;
    }

    // Split at 1: M((1, ∞)) first on the stack, M((0, 1)) on top.
    CfTask right;
    fmpz_poly_set(right.poly.get(), g);
    if (!pacer.shift_one(right.poly.get())) return stopped();
    make_primitive(right.poly.get());
    fmpz_set(right.a.get(), task.a.get());
    fmpz_add(right.b.get(), task.a.get(), task.b.get());
    fmpz_set(right.c.get(), task.c.get());
    fmpz_add(right.d.get(), task.c.get(), task.d.get());

    CfTask left;
    fmpz_poly_swap(left.poly.get(), g);
    if (!pacer.reverse_and_shift_one(left.poly.get())) return stopped();
    make_primitive(left.poly.get());
    fmpz_set(left.a.get(), task.b.get());
    fmpz_add(left.b.get(), task.a.get(), task.b.get());
    fmpz_set(left.c.get(), task.d.get());
    fmpz_add(left.d.get(), task.c.get(), task.d.get());

    if (right.poly.length() != 0) stack.push_back(std::move(right));
    if (left.poly.length() != 0) stack.push_back(std::move(left));
  }
  return out;
}

}  // namespace veltrane::real_root_arith
