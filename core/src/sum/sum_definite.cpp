// sum_definite: the route order, the pole scan of the telescoping route and
// the geometric route.
#include "sum/sum_definite.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "kernel/occurs.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/factor_z.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/zero_test.hpp"
#include "sum/hypergeometric_term.hpp"
#include "sum/zeta_sums.hpp"
#include "sum/sum_indefinite.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// Ranges shorter than this are scanned point by point when a denominator
// is not a polynomial in k; at most this many poles are taken from one
// family of gamma poles, and an antidifference that is undefined at a
// numeric bound is stepped at most this far into the range.
constexpr std::int64_t kEnumeratedRange = 2048;

SumError bound_error(std::string message) { return SumError{SumError::Kind::BoundSubstitution, std::move(message)}; }

// Visits the gamma and factorial nodes, with the offset that turns the
// argument into the gamma argument (1 for factorial). A gamma at a pole has
// no value in any power, so a reciprocal one is visited as well.
template <class AtGamma>
void walk_gamma_factors(const ExprPool& pool, ExprId e, AtGamma&& at_gamma) {
  const ExprNode& n = pool.get(e);
  const auto each = [&](const IdList& args) {
    for (ExprId a : args) walk_gamma_factors(pool, a, at_gamma);
  };
  if (const auto* a = std::get_if<node::Add>(&n)) each(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) each(m->args);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() == 1 && (f->name == "gamma" || f->name == "factorial")) {
      at_gamma(f->args[0], f->name == "factorial" ? 1 : 0);
    }
    each(f->args);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    walk_gamma_factors(pool, p->base, at_gamma);
    walk_gamma_factors(pool, p->exp, at_gamma);
  }
}

bool contains_zero_division(const ExprPool& pool, ExprId e) {
  bool found = false;
  walk_pows(pool, e, [&](const node::Pow& p) {
    const auto* b = std::get_if<node::Integer>(&pool.get(p.base));
    if (b != nullptr && b->value == 0 && negative_number(pool, p.exp)) found = true;
  });
  return found;
}

// How a value, as written, is undefined: a division by zero, or a gamma at
// a pole (also a reciprocal one).
enum class Undefined : std::uint8_t { ZeroDivision, GammaPole };

std::optional<Undefined> undefined_in(const ExprPool& pool, ExprId e) {
  if (contains_zero_division(pool, e)) return Undefined::ZeroDivision;
  bool pole = false;
  walk_gamma_factors(pool, e, [&](ExprId arg, int offset) {
    const auto* i = std::get_if<node::Integer>(&pool.get(arg));
    if (i != nullptr && i->value + offset <= 0) pole = true;
  });
  if (pole) return Undefined::GammaPole;
  return std::nullopt;
}

const char* undefined_text(Undefined u) {
  return u == Undefined::ZeroDivision ? "a division by zero" : "a pole of the gamma function";
}

// Where the simplified summand s may be undefined, over all integers: the
// integer roots of the linear factors of its polynomial denominators, and
// for each gamma factor Γ(a·k + b), a ≥ 1, the family of its poles
// k ≤ ⌊−b/a⌋ (a gamma at a constant pole makes every term undefined).
// `complete` is false when some denominator or gamma argument is not of
// these shapes.
struct PoleSites {
  std::vector<std::int64_t> roots;        // ascending, each once
  std::vector<BigInt> far_roots;          // the roots past 64 bits, ascending
  std::vector<BigInt> far_family_tops;    // the family tops below 64 bits
  std::vector<std::int64_t> family_tops;  // ascending, each once
  bool everywhere = false;
  bool complete = true;
};

