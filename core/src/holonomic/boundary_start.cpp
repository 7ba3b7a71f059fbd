// Where the recurrence of a Zeilberger certificate starts to hold for a sum.
//
// The boundary verdict is a statement about the n at which the range does
// not run backwards; near that n the telescoping can still break (the
// certificate's poles, gamma factors of the summand at their poles, a b(n)
// that is undefined as written). So the relation Σ a_i(n)·S(n+i) = b(n) is
// evaluated on the exact sums at each n from there on, until it has held
// at enough consecutive n past every n where the certificate is undefined;
// the start is the first n of that run at which the certificate is defined.
//
// Values are exact rationals. A gamma factor of the summand whose argument
// has the fractional part φ ≠ 0 is taken relative to Γ(φ): every term of
// the sums and of b(n) carries the same power of Γ(φ), so the relation
// holds exactly when it holds for the reduced values.
#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "flint/flint.hpp"
#include "holonomic/boundary.hpp"
#include "poly/factor_z.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// Consecutive n at which the relation must hold, beyond the order J, and
// the most n that are looked at.
constexpr std::int64_t kStartRunBeyondOrder = 2;
constexpr std::int64_t kStartSteps = 64;
// The most terms of the summand evaluated for one range.
constexpr std::int64_t kStartTerms = std::int64_t{1} << 14;

PointValue bs_value(BigRat v) { return {PointValue::Kind::Value, std::move(v)}; }
PointValue bs_undefined() { return {PointValue::Kind::Undefined, {}}; }
PointValue bs_too_large() { return {PointValue::Kind::TooLarge, {}}; }

BigRat bs_factorial(std::uint64_t m) {
  Fmpz f;
  fmpz_fac_ui(f.get(), m);
  return BigRat(fmpz_to_integer(f));
}

// p(x) for a polynomial in k over ℚ(n), at n = m; none where a coefficient's
// denominator vanishes at m.
std::optional<BigRat> bs_poly_at(const QFieldPoly& p, const BigRat& m, const BigRat& x) {
  BigRat acc = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    std::optional<BigRat> c = qfield_elem_eval(p.coeffs[i], m);
    if (!c) return std::nullopt;
    acc = acc * x + *c;
  }
  return acc;
}

bool bs_within(const BigRat& v) { return rational_within_bits(v); }

}  // namespace

