// Closed-form roots of cubic characteristic factors.
//
// Over ℚ: the cubic is made monic and depressed to t³ + p·t + q; with
// Q = q/2, P = p/3 and Δ = Q² + P³, three real roots (Δ < 0) are written in
// the trigonometric form 2√(−P)·cos((acos(−Q/√(−P)³) + 2πk)/3), and Δ ≥ 0
// by Cardano's formula with real cube roots: the sign of each radicand
// x ± √Δ is decided exactly, and a negative one is written as minus the
// cube root of its negation, so no principal cube root of a negative number
// appears.
//
// Symbolic 3×3 matrices: the coefficients in λ are read off the expanded
// characteristic polynomial and Cardano's formula is applied with principal
// cube roots and the cube roots of unity; roots that are the same node are
// merged, and two roots whose difference is neither proven zero nor proven
// non-zero are refused, since they may be one double eigenvalue. The same
// formula serves an irreducible cubic factor over the rational functions of
// the entries' symbols, whose roots are known to be distinct. Either way
// the result is only a candidate for the numeric check of eigenvals.
#include "matrix/eigen.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

ExprId cubic_simp(ExprId e, ExprPool& pool) { return matrix_simplified(e, pool); }

ExprId cubic_num(ExprPool& pool, const BigRat& r) { return rational_to_expr(pool, r); }

ExprId cubic_ratio(ExprPool& pool, long a, long b) { return pool.rational(BigInt(a), BigInt(b)); }

bool cubic_literal_zero(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value == 0;
  return false;
}

// Pow(λ, Integer k) with 0 ≤ k < 2^63: k.
std::optional<std::uint64_t> cubic_lambda_power(const ExprPool& pool, ExprId e, ExprId lambda) {
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr || p->base != lambda) return std::nullopt;
  const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
  if (k == nullptr || k->value < 0 || !k->value.fits_slong_p()) return std::nullopt;
  return static_cast<std::uint64_t>(k->value.get_si());
}

}  // namespace

ExprId real_cube_root_expr(const BigRat& x, const BigRat& delta, bool plus, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId third = cubic_ratio(pool, 1, 3);
  // Δ a rational square (always so when p = 0): the radicand is the rational
  // x ± √Δ itself. Written with the radical, x − √Δ for Δ = x² is 0 only
  // after a cancellation that doubles do not make exactly, and the cube root
  // of the rounding error (some 10⁻⁵ for an error of 10⁻¹⁵) spoils the roots.
  if (const std::optional<BigRat> r = rational_exact_sqrt(delta)) {
    const BigRat radicand = plus ? BigRat(x + *r) : BigRat(x - *r);
    if (sgn(radicand) == 0) return pool.integer(0);
    if (sgn(radicand) > 0) return cubic_simp(pool.pow(cubic_num(pool, radicand), third), pool);
    const BigRat negated = -radicand;
    return cubic_simp(pool.mul({minus_one, pool.pow(cubic_num(pool, negated), third)}), pool);
  }
  const ExprId s = cubic_simp(pool.func("sqrt", {cubic_num(pool, delta)}), pool);
  const ExprId ns = cubic_simp(pool.mul({minus_one, s}), pool);
  const BigRat x2 = x * x;
  const bool negative = plus ? (x < 0 && delta < x2) : (x < 0 || delta > x2);
  if (!negative) return cubic_simp(pool.pow(pool.add({cubic_num(pool, x), plus ? s : ns}), third), pool);
  const BigRat mx = -x;
  const ExprId root = cubic_simp(pool.pow(pool.add({cubic_num(pool, mx), plus ? ns : s}), third), pool);
  return cubic_simp(pool.mul({minus_one, root}), pool);
}