PoleSites pole_sites(const ExprPool& pool, ExprId s, ExprId k) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  PoleSites out;
  for (ExprId q : collect_negative_power_bases(pool, s)) {
    Result<UniPoly, ConversionError> p = int_poly_from_expr(q, k, pool);
    if (!p.ok()) {
      out.complete = false;
      continue;
    }
    if (p->degree() < 1) continue;
    Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p.value());
    if (!f.ok()) continue;
    const std::vector<std::int64_t> roots = linear_integer_roots(f.value(), kMin, kMax);
    out.roots.insert(out.roots.end(), roots.begin(), roots.end());
    for (const BigInt& r : integer_roots(f.value())) {
      if (!r.fits_slong_p()) out.far_roots.push_back(r);
    }
  }
  walk_gamma_factors(pool, s, [&](ExprId arg, int offset) {
    Result<UniPoly, ConversionError> p = UniPoly::from_symbolic(arg, k, pool);
    if (!p.ok() || p->degree() > 1) {
      out.complete = false;
      return;
    }
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p->poly);
    const BigInt b = (c.empty() ? BigInt(0) : c[0]) + offset;
    const BigInt a = c.size() >= 2 ? c[1] : BigInt(0);
    if (a == 0) {
      if (b <= 0) out.everywhere = true;
      return;
    }
    if (a < 0) {
      out.complete = false;
      return;
    }
    // a·k + b ≤ 0 for k ≤ ⌊−b/a⌋; a family wholly below the 64-bit range
    // meets no range of 64-bit bounds, but a symbolic bound or a larger
    // integer reaches it.
    BigInt top;
    const BigInt minus_b = -b;
    mpz_fdiv_q(top.get_mpz_t(), minus_b.get_mpz_t(), a.get_mpz_t());
    if (top < BigInt(static_cast<long>(kMin))) {
      out.far_family_tops.push_back(top);
      return;
    }
    out.family_tops.push_back(top.fits_slong_p() ? top.get_si() : kMax);
  });
  for (std::vector<std::int64_t>* v : {&out.roots, &out.family_tops}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  std::sort(out.far_roots.begin(), out.far_roots.end());
  out.far_roots.erase(std::unique(out.far_roots.begin(), out.far_roots.end()), out.far_roots.end());
  return out;
}

std::string point_inside_text(const std::string& at, Undefined kind, const std::string& where) {
  return "the summand is undefined at k = " + at + ", which lies inside the summation range" + where +
         ": that term of the sum is " + undefined_text(kind) + ", so" + (where.empty() ? "" : " for those bounds") +
         " the sum has no value and the telescoped difference G(hi+1) - G(lo) is not it";
}

// The gamma poles k ≤ top of a family whose top lies below 64 bits.
std::string far_family_text(const std::string& where) {
  return "the summand is undefined at every integer k below a pole of its gamma factors past the 64-bit range, "
         "which lies inside the summation range" +
         where + ", so for those bounds the sum has no value";
}

// A root of a denominator past 64 bits is a division by zero there; the
// refusal when the range can hold it, with `where` as for the other roots.
std::string far_root_text(const BigInt& r, const std::string& where) {
  return point_inside_text(r.get_str(), Undefined::ZeroDivision, where);
}

// The integers of [lo, hi] (lo or hi may be the 64-bit limit of an open
// side) at which the simplified summand s may be undefined: the roots of
// pole_sites inside, and of each gamma family at most kEnumeratedRange
// points, taken from the end of the range that is a number (the low end
// when both are). `complete` is false when pole_sites is, or a family was
// cut short.
struct Candidates {
  std::vector<std::int64_t> points;
  bool complete = true;
};

Candidates candidate_points(const PoleSites& sites, std::int64_t lo, std::int64_t hi, bool from_top) {
  Candidates out;
  out.complete = sites.complete;
  for (std::int64_t r : sites.roots) {
    if (lo <= r && r <= hi) out.points.push_back(r);
  }
  if (sites.everywhere) out.points.push_back(from_top ? hi : lo);
  for (std::int64_t top : sites.family_tops) {
    if (top < lo) continue;
    const std::int64_t last = std::min(top, hi);
    std::int64_t span = 0;
    if (__builtin_sub_overflow(last, lo, &span) || span >= kEnumeratedRange) out.complete = false;
    for (std::int64_t n = 0; n < kEnumeratedRange && n <= span; ++n) out.points.push_back(from_top ? last - n : lo + n);
  }
  std::sort(out.points.begin(), out.points.end());
  out.points.erase(std::unique(out.points.begin(), out.points.end()), out.points.end());
  if (from_top) std::reverse(out.points.begin(), out.points.end());
  return out;
}

struct UndefinedTerm {
  std::int64_t at = 0;
  Undefined kind = Undefined::ZeroDivision;
};

// The first of the points, in their order, at which the simplified summand
// s is undefined.
Result<std::optional<UndefinedTerm>, SumError> first_undefined(ExprId s, ExprId k, const std::vector<std::int64_t>& at,
                                                               ExprPool& pool) {
  for (std::int64_t v : at) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(sum_budget_stop(*stop));
    if (std::optional<Undefined> u =
            undefined_in(pool, simplify_value(subs_one(s, k, pool.integer_i64(v), pool), pool))) {
      return std::optional<UndefinedTerm>(UndefinedTerm{v, *u});
    }
  }
  return std::optional<UndefinedTerm>();
}

