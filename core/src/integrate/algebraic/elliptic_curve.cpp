// Exact elliptic-curve arithmetic over ℚ (see the header).

#include "integrate/algebraic/elliptic_curve.hpp"

#include <absl/container/flat_hash_map.h>

#include <cstdlib>

#include "base/siphash.hpp"

#include "budget/budget.hpp"

namespace veltrane {
namespace {

// The limbs hold only the magnitude, so the sign is written separately, shifted from −1, 0, 1 to
// 0, 1, 2. The limb count marks where the numerator ends and the denominator begins. Equal values
// hash equally only in lowest terms.
void eca_hash_rational(const BigRat& q, SipHasher13& h) {
  for (mpz_srcptr z : {q.get_num_mpz_t(), q.get_den_mpz_t()}) {
    const std::size_t n = mpz_size(z);
    h.write_u8(static_cast<std::uint8_t>(mpz_sgn(z) + 1));
    h.write_u64(n);
    if (n > 0) h.write(mpz_limbs_read(z), n * sizeof(mp_limb_t));
  }
}

// A keyed hash of a line factor's coefficients (values, not identities).
struct EcaLineHash {
  HashKeys keys;
  EcaLineHash() : keys(next_thread_hash_keys()) {}
  std::size_t operator()(const LineFactor& f) const {
    SipHasher13 h(keys);
    eca_hash_rational(f.a, h);
    // The flag keeps a vertical line (no b) apart from a sloped line with the same a and b = 0.
    h.write_u8(f.b ? 1 : 0);
    if (f.b) eca_hash_rational(*f.b, h);
    return static_cast<std::size_t>(h.finish());
  }
};

// The larger bit length of numerator and denominator, signs ignored; 0 counts as one bit.
std::uint64_t eca_bits(const BigRat& q) {
  const std::uint64_t n = mpz_sizeinbase(q.get_num_mpz_t(), 2);
  const std::uint64_t d = mpz_sizeinbase(q.get_den_mpz_t(), 2);
  return n > d ? n : d;
}

// Coordinates of multiples grow quickly in length, so ec_mul and principal_function_lines test
// each new point before computing with it again.
bool eca_too_large(const EcPoint& P) {
  return !P.infinity && (eca_bits(P.x) > kEcCoordinateBitLimit || eca_bits(P.y) > kEcCoordinateBitLimit);
}

// The sum of two affine points with slope λ.
EcPoint eca_from_slope(const BigRat& lambda, const EcPoint& P, const EcPoint& Q) {
  // The line meets the cubic in three points whose x-coordinates sum to λ²; the third one,
  // reflected in the x-axis, is the sum. On y² = x³ + 1, doubling (2, 3) has λ = 12/6 = 2, so xr =
  // 4 − 2 − 2 = 0 and yr = 2·(2 − 0) − 3 = 1.
  BigRat xr = lambda * lambda - P.x - Q.x;
  BigRat yr = lambda * (P.x - xr) - P.y;
  return EcPoint::affine(std::move(xr), std::move(yr));
}

// Needs P.y ≠ 0; callers must first handle the vertical tangent, where the double is the point at
// infinity.
BigRat eca_tangent_slope(const WeierstrassCurve& curve, const EcPoint& P) {
  return BigRat((3 * P.x * P.x + curve.A) / (2 * P.y));
}

// With b present, a is the slope and b the intercept of y = a·x + b; without b, a is the
// x-coordinate of a vertical line.
LineFactor eca_line(const BigRat& lambda, const EcPoint& P) { return LineFactor{lambda, BigRat(P.y - lambda * P.x)}; }
LineFactor eca_vertical(const BigRat& a) { return LineFactor{a, std::nullopt}; }

// The torsion order by integer arithmetic when A, B and P are small
// integers and P lies on the nonsingular curve: by Nagell–Lutz every
// torsion point of such a curve has integral coordinates, so a multiple with
// a non-integral slope (hence a non-integral X) proves infinite order at
// once. None when a value leaves the small range (the caller then runs the
// rational loop, which gives the same answer).
__extension__ typedef __int128 EcaWide;
// Keeps every intermediate within 128 bits: the largest, 4·A³, is at most 2^122. Raising the bound
// needs this checked again.
constexpr EcaWide kEcaSmall = EcaWide{1} << 40;

bool eca_small_integer(const BigRat& q, EcaWide& out) {
  if (q.get_den() != 1 || !mpz_fits_slong_p(q.get_num_mpz_t())) return false;
  out = mpz_get_si(q.get_num_mpz_t());
  return out <= kEcaSmall && out >= -kEcaSmall;
}
bool eca_in_range(EcaWide v) { return v <= kEcaSmall && v >= -kEcaSmall; }

std::optional<TorsionOrder> eca_integral_torsion(const WeierstrassCurve& curve, const EcPoint& P) {
  EcaWide A = 0, B = 0, px = 0, py = 0;
  if (P.infinity || !eca_small_integer(curve.A, A) || !eca_small_integer(curve.B, B)) return std::nullopt;
  if (4 * A * A * A + 27 * B * B == 0) return std::nullopt;
  if (P.x.get_den() != 1 || P.y.get_den() != 1) {
    // The integrality argument holds only for points on the curve, so a point off it goes to the
    // rational loop.
    if (P.y * P.y != P.x * P.x * P.x + curve.A * P.x + curve.B) return std::nullopt;
    return TorsionOrder{false, 12};
  }
  if (!eca_small_integer(P.x, px) || !eca_small_integer(P.y, py)) return std::nullopt;
  if (py * py != px * px * px + A * px + B) return std::nullopt;
  bool inf = false;
  EcaWide rx = px, ry = py;
  // At the top of step n, (rx, ry) is n·P unless inf is set. Twelve steps suffice because, by
  // Mazur's theorem, no rational torsion point has order above 12. On y² = x³ + 1, P = (2, 3) runs
  // through (0, 1), (−1, 0), (0, −1), (2, −3), then infinity, giving order 6.
  for (std::uint32_t n = 1; n <= 12; ++n) {
    if (inf) return TorsionOrder{true, n};
    if (n == 12) break;
    EcaWide num = 0, den = 0;
    if (rx == px) {
      if (ry + py == 0) {
        // The sum just found is (n + 1)·P, so the next pass reports the order. That pass tests inf
        // before the break at 12, which lets order 12 be found.
        inf = true;
        continue;
      }
      // On the curve an equal x means ry = ±py, and the opposite case is gone, so R equals P and
      // den is not zero.
      num = 3 * px * px + A;
      den = 2 * py;
    } else {
      num = py - ry;
      den = px - rx;
    }
    if (num % den != 0) return TorsionOrder{false, 12};
    const EcaWide lambda = num / den;
    if (!eca_in_range(lambda)) return std::nullopt;
    const EcaWide nx = lambda * lambda - rx - px;
    if (!eca_in_range(nx)) return std::nullopt;
    const EcaWide ny = lambda * (rx - nx) - ry;
    if (!eca_in_range(ny)) return std::nullopt;
    rx = nx;
    ry = ny;
  }
  return TorsionOrder{false, 12};
}

template <class V>
void eca_append(V& to, const V& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Zero exactly when x³ + A·x + B has a repeated root, that is, when the curve is singular.
BigRat weierstrass_discriminant(const BigRat& A, const BigRat& B) { return BigRat(-16 * (4 * A * A * A + 27 * B * B)); }

EcPoint ec_neg(const EcPoint& P) {
  if (P.infinity) return P;
  return EcPoint::affine(P.x, BigRat(-P.y));
}

EcPoint ec_add(const WeierstrassCurve& curve, const EcPoint& P, const EcPoint& Q) {
  if (P.infinity) return Q;
  if (Q.infinity) return P;
  // Also catches doubling a point with y = 0, which would otherwise divide by zero in the tangent
  // slope. For points on the curve, equal x after this test means P = Q.
  if (P.x == Q.x && P.y + Q.y == 0) return EcPoint::at_infinity();
  if (P.x != Q.x) return eca_from_slope(BigRat((Q.y - P.y) / (Q.x - P.x)), P, Q);
  return eca_from_slope(eca_tangent_slope(curve, P), P, Q);
}

std::optional<EcPoint> ec_mul(const WeierstrassCurve& curve, std::uint64_t k, const EcPoint& P) {
  EcPoint acc = EcPoint::at_infinity();
  EcPoint base = P;
  // Double and add: acc + k·base stays equal to the requested multiple. For k = 5, acc becomes P,
  // base goes to 2P and 4P, and acc ends as 5P. With k = 0 the answer is infinity.
  while (k != 0) {
    if (poll_budget()) return std::nullopt;
    if (k & 1) {
      acc = ec_add(curve, acc, base);
      if (eca_too_large(acc)) return std::nullopt;
    }
    k >>= 1;
    if (k == 0) break;  // the last doubling is never used
    base = ec_add(curve, base, base);
    if (eca_too_large(base)) return std::nullopt;
  }
  return acc;
}

TorsionOrder ec_torsion_order(const WeierstrassCurve& curve, const EcPoint& P) {
  if (const std::optional<TorsionOrder> fast = eca_integral_torsion(curve, P)) return *fast;
  EcPoint R = P;
  for (std::uint32_t n = 1; n <= 12; ++n) {
    if (R.infinity) return TorsionOrder{true, n};
    // R is n·P when tested, so the last pass needs no further addition.
    if (n < 12) R = ec_add(curve, R, P);
  }
  return TorsionOrder{false, 12};
}

bool ec_on_curve(const WeierstrassCurve& curve, const EcPoint& P) {
  if (P.infinity) return true;
  return P.y * P.y == P.x * P.x * P.x + curve.A * P.x + curve.B;
}

LineStep ec_double_with_lines(const WeierstrassCurve& curve, const EcPoint& P) {
  if (P.infinity) return LineStep{{}, {}, EcPoint::at_infinity()};
  if (P.y == 0) return LineStep{{eca_vertical(P.x)}, {}, EcPoint::at_infinity()};
  const BigRat lambda = eca_tangent_slope(curve, P);
  EcPoint R = ec_add(curve, P, P);
  // The line passes through P twice and through −R, and the vertical through R and −R. Their
  // quotient therefore has divisor 2(P) − (R) − (∞), the relation principal_function_lines chains
  // together.
  LineStep out{{eca_line(lambda, P)}, {}, R};
  if (!R.infinity) out.denominator.push_back(eca_vertical(R.x));
  return out;
}

LineStep ec_add_with_lines(const WeierstrassCurve& curve, const EcPoint& P, const EcPoint& Q) {
  // Adding infinity changes nothing, so the step's function is the constant 1 and has no factors.
  if (P.infinity || Q.infinity) return LineStep{{}, {}, ec_add(curve, P, Q)};
  if (P.x != Q.x) {
    const BigRat lambda((Q.y - P.y) / (Q.x - P.x));
    EcPoint R = ec_add(curve, P, Q);
    LineStep out{{eca_line(lambda, P)}, {}, R};
    if (!R.infinity) out.denominator.push_back(eca_vertical(R.x));
    return out;
  }
  if (P.y + Q.y == 0) return LineStep{{eca_vertical(P.x)}, {}, EcPoint::at_infinity()};
  return ec_double_with_lines(curve, P);
}

std::optional<LineProduct> principal_function_lines(const WeierstrassCurve& curve,
                                                    const std::vector<std::pair<EcPoint, std::int64_t>>& terms) {
  // S is the sum of the points added so far. The collected quotient has as its divisor those
  // points with multiplicity, minus (S), with the remainder at infinity.
  EcPoint S = EcPoint::at_infinity();
  LineProduct out;
  for (const auto& [P, k] : terms) {
    if (k > 0) {
      for (std::int64_t i = 0; i < k; ++i) {
        if (poll_budget()) return std::nullopt;
        LineStep st = ec_add_with_lines(curve, S, P);
        eca_append(out.numerator, st.numerator);
        eca_append(out.denominator, st.denominator);
        S = std::move(st.sum);
        if (eca_too_large(S)) return std::nullopt;
      }
    } else if (k < 0) {
      const EcPoint minus = ec_neg(P);
      // The magnitude of k without negating INT64_MIN, which would overflow; k = −3 gives 2 + 1 =
      // 3.
      const std::uint64_t times = static_cast<std::uint64_t>(-(k + 1)) + 1;
      for (std::uint64_t i = 0; i < times; ++i) {
        if (poll_budget()) return std::nullopt;
        EcPoint S2 = ec_add(curve, S, minus);
        // The step from S2 = S − P back to S has divisor (S2) + (P) − (S) − (∞). Removing P needs
        // its inverse, hence the swapped numerator and denominator below.
        LineStep st = ec_add_with_lines(curve, S2, P);
        eca_append(out.numerator, st.denominator);
        eca_append(out.denominator, st.numerator);
        S = std::move(S2);
        if (eca_too_large(S)) return std::nullopt;
      }
    }
  }
  cancel_common_lines(out);
  // If the points do not sum to infinity, no function has this divisor.
  if (!S.infinity) return std::nullopt;
  return out;
}

void cancel_common_lines(LineProduct& product) {
  auto& num = product.numerator;
  auto& den = product.denominator;
  if (num.empty() || den.empty()) return;
  // One pass: the denominator's factors counted by value; each numerator
  // factor, in order, takes one of its value if any is left. The factors
  // removed from the denominator are the first ones of each value, as many
  // as were matched (the result of pairing every numerator factor with the
  // first equal denominator factor still present).
  absl::flat_hash_map<LineFactor, std::size_t, EcaLineHash> left;
  left.reserve(den.size());
  for (const LineFactor& f : den) ++left[f];
  absl::flat_hash_map<LineFactor, std::size_t, EcaLineHash> matched;
  std::size_t kept = 0;
  // Survivors move down in place and keep their order. With numerator L, M, L and denominator L,
  // N, the first L cancels, leaving M, L over N.
  for (std::size_t i = 0; i < num.size(); ++i) {
    auto it = left.find(num[i]);
    if (it != left.end() && it->second > 0) {
      --it->second;
      ++matched[num[i]];
      continue;
    }
    if (kept != i) num[kept] = std::move(num[i]);
    ++kept;
  }
  num.resize(kept);
  if (matched.empty()) return;
  kept = 0;
  for (std::size_t j = 0; j < den.size(); ++j) {
    // matched holds how many copies of each value the numerator used up, so further copies in the
    // denominator stay.
    auto it = matched.find(den[j]);
    if (it != matched.end() && it->second > 0) {
      --it->second;
      continue;
    }
    if (kept != j) den[kept] = std::move(den[j]);
    ++kept;
  }
  den.resize(kept);
}

}  // namespace veltrane