std::vector<ExprId> cubic_roots_over_q(const FlintPoly& f, ExprPool& pool) {
  const std::vector<BigInt> cs = fmpz_poly_coefficients(f, 0, 4);
  const BigRat c3(cs[3]);
  BigRat a = BigRat(cs[2]) / c3, b = BigRat(cs[1]) / c3, c = BigRat(cs[0]) / c3;
  const BigRat p = b - a * a / 3;
  const BigRat q = BigRat(2) * a * a * a / 27 - a * b / 3 + c;
  const BigRat big_q = q / 2, big_p = p / 3;
  const BigRat delta = big_q * big_q + big_p * big_p * big_p;
  const ExprId minus_one = pool.integer(-1);
  const ExprId two = pool.integer(2);
  const BigRat a3 = a / 3;
  const ExprId shift = cubic_simp(pool.mul({minus_one, cubic_num(pool, a3)}), pool);
  std::vector<ExprId> ys;
  if (delta < 0) {
    const BigRat mp = -big_p, mq = -big_q;
    const ExprId h = cubic_simp(pool.func("sqrt", {cubic_num(pool, mp)}), pool);
    const ExprId m = cubic_simp(pool.mul({two, h}), pool);
    const ExprId g = cubic_simp(
        pool.mul({cubic_num(pool, mq), pool.pow(cubic_simp(pool.pow(h, pool.integer(3)), pool), minus_one)}), pool);
    const ExprId theta = pool.func("acos", {g});
    const ExprId tp = pool.mul({two, pool.pi_symbol()});
    for (int k = 0; k < 3; ++k) {
      const ExprId angle =
          cubic_simp(pool.mul({cubic_ratio(pool, 1, 3), pool.add({theta, pool.mul({tp, pool.integer(k)})})}), pool);
      ys.push_back(cubic_simp(pool.mul({m, pool.func("cos", {angle})}), pool));
    }
  } else {
    const BigRat mq = -big_q;
    const ExprId u = real_cube_root_expr(mq, delta, true, pool);
    const ExprId v = real_cube_root_expr(mq, delta, false, pool);
    const ExprId half = cubic_ratio(pool, 1, 2);
    const ExprId y0 = cubic_simp(pool.add({u, v}), pool);
    const ExprId cc = cubic_simp(pool.mul({minus_one, half, y0}), pool);
    const ExprId d = cubic_simp(pool.add({u, pool.mul({minus_one, v})}), pool);
    const ExprId w = cubic_simp(pool.mul({half, pool.func("sqrt", {pool.integer(3)}), d, pool.sqrt_minus_one()}), pool);
    ys = {y0, cubic_simp(pool.add({cc, w}), pool), cubic_simp(pool.add({cc, pool.mul({minus_one, w})}), pool)};
  }
  std::vector<ExprId> roots;
  for (ExprId y : ys) roots.push_back(cubic_simp(pool.add({y, shift}), pool));
  return roots;
}

bool is_free_of_lambda(const ExprPool& pool, ExprId e, ExprId lambda) {
  if (e == lambda) return false;
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Symbol>(n) || std::holds_alternative<node::Integer>(n) ||
      std::holds_alternative<node::Rational>(n) || std::holds_alternative<node::Float>(n)) {
    return true;
  }
  auto all_free = [&](const auto& args) {
    for (ExprId a : args) {
      if (!is_free_of_lambda(pool, a, lambda)) return false;
    }
    return true;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) return all_free(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) return all_free(m->args);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    return is_free_of_lambda(pool, p->base, lambda) && is_free_of_lambda(pool, p->exp, lambda);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) return all_free(f->args);
  return false;
}

std::optional<std::uint64_t> degree_in_lambda(const ExprPool& pool, ExprId e, ExprId lambda) {
  if (e == lambda) return 1;
  if (is_free_of_lambda(pool, e, lambda)) return 0;
  const ExprNode& n = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::uint64_t sum = 0;
    for (ExprId a : m->args) {
      std::optional<std::uint64_t> d = degree_in_lambda(pool, a, lambda);
      if (!d || sum + *d < sum) return std::nullopt;
      sum += *d;
    }
    return sum;
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::uint64_t best = 0;
    for (ExprId t : a->args) {
      std::optional<std::uint64_t> d = degree_in_lambda(pool, t, lambda);
      if (!d) return std::nullopt;
      best = std::max(best, *d);
    }
    return best;
  }
  return cubic_lambda_power(pool, e, lambda);
}