// The smallest integer of [lo, hi] at which the summand is undefined.
Result<std::optional<UndefinedTerm>, SumError> first_pole(ExprId s, ExprId k, std::int64_t lo, std::int64_t hi,
                                                          ExprPool& pool) {
  Candidates c = candidate_points(pole_sites(pool, s, k), lo, hi, false);
  std::int64_t width = 0;
  if (!c.complete && !__builtin_sub_overflow(hi, lo, &width) && width < kEnumeratedRange) {
    for (std::int64_t v = lo; v <= hi; ++v) c.points.push_back(v);
    std::sort(c.points.begin(), c.points.end());
    c.points.erase(std::unique(c.points.begin(), c.points.end()), c.points.end());
  }
  return first_undefined(s, k, c.points, pool);
}

std::string undefined_term_text(const UndefinedTerm& u, const std::string& where) {
  return point_inside_text(std::to_string(u.at), u.kind, where);
}

std::string antidifference_pole_text(ExprId value, Undefined kind, bool terms_defined, const ExprPool& pool) {
  const std::string what = kind == Undefined::ZeroDivision ? "a division by zero" : "a gamma function at a pole";
  if (terms_defined) {
    return "the antidifference is not finite at the bounds (telescoping gave " + display_plain(pool, value) +
           ", which contains " + what +
           ") although no term of the sum between the bounds was found undefined, so the telescoped difference "
           "G(hi+1) - G(lo) is not the sum";
  }
  return "the antidifference has a pole inside the summation range (telescoping gave " + display_plain(pool, value) +
         ", which contains " + what +
         ") — a term of the sum is undefined for some integer between the bounds, so the telescoped difference "
         "G(hi+1) - G(lo) is not the sum";
}

// G(v) for an antidifference G that is undefined at v as written: from the
// nearest point p where it is defined, G(v) = G(p) + Σ_{i=p}^{v−1} F(i) for
// p below v (down = true, p ≥ floor) or G(p) − Σ_{i=v}^{p−1} F(i) for p above
// v (p ≤ ceil). `through` is set when the steps reached the far bound
// (floor, or ceil) without such a p: the sum over the whole range is then
// `value` itself. None when a term on the way is undefined (`undefined_at`
// set) or no p is within reach.
struct Stepped {
  std::optional<ExprId> value;
  bool through = false;
  std::optional<UndefinedTerm> undefined_at;
};

Result<Stepped, SumError> step_into_range(ExprId s, ExprId g, ExprId k, std::int64_t v, bool down, std::int64_t bound,
                                          ExprPool& pool) {
  Stepped out;
  std::vector<ExprId> terms;
  for (std::int64_t n = 0; n < kEnumeratedRange; ++n) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(sum_budget_stop(*stop));
    // The next term crossed: F(v − 1 − n) going down, F(v + n) going up.
    std::int64_t i = 0;
    if (down ? __builtin_sub_overflow(v, n + 1, &i) : __builtin_add_overflow(v, n, &i)) return out;
    if (down ? i < bound : i >= bound) return out;
    const ExprId fi = simplify_value(subs_one(s, k, pool.integer_i64(i), pool), pool);
    if (std::optional<Undefined> u = undefined_in(pool, fi)) {
      out.undefined_at = UndefinedTerm{i, *u};
      return out;
    }
    terms.push_back(down ? fi : pool.mul({pool.integer(-1), fi}));
    const std::int64_t p = down ? i : i + 1;
    if (p == bound) {
      // Every term of the range has been crossed: G cancels.
      out.value = simplify_value(pool.add(terms), pool);
      out.through = true;
      return out;
    }
    const ExprId gp = simplify_value(subs_one(g, k, pool.integer_i64(p), pool), pool);
    if (!undefined_in(pool, gp)) {
      terms.push_back(gp);
      out.value = simplify_value(pool.add(terms), pool);
      return out;
    }
  }
  return out;
}

// The n for which lo(n) ≤ hi(n) and lo(n) ≤ top: the range then holds a
// point of the family k ≤ top (all of it when `everywhere`).
IntegerRun bounds_meeting_family(const AffineBounds& r, std::optional<std::int64_t> top) {
  IntegerRun run;
  run.keep_at_most(r.a_lo - r.a_hi, r.b_hi - r.b_lo);
  if (top) run.keep_at_most(r.a_lo, BigInt(static_cast<long>(*top)) - r.b_lo);
  return run;
}