PointValue reduced_gamma(const BigRat& x) {
  BigInt fb;
  mpz_fdiv_q(fb.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
  const BigRat phi = x - BigRat(fb);
  if (phi == 0) {
    if (x <= 0) return bs_undefined();
    if (x > kBoundaryMaxFactorial) return bs_too_large();
    return bs_value(bs_factorial(x.get_num().get_ui() - 1));
  }
  if (fb > kBoundaryMaxFactorial || fb < -kBoundaryMaxFactorial) return bs_too_large();
  // Γ(φ + f)/Γ(φ) = φ(φ + 1)…(φ + f − 1), or 1/((φ − 1)…(φ + f)) for f < 0.
  const long f = fb.get_si();
  BigRat p = 1;
  for (long i = std::min(f, 0L); i < std::max(f, 0L); ++i) p *= phi + BigRat(BigInt(i));
  return bs_value(f < 0 ? BigRat(1 / p) : p);
}

PointValue holonomic_term_at(const HolonomicTerm& term, std::int64_t n, std::int64_t k) {
  const BigRat nv(BigInt(static_cast<long>(n)));
  const BigRat kv(BigInt(static_cast<long>(k)));
  std::optional<BigRat> num = bs_poly_at(term.rational.num, nv, kv);
  std::optional<BigRat> den = bs_poly_at(term.rational.den, nv, kv);
  if (!num || !den) return bs_undefined();
  std::optional<BigRat> zk = rational_pow_bounded(term.z, k);
  std::optional<BigRat> wn = rational_pow_bounded(term.w, n);
  if (!zk || !wn) return bs_too_large();
  BigRat value = *zk * *wn;
  // The net order of the gamma poles: each Γ at a pole raised to e counts e.
  std::int64_t poles = 0;
  bool any_pole = false;
  for (const GammaFactor& g : term.gammas) {
    const BigRat x = BigRat(BigInt(static_cast<long>(g.a))) * nv + BigRat(BigInt(static_cast<long>(g.b))) * kv + g.c;
    const PointValue r = reduced_gamma(x);
    if (r.kind == PointValue::Kind::TooLarge) return r;
    if (r.kind == PointValue::Kind::Undefined) {
      any_pole = true;
      poles += g.e;
      continue;
    }
    std::optional<BigRat> p = rational_pow_bounded(r.value, g.e);
    if (!p) return bs_too_large();
    value *= *p;
  }
  if (*den == 0) return bs_undefined();
  if (any_pole) {
    // More reciprocal poles than poles: a zero of the term; anything else
    // (a pole, or poles that cancel, whose value depends on the direction)
    // is not a value.
    if (poles < 0) return bs_value(BigRat(0));
    return bs_undefined();
  }
  value *= *num / *den;
  return bs_value(std::move(value));
}

std::vector<std::int64_t> certificate_undefined_n(const QFieldFrac& certificate) {
  std::vector<std::int64_t> out;
  for (const QFieldPoly* p : {&certificate.num, &certificate.den}) {
    for (const QFieldElem& c : p->coeffs) {
      if (c.is_zero() || c.den.degree() < 1) continue;
      // The denominator times the lcm of its coefficients' denominators.
      BigInt l = 1;
      for (const BigRat& x : c.den.coeffs) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
      std::vector<BigInt> ints;
      for (const BigRat& x : c.den.coeffs) ints.push_back(BigInt(x.get_num() * (l / x.get_den())));
      const UniPoly d{fmpz_poly_from_fmpz_coeffs(ints), 0};
      Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(d);
      if (!f.ok()) continue;
      const std::vector<std::int64_t> roots = linear_integer_roots(f.value(), std::numeric_limits<std::int64_t>::min(),
                                                                   std::numeric_limits<std::int64_t>::max());
      out.insert(out.end(), roots.begin(), roots.end());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

RecurrenceStart check_recurrence_start(const HolonomicTerm& term, const std::vector<QFieldElem>& coeffs,
                                       const IntegerAffine& k_lo, const IntegerAffine& k_hi, std::int64_t from,
                                       const std::vector<std::int64_t>& certificate_poles,
                                       const std::vector<BoundaryTerm>* boundary) {
  RecurrenceStart out;
  std::int64_t work = 0;
  std::map<std::int64_t, PointValue> sums;
  // S(m) = Σ_{k=k_lo(m)}^{k_hi(m)} F(m, k).
  const auto sum_at = [&](std::int64_t m) -> PointValue {
    if (auto it = sums.find(m); it != sums.end()) return it->second;
    std::int64_t lo = 0, hi = 0, t = 0;
    if (__builtin_mul_overflow(k_lo.slope, m, &t) || __builtin_add_overflow(t, k_lo.constant, &lo) ||
        __builtin_mul_overflow(k_hi.slope, m, &t) || __builtin_add_overflow(t, k_hi.constant, &hi)) {
      return bs_too_large();
    }
    PointValue s = bs_value(BigRat(0));
    if (hi < lo - 1) s = bs_undefined();
    if (hi - lo + 1 > kStartTerms - work) s = bs_too_large();
    for (std::int64_t k = lo; s.kind == PointValue::Kind::Value && k <= hi; ++k) {
      ++work;
      const PointValue f = holonomic_term_at(term, m, k);
      if (f.kind != PointValue::Kind::Value) {
        s = f;
      } else {
        s.value += f.value;
        if (!bs_within(s.value)) s = bs_too_large();
      }
    }
    sums.emplace(m, s);
    return s;
  };
  const std::int64_t order = static_cast<std::int64_t>(coeffs.size()) - 1;
  const std::int64_t run_needed = order + kStartRunBeyondOrder;
  const std::int64_t last_pole = certificate_poles.empty() ? from - 1 : std::max(from - 1, certificate_poles.back());
  std::int64_t run = 0;
  std::optional<std::int64_t> last_bad;
  bool last_bad_unequal = false;
  for (std::int64_t step = 0; step < kStartSteps; ++step) {
    const std::int64_t m = from + step;
    // Σ a_i(m)·S(m+i) against b(m).
    bool holds = true;
    bool unequal = false;
    BigRat lhs = 0;
    const BigRat mv(BigInt(static_cast<long>(m)));
    for (std::int64_t i = 0; i <= order && holds; ++i) {
      const std::optional<BigRat> a = qfield_elem_eval(coeffs[static_cast<std::size_t>(i)], mv);
      const PointValue s = sum_at(m + i);
      if (s.kind == PointValue::Kind::TooLarge) {
        out.failure = "the sums at n = " + std::to_string(m) + " and above are too large to check exactly";
        return out;
      }
      if (!a || s.kind == PointValue::Kind::Undefined) {
        holds = false;
      } else {
        lhs += *a * s.value;
      }
    }
    if (holds) {
      const PointValue b = boundary ? boundary_value_at(*boundary, m) : bs_value(BigRat(0));
      if (b.kind == PointValue::Kind::TooLarge) {
        out.failure = "b(n) at n = " + std::to_string(m) + " is too large to check exactly";
        return out;
      }
      holds = b.kind == PointValue::Kind::Value && b.value == lhs;
      unequal = b.kind == PointValue::Kind::Value && !holds;
    }
    if (holds) {
      ++run;
    } else {
      run = 0;
      last_bad = m;
      last_bad_unequal = unequal;
    }
    if (run >= run_needed && m > last_pole) {
      out.checked_to = m;
      for (std::int64_t v = m - run + 1; v <= m; ++v) {
        if (std::binary_search(certificate_poles.begin(), certificate_poles.end(), v)) continue;
        out.valid_from = v;
        if (v == from) return out;
        // What is wrong at v − 1: the relation there, or only the certificate.
        out.below = v - 1 != last_bad  ? RecurrenceStart::Below::CertificateUndefined
                    : last_bad_unequal ? RecurrenceStart::Below::Unequal
                                       : RecurrenceStart::Below::Undefined;
        return out;
      }
    }
  }
  out.failure = "the relation did not hold at " + std::to_string(run_needed) +
                " consecutive n on the exact sums for n = " + std::to_string(from) + ".." +
                std::to_string(from + kStartSteps - 1);
  return out;
}

}  // namespace veltrane