std::optional<std::pair<std::uint64_t, ExprId>> split_lambda_term(ExprPool& pool, ExprId t, ExprId lambda) {
  if (t == lambda) return std::pair{std::uint64_t{1}, pool.integer(1)};
  if (is_free_of_lambda(pool, t, lambda)) return std::pair{std::uint64_t{0}, t};
  if (std::optional<std::uint64_t> k = cubic_lambda_power(pool, t, lambda)) return std::pair{*k, pool.integer(1)};
  const auto* m = std::get_if<node::Mul>(&pool.get(t));
  if (m == nullptr) return std::nullopt;
  const std::vector<ExprId> args = m->args;
  std::uint64_t degree = 0;
  std::vector<ExprId> coeffs;
  for (ExprId a : args) {
    std::optional<std::pair<std::uint64_t, ExprId>> part = split_lambda_term(pool, a, lambda);
    if (!part || degree + part->first < degree) return std::nullopt;
    degree += part->first;
    coeffs.push_back(part->second);
  }
  if (coeffs.empty()) return std::pair{degree, pool.integer(1)};
  if (coeffs.size() == 1) return std::pair{degree, coeffs.front()};
  return std::pair{degree, pool.mul(std::move(coeffs))};
}

bool collect_lambda_coefficients(ExprPool& pool, ExprId e, ExprId lambda, std::vector<ExprId>& slots) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    const std::vector<ExprId> args = a->args;
    for (ExprId t : args) {
      if (!collect_lambda_coefficients(pool, t, lambda, slots)) return false;
    }
    return true;
  }
  std::optional<std::pair<std::uint64_t, ExprId>> term = split_lambda_term(pool, e, lambda);
  if (!term || term->first >= slots.size()) return false;
  ExprId& slot = slots[term->first];
  slot = cubic_literal_zero(pool, slot) ? term->second : pool.add({slot, term->second});
  return true;
}

Result<Spectrum, EigenError> symbolic_cubic_spectrum(const Matrix& mat, ExprPool& pool) {
  Result<std::pair<ExprId, ExprId>, EigenError> c = characteristic_polynomial_lambda_minus_m(mat, pool);
  if (!c.ok()) return err(c.error());
  const auto [poly, lambda] = c.value();
  const ExprId e = matrix_simplified_expanded(poly, pool);
  std::optional<std::uint64_t> d = degree_in_lambda(pool, e, lambda);
  const EigenError unread = EigenError::no_closed_form(3, NoClosedFormCause::Unfactored);
  if (!d || *d != 3) return err(unread);
  std::vector<ExprId> slots(*d + 1, pool.integer(0));
  if (!collect_lambda_coefficients(pool, e, lambda, slots)) return err(unread);
  for (ExprId& s : slots) s = cubic_simp(s, pool);
  return symbolic_cubic_roots(slots, false, pool);
}