// Both bounds symbolic, or integers past the 64-bit range (whose terms are
// those between them, as for any numeric range). The range is read forward,
// as with one symbolic bound: a pole of the summand lies inside it for the
// values of the bounds that have lo ≤ pole ≤ hi. With bounds affine in one symbol n those n are
// found exactly, and the refusal names them; with other bounds whether a
// pole is inside is not decided, and any pole is refused. The poles are
// checked by substitution, the roots in ascending order, then each gamma
// family from its top down.
Result<std::optional<std::string>, SumError> pole_between_symbolic_bounds(ExprId s, ExprId k, ExprId lo, ExprId hi,
                                                                          ExprPool& pool) {
  using Found = std::optional<std::string>;
  const PoleSites sites = pole_sites(pool, s, k);
  const std::optional<AffineBounds> affine = affine_bounds(pool, lo, hi, k);
  const std::string n = affine ? display_plain(pool, affine->n) : std::string();
  // Integer bounds past the 64-bit range: the terms summed are those from
  // lo to hi, or between them when hi < lo, and a pole is among them or not.
  const auto* lo_i = std::get_if<node::Integer>(&pool.get(lo));
  const auto* hi_i = std::get_if<node::Integer>(&pool.get(hi));
  std::optional<std::pair<BigInt, BigInt>> numeric;
  if (lo_i != nullptr && hi_i != nullptr) {
    numeric = hi_i->value >= lo_i->value ? std::pair{lo_i->value, hi_i->value}
                                         : std::pair{BigInt(hi_i->value + 1), BigInt(lo_i->value - 1)};
  }
  // The text for an undefined term at p, when the bounds can hold p.
  const auto at = [&](std::int64_t p) -> Result<Found, SumError> {
    std::optional<IntegerRun> run;
    if (numeric) {
      const BigInt pv(static_cast<long>(p));
      if (pv < numeric->first || pv > numeric->second) return Found();
      Result<std::optional<UndefinedTerm>, SumError> u = first_undefined(s, k, {p}, pool);
      if (!u.ok()) return err(std::move(u.error()));
      if (!u.value()) return Found();
      return Found(undefined_term_text(*u.value(), ""));
    }
    if (affine) {
      run = bounds_holding(*affine, BigInt(static_cast<long>(p)));
      if (run->empty) return Found();
    }
    Result<std::optional<UndefinedTerm>, SumError> u = first_undefined(s, k, {p}, pool);
    if (!u.ok()) return err(std::move(u.error()));
    if (!u.value()) return Found();
    if (run) return Found(undefined_term_text(*u.value(), run_text(*run, n)));
    return Found("the summand is undefined at k = " + std::to_string(p) + " (that term is " +
                 undefined_text(u.value()->kind) +
                 "), and whether it lies inside the summation range depends on bounds that are not affine in one "
                 "symbol, so the sum is refused rather than given for bounds where it has no value");
  };
  for (std::int64_t p : sites.roots) {
    Result<Found, SumError> f = at(p);
    if (!f.ok() || f.value()) return f;
  }
  for (const BigInt& r : sites.far_roots) {
    if (numeric) {
      if (numeric->first <= r && r <= numeric->second) return Found(far_root_text(r, ""));
    } else if (affine) {
      const IntegerRun run = bounds_holding(*affine, r);
      if (!run.empty) return Found(far_root_text(r, run_text(run, n)));
    } else {
      return Found("the summand is undefined at k = " + r.get_str() +
                   " (that term is a division by zero), and whether it lies inside the summation range depends on "
                   "bounds that are not affine in one symbol, so the sum is refused rather than given for bounds "
                   "where it has no value");
    }
  }
  for (const BigInt& top : sites.far_family_tops) {
    if (numeric) {
      if (numeric->first <= numeric->second && numeric->first <= top) return Found(far_family_text(""));
    } else if (affine) {
      IntegerRun run;
      run.keep_at_most(affine->a_lo - affine->a_hi, affine->b_hi - affine->b_lo);
      run.keep_at_most(affine->a_lo, top - affine->b_lo);
      if (!run.empty) return Found(far_family_text(run_text(run, n)));
    } else {
      return Found(far_family_text(" for some values of the bounds"));
    }
  }
  std::vector<std::optional<std::int64_t>> families(sites.family_tops.begin(), sites.family_tops.end());
  if (sites.everywhere) families.emplace_back();
  for (const std::optional<std::int64_t>& top : families) {
    if (numeric) {
      // The family k ≤ top meets the terms summed at min(hi, top).
      if (numeric->first > numeric->second) continue;
      BigInt p = numeric->second;
      if (top && p > BigInt(static_cast<long>(*top))) p = BigInt(static_cast<long>(*top));
      if (p < numeric->first) continue;
      if (p.fits_slong_p()) {
        bool scanned = false;
        for (std::int64_t d = 0; d < kEnumeratedRange && !scanned; ++d) {
          std::int64_t q = 0;
          if (__builtin_sub_overflow(p.get_si(), d, &q) || BigInt(static_cast<long>(q)) < numeric->first) {
            scanned = true;
            break;
          }
          Result<Found, SumError> f = at(q);
          if (!f.ok() || f.value()) return f;
        }
        if (scanned) continue;
      }
      return Found(
          "the summand is undefined at every integer k below a pole of its gamma factors, and the "
          "summation range reaches them, so the sum has no value");
    }
    if (affine && bounds_meeting_family(*affine, top).empty) continue;
    // A family meets the range: the points from its top down (or from 0
    // for a gamma at a constant pole) are tried; a range that meets the
    // family only far below them is refused at its witness below.
    const std::int64_t start = top.value_or(0);
    for (std::int64_t d = 0; d < kEnumeratedRange; ++d) {
      std::int64_t p = 0;
      if (__builtin_sub_overflow(start, d, &p)) break;
      Result<Found, SumError> f = at(p);
      if (!f.ok() || f.value()) return f;
    }
    if (affine) {
      const IntegerRun run = bounds_meeting_family(*affine, top);
      const BigInt w = run.lo ? *run.lo : run.hi ? *run.hi : BigInt(0);
      BigInt p = affine->a_hi * w + affine->b_hi;
      if (top && p > BigInt(static_cast<long>(*top))) p = BigInt(static_cast<long>(*top));
      if (p.fits_slong_p()) {
        Result<Found, SumError> f = at(p.get_si());
        if (!f.ok() || f.value()) return f;
      }
    }
  }
  return Found();
}

