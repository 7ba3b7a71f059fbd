#pragma once
// Taylor models: a polynomial with ball coefficients in normalised box
// coordinates plus a remainder ball.
//
// Box variable i is x_i = m_i + r_i·t_i with t_i ∈ [−1, 1], m_i and r_i the
// midpoint and radius the evaluation context holds for it. A model M encloses
// a function f on the box when, for every t ∈ [−1, 1]^nvars,
//   f(m + r·t) ∈ Σ_e c_e·t^e + remainder    (ball arithmetic throughout).
// Every operation here keeps that property: its result encloses the sum,
// product, power, quotient or composition of the functions its operands
// enclose. None reports an error except where a Result says so; a NaN or
// infinite ball is left in place and found by check_finite.
//
// Terms are kept in ascending lexicographic order of their exponent vectors
// (element by element, a shorter vector before a longer one it begins with);
// every walk over them goes in that order, which fixes the order in which
// ball sums are rounded. A coefficient that cancels to a zero ball stays.

#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

// One exponent per box variable, in box order.
using Exponents = absl::InlinedVector<std::uint32_t, 6>;

// Ascending lexicographic order, a shorter vector before a longer one that
// begins with it.
struct ExponentsLess {
  bool operator()(const Exponents& a, const Exponents& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (a[k] != b[k]) return a[k] < b[k];
    }
    return a.size() < b.size();
  }
};

// The terms of a model, exponent vector → coefficient: one array of pairs in
// ascending ExponentsLess order of their keys, with the ordered map's ways
// of reading and inserting. A key must not be changed through an iterator.
// Products build the array in order in one pass; a lookup is a binary
// search.
class TermMap {
 public:
  using value_type = std::pair<Exponents, ArbBall>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  iterator find(const Exponents& e);
  const_iterator find(const Exponents& e) const;
  // Inserts (e, c) unless e is present; returns the term of key e and
  // whether it was inserted.
  std::pair<iterator, bool> try_emplace(Exponents e, ArbBall c);
  // The same with a hint (where the term is expected, end() for a key above
  // every key held); the term of the key is returned.
  iterator insert(const_iterator hint, value_type v);
  // Appends a term whose key is above every key held (not checked).
  void append_sorted(Exponents e, ArbBall c) { entries_.emplace_back(std::move(e), std::move(c)); }
  // Adds every term of other: into the term of the same key (add_assign),
  // as a copy where there is none.
  void add_all(const TermMap& other);

 private:
  std::vector<value_type> entries_;
};

struct TaylorBound;

struct TaylorModel {
  std::size_t nvars = 0;
  std::size_t order = 0;
  TermMap terms;
  ArbBall remainder;
  std::uint32_t prec = 0;

  TaylorModel(std::size_t n, std::size_t o, TermMap t, ArbBall r, std::uint32_t p)
      : nvars(n), order(o), terms(std::move(t)), remainder(std::move(r)), prec(p) {}

  // ---- construction ----------------------------------------------------------
  // No terms, remainder the zero ball at prec.
  static TaylorModel zero(std::size_t nvars, std::size_t order, std::uint32_t prec);
  // The single constant term (stored even when it is a zero ball).
  static TaylorModel constant(ArbBall c, std::size_t nvars, std::size_t order, std::uint32_t prec);
  // Box variable i: m + r·t_i (order ≥ 1), or m + [−|r|, |r|] at order 0.
  static TaylorModel variable(std::size_t i, mpfr_srcptr m, mpfr_srcptr r, std::size_t nvars, std::size_t order,
                              std::uint32_t prec);

  // ---- arithmetic ---------------------------------------------------------------
  // a + b with a's nvars, order and prec; nothing is truncated. Takes a by
  // value so that a caller accumulating a sum moves it in.
  static TaylorModel add(TaylorModel a, const TaylorModel& b);
  static TaylorModel neg(TaylorModel a);
  static TaylorModel sub(TaylorModel a, const TaylorModel& b);
  static TaylorModel add_const(TaylorModel a, const ArbBall& c);
  static void accumulate_term(TermMap& terms, Exponents e, ArbBall c);
  // a·b truncated at the smaller order; the truncated terms and the cross
  // terms with the remainders go into the remainder.
  static TaylorModel mul(const TaylorModel& a, const TaylorModel& b);
  // out = mul(a, b), the very values, reusing out's coefficient storage (out
  // may be a or b). b_bound, when given, is the bound of b's polynomial part
  // formed once for a factor that multiplies many models.
  static void mul_into(TaylorModel& out, const TaylorModel& a, const TaylorModel& b, TaylorBound* b_bound = nullptr);
  // a^n by square and multiply; n = 0 gives the constant 1.
  static TaylorModel powu(const TaylorModel& a, std::uint32_t n);
  // Every coefficient and the remainder times b.
  static TaylorModel scale(const TaylorModel& m, const ArbBall& b);
  // p/q = p · (the reciprocal model of q); the reciprocal rule's error.
  static Result<TaylorModel, ValidatedError> div(const TaylorModel& p, const TaylorModel& q);
  // A ball enclosing the polynomial part over [−1, 1]^nvars (remainder not
  // included).
  static ArbBall poly_bound(const TaylorModel& a);

  // ---- univariate rule machinery -----------------------------------------------------
  // NotFinite carrying the label when the remainder or any coefficient is a
  // NaN or infinite ball.
  static Status<ValidatedError> check_finite(const TaylorModel& m, std::string_view label);
  // (c, X − c): c the midpoint of the constant coefficient (0 without one);
  // the rounding error of c and the old radius stay in Y's constant term.
  static std::pair<BigFloat, TaylorModel> center(const TaylorModel& x);
  // Σ_{k ≤ Y.order} a_k·Y^k + [−r, r], by Horner's scheme.
  static TaylorModel compose(const TaylorModel& y, const std::vector<ArbBall>& a, mpfr_srcptr r);
};

// The bound B(m) of a model's polynomial part, formed when first asked for:
// for a factor multiplied into many products (Horner's scheme), whose bound
// every product needs. m must outlive it and not change.
struct TaylorBound {
  explicit TaylorBound(const TaylorModel& model) : m(&model) {}
  const TaylorModel* m;
  std::optional<bool> finite;    // whether B(m) is surely a finite ball
  std::optional<ArbBall> bound;  // B(m)
};

// ---- helpers shared by the rules ----------------------------------------------------
// The quotient u / v, or DomainViolation "division by an interval containing
// zero".
Result<ArbBall, ValidatedError> div_or_domain_error(const ArbBall& u, const ArbBall& v);
// An upper bound of mag(E)^(n+1).
BigFloat remainder_power_bound(std::size_t n, std::uint32_t prec, const ArbBall& e);
// A ball enclosing n! (exact whenever n! fits in prec bits).
ArbBall factorial_ball(std::uint32_t n, std::uint32_t prec);
// b when b is present and b < a, otherwise a.
BigFloat min_with_optional(const BigFloat& a, const std::optional<BigFloat>& b);

// Whether c is finite and far from MPFR's overflow threshold, so that no
// sum of such balls over a model's terms can overflow.
bool taylor_ball_surely_finite(const ArbBall& c);

// The symmetric ball [−|v|, |v|] at p bits (radius rounded up), widened by
// its rounding error.
ArbBall sym_ball(mpfr_srcptr v, std::uint32_t p);
// The zero ball (midpoint +0, radius 0) at p bits.
ArbBall zero_ball(std::uint32_t p);
// The exact ball {v, 0} at p bits: v taken as it is (its own precision).
ArbBall exact_ball(const BigFloat& v, std::uint32_t p);

}  // namespace veltrane