Result<Spectrum, EigenError> symbolic_cubic_roots(const std::vector<ExprId>& slots, bool distinct, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId third = cubic_ratio(pool, 1, 3);
  const ExprId half = cubic_ratio(pool, 1, 2);
  const ExprId inv = cubic_simp(pool.pow(slots[3], minus_one), pool);
  const ExprId a = cubic_simp(pool.mul({slots[2], inv}), pool);
  const ExprId b = cubic_simp(pool.mul({slots[1], inv}), pool);
  const ExprId cc = cubic_simp(pool.mul({slots[0], inv}), pool);
  const ExprId t3 = cubic_simp(pool.mul({third, a}), pool);
  const ExprId p = cubic_simp(pool.add({b, pool.mul({minus_one, third, pool.pow(a, pool.integer(2))})}), pool);
  const ExprId q = cubic_simp(pool.add({pool.mul({cubic_ratio(pool, 2, 27), pool.pow(a, pool.integer(3))}),
                                        pool.mul({cubic_ratio(pool, -1, 3), a, b}), cc}),
                              pool);
  const ExprId shift = cubic_simp(pool.mul({minus_one, t3}), pool);
  const ZeroAnswer pz = is_zero_simplified(pool, p);
  if (!distinct && pz == ZeroAnswer::Zero && is_zero_simplified(pool, q) == ZeroAnswer::Zero) {
    return Spectrum{{shift, 3}};
  }
  ExprId u = 0, v = 0;
  // The roots are distinct exactly when this is non-zero: the discriminant
  // quantity for p ≠ 0, q itself for p = 0.
  ExprId separation = q;
  if (pz != ZeroAnswer::Zero) {
    const ExprId qm = cubic_simp(pool.mul({cubic_ratio(pool, -1, 2), q}), pool);
    const ExprId qp = cubic_simp(pool.mul({half, q}), pool);
    const ExprId p3 = cubic_simp(pool.mul({third, p}), pool);
    const ExprId disc = cubic_simp(pool.add({pool.pow(qp, pool.integer(2)), pool.pow(p3, pool.integer(3))}), pool);
    separation = disc;
    // u³ = −q/2 ± √Δ with the sign of −q when q is a number: the principal
    // root has a non-negative real part, so the radicand's real part is at
    // least |q|/2 in size and u is never 0. With the other sign u vanishes
    // where p does (λ³ + a·λ + 1 at a = 0) and v = −p/(3u) is 0/0 there.
    const BigRat* q_number = nullptr;
    if (const auto* qi = std::get_if<node::Rational>(&pool.get(q))) q_number = &qi->value;
    BigRat q_integer;
    if (const auto* qi = std::get_if<node::Integer>(&pool.get(q))) {
      q_integer = BigRat(qi->value);
      q_number = &q_integer;
    }
    ExprId s = cubic_simp(pool.func("sqrt", {disc}), pool);
    if (q_number != nullptr && sgn(*q_number) > 0) s = cubic_simp(pool.mul({minus_one, s}), pool);
    u = cubic_simp(pool.pow(cubic_simp(pool.add({qm, s}), pool), third), pool);
    v = cubic_simp(pool.mul({minus_one, p,
                             cubic_simp(pool.pow(cubic_simp(pool.mul({pool.integer(3), u}), pool), minus_one), pool)}),
                   pool);
  } else {
    u = cubic_simp(pool.pow(cubic_simp(pool.mul({minus_one, q}), pool), third), pool);
    v = pool.integer(0);
  }
  const ExprId one = pool.integer(1);
  const ExprId root3 = pool.func("sqrt", {pool.integer(3)});
  const ExprId i = pool.sqrt_minus_one();
  const ExprId w1 = cubic_simp(pool.add({cubic_ratio(pool, -1, 2), pool.mul({half, root3, i})}), pool);
  const ExprId w2 =
      cubic_simp(pool.add({cubic_ratio(pool, -1, 2), pool.mul({cubic_ratio(pool, -1, 2), root3, i})}), pool);
  auto root = [&](ExprId cu, ExprId cv) {
    const ExprId inner = cubic_simp(pool.add({pool.mul({cu, u}), pool.mul({cv, v})}), pool);
    return cubic_simp(pool.add({inner, shift}), pool);
  };
  const ExprId rs[3] = {root(one, one), root(w1, w2), root(w2, w1)};
  Spectrum merged;
  for (ExprId r : rs) {
    bool found = false;
    for (auto& [value, count] : merged) {
      if (value == r) {
        ++count;
        found = true;
        break;
      }
    }
    if (!found) merged.emplace_back(r, 1);
  }
  // Distinct nodes stand for distinct values only when the separation is
  // proven non-zero; otherwise each pair must be proven apart (or proven
  // equal, and merged), or the spectrum is refused.
  Spectrum checked;
  const ZeroAnswer sz = distinct ? ZeroAnswer::NonZero : is_zero_simplified(pool, separation);
  for (const auto& [value, count] : merged) {
    bool merged_in = false;
    for (auto& [kept, kept_count] : checked) {
      if (sz == ZeroAnswer::NonZero) break;
      const ExprId gap = cubic_simp(pool.add({value, pool.mul({minus_one, kept})}), pool);
      const ZeroAnswer z = is_zero_simplified(pool, gap);
      if (z == ZeroAnswer::NonZero) continue;
      if (z == ZeroAnswer::Undecided) {
        if (auto stop = budget_stop_reached()) return err(EigenError::budget_stop(*stop));
        EigenError refusal = EigenError::no_closed_form(3, NoClosedFormCause::RootsNotSeparated);
        refusal.zero_test = zero_test_report(pool, sz == ZeroAnswer::Undecided ? separation : gap, false);
        return err(std::move(refusal));
      }
      kept_count += count;
      merged_in = true;
      break;
    }
    if (!merged_in) checked.emplace_back(value, count);
  }
  eigen_sort_display(pool, checked);
  return checked;
}

}  // namespace veltrane