DerivationLog telescoped(ExprId term, ExprId value, std::vector<SideCondition> conditions = {}) {
  DerivationLog log{value, {}};
  log.push(DerivationStep{"gosper_definite_telescope", term, value, std::move(conditions)});
  return log;
}

// Whether Σ_{k=lo}^{hi} of the simplified summand s has a value: no term of
// the range summed (the gap between the bounds of a reversed one) is
// undefined; the empty range has the value 0.
Result<bool, SumError> sum_defined(ExprId s, ExprId k, std::int64_t lo, std::int64_t hi, ExprPool& pool) {
  if (hi == lo - 1) return true;
  Result<std::optional<UndefinedTerm>, SumError> p =
      hi >= lo ? first_pole(s, k, lo, hi, pool) : first_pole(s, k, hi + 1, lo - 1, pool);
  if (!p.ok()) return err(std::move(p.error()));
  return !p.value().has_value();
}

// Whether e as written is undefined at n = v: a denominator or the argument
// of a gamma (also a reciprocal one) that is 0 or a pole there; the
// parts are simplified one by one, so terms that would cancel between them
// do not hide it.
bool undefined_as_written_at(ExprId e, ExprId n, ExprId v, ExprPool& pool) {
  const auto at = [&](ExprId part) { return simplify_value(subs_one(part, n, v, pool), pool); };
  for (ExprId q : collect_negative_power_bases(pool, e)) {
    if (undefined_in(pool, at(q))) return true;
    const auto* i = std::get_if<node::Integer>(&pool.get(at(q)));
    if (i != nullptr && i->value == 0) return true;
  }
  bool pole = false;
  walk_gamma_factors(pool, e, [&](ExprId arg, int offset) {
    const auto* i = std::get_if<node::Integer>(&pool.get(at(arg)));
    if (i != nullptr && i->value + offset <= 0) pole = true;
  });
  return pole;
}

