// The exact arithmetic of the real-root isolation: everything stays in
// FLINT integers; rationals cross into GMP only when a result is made.
#include "poly/real_root_arith.hpp"

#include <flint/fmpz_vec.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace veltrane::real_root_arith {

Fmpq Fmpq::frac(const fmpz* num, const fmpz* den) {
  Fmpq q;
  fmpq_set_fmpz_frac(q.v_, num, den);
  return q;
}

Fmpq Fmpq::from_rational(const BigRat& q) {
  Fmpz n = integer_to_fmpz(q.get_num());
  Fmpz d = integer_to_fmpz(q.get_den());
  return frac(n.get(), d.get());
}

BigRat fmpq_to_rational(const Fmpq& q) {
  BigRat r(fmpz_to_integer(q.num()), fmpz_to_integer(q.den()));
  r.canonicalize();
  return r;
}

std::uint64_t sign_variations(const fmpz_poly_struct* f) {
  std::uint64_t v = 0;
  int last = 0;
  for (slong i = 0; i < f->length; ++i) {
    const int s = fmpz_sgn(f->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

bool has_sign_variation(const fmpz_poly_struct* f) {
  int last = 0;
  for (slong i = 0; i < f->length; ++i) {
    const int s = fmpz_sgn(f->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) return true;
    last = s;
  }
  return false;
}

int sign_at_fraction(const fmpz_poly_struct* f, const fmpz* num, const fmpz* den) {
  const slong n = f->length;
  if (n == 0) return 0;
  if (fmpz_is_one(den)) return sign_at_integer(f, num);
  Fmpz acc;
  Fmpz power;
  fmpz_one(power.get());
  for (slong i = n - 1; i >= 0; --i) {
    fmpz_mul(acc.get(), acc.get(), num);
    fmpz_addmul(acc.get(), f->coeffs + i, power.get());
    if (i > 0) fmpz_mul(power.get(), power.get(), den);
  }
  return fmpz_sgn(acc.get());
}

int sign_at_integer(const fmpz_poly_struct* f, const fmpz* v) {
  Fmpz value;
  fmpz_poly_evaluate_fmpz(value.get(), f, v);
  return fmpz_sgn(value.get());
}

void make_primitive(fmpz_poly_struct* f) {
  if (f->length == 0) return;
  Fmpz g;
  _fmpz_vec_content(g.get(), f->coeffs, f->length);
  if (fmpz_cmp_ui(g.get(), 1) > 0) fmpz_poly_scalar_divexact_fmpz(f, f, g.get());
}

namespace {

// Shifts below this many units (length × result bits × log₂ length) take
// a few milliseconds at most: they are neither weighed nor measured.
constexpr double kWeighedShiftUnits = double(1 << 22);
// The rate of a fast machine, in nanoseconds per unit: the weighing of the
// first shift underestimates rather than refuses work that would fit.
constexpr double kFastNsPerUnit = 0.25;
// A weighed shift runs in pieces between which the budget and the
// cancellation flag are polled: shifts below this many units are one FLINT
// call (some tens of milliseconds).
constexpr double kShiftPieceUnits = 2e8;
// Shorter polynomials are never split.
constexpr slong kShiftSplitLength = 64;
// The size of f(x + c): its length, a bound on the bits of its largest
// coefficient, and the work units of the shift.
struct ShiftSize {
  double length;
  double bits;
  double units;
};

ShiftSize shift_size(const fmpz_poly_struct* f, const fmpz* c) {
  const double n = double(f->length);
  const double bits = double(std::labs(fmpz_poly_max_bits(f))) + n * double(fmpz_bits(c));
  return {n, bits, n * bits * std::log2(n + 1)};
}

}  // namespace

bool ShiftPacer::poll() {
  if (!stop_) stop_ = poll_budget();
  return stop_.has_value();
}

// f(x + c) by the divide-and-conquer rule FLINT uses, f = lo + x^m·hi giving
// f(x + c) = lo(x + c) + (x + c)^m·hi(x + c), down to pieces short enough to
// be one FLINT call each; the product is formed in two halves of hi. The
// budget is polled between the pieces.
bool ShiftPacer::shift_in_pieces(fmpz_poly_struct* f, const fmpz* c) {
  const slong len = f->length;
  if (len < kShiftSplitLength || shift_size(f, c).units < kShiftPieceUnits) {
    fmpz_poly_taylor_shift(f, f, c);
    return !poll();
  }
  const slong m = len / 2;
  FlintPoly hi;
  fmpz_poly_shift_right(hi.get(), f, m);
  fmpz_poly_truncate(f, m);
  if (!shift_in_pieces(f, c) || !shift_in_pieces(hi.get(), c)) return false;
  FlintPoly binomial;
  fmpz_poly_set_coeff_fmpz(binomial.get(), 0, c);
  fmpz_poly_set_coeff_ui(binomial.get(), 1, 1);
  fmpz_poly_pow(binomial.get(), binomial.get(), static_cast<ulong>(m));
  if (poll()) return false;
  // The slots past f's length are made zero before the products are added.
  fmpz_poly_fit_length(f, len);
  _fmpz_vec_zero(f->coeffs + f->length, len - f->length);
  const slong hl = hi.get()->length;
  const slong half = (hl + 1) / 2;
  FlintPoly piece;
  FlintPoly product;
  for (slong start = 0; start < hl; start += half) {
    const slong end = std::min(hl, start + half);
    fmpz_poly_fit_length(piece.get(), end - start);
    _fmpz_vec_set(piece.get()->coeffs, hi.get()->coeffs + start, end - start);
    _fmpz_poly_set_length(piece.get(), end - start);
    _fmpz_poly_normalise(piece.get());
    fmpz_poly_mul(product.get(), piece.get(), binomial.get());
    _fmpz_vec_add(f->coeffs + start, f->coeffs + start, product.get()->coeffs, product.get()->length);
    if (poll()) return false;
  }
  _fmpz_poly_set_length(f, len);
  _fmpz_poly_normalise(f);
  return true;
}

bool ShiftPacer::shift(fmpz_poly_struct* f, const fmpz* c) {
  if (poll()) return false;
  const ShiftSize size = shift_size(f, c);
  const double units = size.units;
  if (units < kWeighedShiftUnits) {
    fmpz_poly_taylor_shift(f, f, c);
    return true;
  }
  stop_ = charge_exact_bytes(static_cast<std::uint64_t>(size.length * size.bits / 8));
  if (!stop_) {
    const double rate = measured_ ? ns_per_unit_ : kFastNsPerUnit;
    stop_ = check_expected_duration(Duration(static_cast<std::int64_t>(units * rate)));
  }
  if (stop_) return false;
  const auto begin = std::chrono::steady_clock::now();
  if (!shift_in_pieces(f, c)) return false;
  const auto took = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - begin);
  ns_per_unit_ = double(took.count()) / units;
  measured_ = true;
  return true;
}

bool ShiftPacer::shift_one(fmpz_poly_struct* f) {
  Fmpz one;
  fmpz_one(one.get());
  return shift(f, one.get());
}

bool ShiftPacer::reverse_and_shift_one(fmpz_poly_struct* f) {
  fmpz_poly_reverse(f, f, f->length);
  return shift_one(f);
}

void reflect(fmpz_poly_struct* f) {
  for (slong i = 1; i < f->length; i += 2) fmpz_neg(f->coeffs + i, f->coeffs + i);
}

void divide_by_x_minus_one(fmpz_poly_struct* f) {
  const slong n = f->length;
  if (n <= 1) {
    fmpz_poly_zero(f);
    return;
  }
  // q_{n−2} = f_{n−1}, q_i = f_{i+1} + q_{i+1}: computed in place from the
  // top, each coefficient f_{i+1} becoming q_i.
  for (slong i = n - 2; i >= 1; --i) fmpz_add(f->coeffs + i, f->coeffs + i, f->coeffs + i + 1);
  fmpz_poly_shift_right(f, f, 1);
}

}  // namespace veltrane::real_root_arith