// The closed form G(hi + 1) − G(lo) of bounds affine in a symbol n is a
// function of n whose denominators can vanish at an integer n0 where the sum
// has a value: an empty range whose ends sit at a pole of G, or a range
// whose terms are all defined while G has a pole at an end. Each such n0 is
// excluded by the side condition n − n0 ≠ 0. Where the sum has no value
// either, nothing is stated. Bounds of other shapes state nothing: a term
// of the sum that can be undefined is refused for them before this.
Result<std::vector<SideCondition>, SumError> closed_form_exclusions(ExprId value, ExprId s, ExprId k, ExprId lo,
                                                                    ExprId hi, ExprPool& pool) {
  std::vector<SideCondition> out;
  const std::optional<AffineBounds> r = affine_bounds(pool, lo, hi, k);
  if (!r) return out;
  std::vector<std::int64_t> zeros;
  for (ExprId q : collect_negative_power_bases(pool, value)) {
    Result<UniPoly, ConversionError> p = int_poly_from_expr(q, r->n, pool);
    if (!p.ok() || p->degree() < 1) continue;
    Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p.value());
    if (!f.ok()) continue;
    const std::vector<std::int64_t> roots = linear_integer_roots(f.value(), std::numeric_limits<std::int64_t>::min(),
                                                                 std::numeric_limits<std::int64_t>::max());
    zeros.insert(zeros.end(), roots.begin(), roots.end());
  }
  std::sort(zeros.begin(), zeros.end());
  zeros.erase(std::unique(zeros.begin(), zeros.end()), zeros.end());
  // The n of the empty range hi(n) = lo(n) − 1, where the sum is 0: the
  // closed form can be undefined there through a gamma of G at a pole as
  // well (beyond that n every term past the pole is undefined too).
  const BigInt slope = r->a_hi - r->a_lo;
  const BigInt offset = r->b_lo - r->b_hi - 1;
  if (slope != 0 && mpz_divisible_p(offset.get_mpz_t(), slope.get_mpz_t()) != 0) {
    const BigInt e = offset / slope;
    if (e.fits_slong_p() && !std::binary_search(zeros.begin(), zeros.end(), e.get_si()) &&
        undefined_as_written_at(value, r->n, pool.from_number(e), pool)) {
      out.push_back(SideCondition::non_zero(simplify_value(pool.add({r->n, pool.from_number(BigInt(-e))}), pool)));
    }
  }
  for (std::int64_t z : zeros) {
    const BigInt n0(static_cast<long>(z));
    const BigInt lo0 = r->a_lo * n0 + r->b_lo;
    const BigInt hi0 = r->a_hi * n0 + r->b_hi;
    // Bounds near the 64-bit limits are not scanned: the point is excluded.
    const BigInt limit(std::int64_t{1} << 62);
    bool defined = true;
    if (abs(lo0) < limit && abs(hi0) < limit) {
      Result<bool, SumError> d = sum_defined(s, k, lo0.get_si(), hi0.get_si(), pool);
      if (!d.ok()) return err(std::move(d.error()));
      defined = d.value();
    }
    if (defined) {
      out.push_back(SideCondition::non_zero(simplify_value(pool.add({r->n, pool.integer_i64(-z)}), pool)));
    }
  }
  return out;
}

Result<DerivationLog, SumError> telescope(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprId g, ExprPool& pool) {
  const std::optional<std::int64_t> a = integer_node_i64(pool, lo);
  const std::optional<std::int64_t> b = integer_node_i64(pool, hi);
  if (a && b && *b < *a) {
    // A reversed range sums the terms between the bounds, negated:
    // Σ_{k=a}^{b} = −Σ_{k=b+1}^{a−1}, so those terms are the ones scanned;
    // b = a − 1 is the empty sum.
    if (*b == *a - 1) return telescoped(term, simplify_value(pool.integer(0), pool));
    Result<DerivationLog, SumError> between =
        telescope(term, k, pool.integer_i64(*b + 1), pool.integer_i64(*a - 1), g, pool);
    if (!between.ok()) return between;
    return telescoped(term, simplify_value(pool.mul({pool.integer(-1), between->value}), pool));
  }
  const ExprId s = simplify_value(term, pool);
  const ExprId hi1 = simplify_value(pool.add({hi, pool.integer(1)}), pool);
  ExprId g_hi = simplify_value(subs_one(g, k, hi1, pool), pool);
  ExprId g_lo = simplify_value(subs_one(g, k, lo, pool), pool);
  const bool numeric_range = a && b;
  if (numeric_range) {
    Result<std::optional<UndefinedTerm>, SumError> p = first_pole(s, k, *a, *b, pool);
    if (!p.ok()) return err(std::move(p.error()));
    if (p.value()) return err(bound_error(undefined_term_text(*p.value(), "")));
  }
  std::optional<ExprId> whole;  // the sum term by term, when the steps crossed the range
  if (undefined_in(pool, g_hi) && b && (!a || *b >= *a)) {
    const std::int64_t floor = a ? *a : std::numeric_limits<std::int64_t>::min();
    Result<Stepped, SumError> st = step_into_range(s, g, k, *b + 1, true, floor, pool);
    if (!st.ok()) return err(std::move(st.error()));
    if (st->undefined_at && numeric_range) return err(bound_error(undefined_term_text(*st->undefined_at, "")));
    if (st->value && st->through) whole = st->value;
    if (st->value && !st->through) g_hi = *st->value;
  }
  if (!whole && undefined_in(pool, g_lo) && a && (!b || *b >= *a)) {
    const std::int64_t ceil = b ? *b + 1 : std::numeric_limits<std::int64_t>::max();
    Result<Stepped, SumError> st = step_into_range(s, g, k, *a, false, ceil, pool);
    if (!st.ok()) return err(std::move(st.error()));
    if (st->undefined_at && numeric_range) return err(bound_error(undefined_term_text(*st->undefined_at, "")));
    if (st->value && st->through) whole = simplify_value(pool.mul({pool.integer(-1), *st->value}), pool);
    if (st->value && !st->through) g_lo = *st->value;
  }
  const ExprId value = whole ? *whole : simplify_value(pool.add({g_hi, pool.mul({g_lo, pool.integer(-1)})}), pool);
  if (std::optional<Undefined> u = undefined_in(pool, value)) {
    return err(bound_error(antidifference_pole_text(value, *u, numeric_range, pool)));
  }
  // Both bounds integers, one past the 64-bit range: the range is numeric,
  // and its poles are looked for between the bounds below.
  const bool huge = !(a && b) && std::holds_alternative<node::Integer>(pool.get(lo)) &&
                    std::holds_alternative<node::Integer>(pool.get(hi));
  // One bound a number, the other not: the terms from that bound on (or up
  // to it) lie inside the range once the other bound passes them.
  if (a.has_value() != b.has_value() && !huge) {
    const bool from_lo = a.has_value();
    const std::int64_t lo_v = from_lo ? *a : std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi_v = from_lo ? std::numeric_limits<std::int64_t>::max() : *b;
    const PoleSites sites = pole_sites(pool, s, k);
    const Candidates c = candidate_points(sites, lo_v, hi_v, !from_lo);
    Result<std::optional<UndefinedTerm>, SumError> p = first_undefined(s, k, c.points, pool);
    if (!p.ok()) return err(std::move(p.error()));
    if (p.value()) {
      const std::string v = std::to_string(p.value()->at);
      return err(bound_error(undefined_term_text(*p.value(), from_lo ? " whenever the upper bound is at least " + v
                                                                     : " whenever the lower bound is at most " + v)));
    }
    if (!from_lo && !sites.far_family_tops.empty()) {
      return err(bound_error(
          far_family_text(" whenever the lower bound is at most " + sites.far_family_tops.back().get_str())));
    }
    // A root past 64 bits on the side the other bound reaches: the nearest.
    const BigInt bound(static_cast<long>(from_lo ? lo_v : hi_v));
    for (std::size_t i = 0; i < sites.far_roots.size(); ++i) {
      const BigInt& r = from_lo ? sites.far_roots[i] : sites.far_roots[sites.far_roots.size() - 1 - i];
      if (from_lo ? r >= bound : r <= bound) {
        return err(bound_error(far_root_text(r, from_lo ? " whenever the upper bound is at least " + r.get_str()
                                                        : " whenever the lower bound is at most " + r.get_str())));
      }
    }
  }
  if ((!a && !b) || huge) {
    Result<std::optional<std::string>, SumError> p = pole_between_symbolic_bounds(s, k, lo, hi, pool);
    if (!p.ok()) return err(std::move(p.error()));
    if (p.value()) return err(bound_error(std::move(*p.value())));
  }
  if (a && b) return telescoped(term, value);
  Result<std::vector<SideCondition>, SumError> excluded = closed_form_exclusions(value, s, k, lo, hi, pool);
  if (!excluded.ok()) return err(std::move(excluded.error()));
  return telescoped(term, value, std::move(excluded.value()));
}

// A summand C·b^e with a symbolic base b (not a number as written), an
// exponent e = a·k + c0 affine in k and C free of k.
struct GeometricShape {
  std::vector<ExprId> constants;
  ExprId base;
  std::int64_t slope = 0;
  ExprId offset;
};

std::optional<GeometricShape> geometric_shape(ExprId term, ExprId k, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) {
    factors.assign(m->args.begin(), m->args.end());
  } else {
    factors.push_back(term);
  }
  std::vector<ExprId> constants;
  std::optional<node::Pow> power;
  for (ExprId f : factors) {
    if (term_is_free_of(pool, f, k)) {
      constants.push_back(f);
      continue;
    }
    if (power) return std::nullopt;
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    if (p == nullptr || !term_is_free_of(pool, p->base, k) || term_is_free_of(pool, p->exp, k)) return std::nullopt;
    power = *p;
  }
  if (!power) return std::nullopt;
  const NodeKind base_kind = kind_of(pool.get(power->base));
  if (base_kind == NodeKind::Integer || base_kind == NodeKind::Rational) return std::nullopt;
  Result<std::int64_t, SumError> slope = affine_slope(pool, power->exp, k);
  if (!slope.ok() || slope.value() == 0 || slope.value() == INT64_MIN) return std::nullopt;
  const std::int64_t a = slope.value();
  const ExprId c0 = simplify_value(pool.add({power->exp, pool.mul({pool.integer_i64(-a), k})}), pool);
  if (!term_is_free_of(pool, c0, k)) return std::nullopt;
  return GeometricShape{std::move(constants), power->base, a, c0};
}

bool divides_by_non_number(const ExprPool& pool, ExprId e) {
  for (ExprId q : collect_negative_power_bases(pool, e)) {
    const ExprNode& n = pool.get(q);
    if (!std::holds_alternative<node::Integer>(n) && !std::holds_alternative<node::Rational>(n)) return true;
  }
  return false;
}

// C·(r^(hi+1) − r^lo)/(r − 1) for a summand C·b^e of geometric_shape, with
// the ratio r = b^a simplified; when r − 1 is zero (a base such as x/x or
// x^0) every term is C and the sum is C·(hi + 1 − lo). None when the
// summand has another shape, when r − 1 is not decided to be zero or not,
// or when the value is undefined as written.
std::optional<DerivationLog> geometric(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  std::optional<GeometricShape> shape = geometric_shape(term, k, pool);
  if (!shape) return std::nullopt;
  const ExprId r = simplify_value(pool.pow(shape->base, pool.integer_i64(shape->slope)), pool);
  shape->constants.push_back(pool.pow(shape->base, shape->offset));
  const ExprId c = simplify_value(pool.mul(shape->constants), pool);
  const ExprId hi1 = simplify_value(pool.add({hi, pool.integer(1)}), pool);
  const ExprId minus_one = pool.integer(-1);
  const ExprId diff = pool.add({pool.pow(r, hi1), pool.mul({minus_one, pool.pow(r, lo)})});
  ExprId value = simplify_value(pool.mul({c, diff, pool.pow(pool.add({r, minus_one}), pool.integer(-1))}), pool);
  const ExprId r_minus_one = simplify_value(pool.add({r, minus_one}), pool);
  std::vector<SideCondition> conditions;
  const ZeroAnswer unit_ratio = zero_test(pool, r_minus_one, 0);
  if (unit_ratio == ZeroAnswer::Undecided) return std::nullopt;
  if (unit_ratio == ZeroAnswer::Zero) {
    value = simplify_value(pool.mul({c, pool.add({hi1, pool.mul({minus_one, lo})})}), pool);
  } else if (divides_by_non_number(pool, value)) {
    // A value that no longer divides by anything but numbers had r − 1
    // cancelled out (a numeric range of one term, or none): it holds at
    // r = 1 as well, so it states no condition.
    conditions.push_back(SideCondition::non_zero(r_minus_one));
  }
  if (undefined_in(pool, value)) return std::nullopt;
  DerivationLog log{value, {}};
  log.push(DerivationStep{"geometric_symbolic_ratio", term, value, std::move(conditions)});
  return log;
}

const char* const kInfiniteRangeText =
    "the summation range is infinite: of the sums over an infinite range only the even zeta values "
    "c*sum(1/k^p, k = 1..oo) with p = 2, 4, ..., 60 are taken; this summand has a closed-form finite sum (an "
    "antidifference or a geometric series), but its limit at infinity is not taken, so the sum is refused rather "
    "than guessed";

// A range with an infinite bound that no special sum takes: a summand whose
// finite sums have a closed form is refused as such, any other as not
// Gosper-summable.
SumError infinite_range_refusal(ExprId term, ExprId k, ExprPool& pool) {
  Result<DerivationLog, SumError> indefinite = sum_indefinite(term, k, pool);
  if (!indefinite.ok() && indefinite.error().budget) return indefinite.error();
  if (indefinite.ok() || geometric_shape(term, k, pool)) return bound_error(kInfiniteRangeText);
  return SumError{SumError::Kind::NotGosperSummable, {}};
}

}  // namespace

Result<DerivationLog, SumError> sum_definite(ExprId term, ExprId k, ExprId lo_given, ExprId hi_given, ExprPool& pool) {
  const ExprId inf = pool.pos_infinity();
  // Every route reads the bounds by their values: −1·3 is the integer −3.
  const ExprId lo = simplify_value(lo_given, pool);
  const ExprId hi = simplify_value(hi_given, pool);
  const bool lo_infinite = occurs_in(pool, lo_given, inf) || occurs_in(pool, lo, inf);
  const bool hi_infinite = occurs_in(pool, hi_given, inf) || occurs_in(pool, hi, inf);
  if (hi == inf && !lo_infinite) {
    if (std::optional<ExprId> v = sum_special(term, k, lo, hi, pool)) {
      DerivationLog log{*v, {}};
      log.push(DerivationStep{"basel_zeta_even", term, *v, {}});
      return log;
    }
  }
  if (lo_infinite || hi_infinite) return err(infinite_range_refusal(term, k, pool));
  Result<DerivationLog, SumError> indefinite = sum_indefinite(term, k, pool);
  if (indefinite.ok()) return telescope(term, k, lo, hi, indefinite->value, pool);
  if (indefinite.error().budget) return indefinite;
  if (std::optional<DerivationLog> g = geometric(term, k, lo, hi, pool)) return std::move(*g);
  return indefinite;
}

}  // namespace veltrane
