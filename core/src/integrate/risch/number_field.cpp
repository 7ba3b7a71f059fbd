// Arithmetic in a number field ℚ[α]/(m) and in K[x].
//
// Every K product is reduced modulo m at once, so elements stay below
// deg m and equality is vector equality. Inverses come from the extended
// gcd of the integer forms of a and m (the cofactor of a over their
// resultant). The two long loops over K[x], long division and the Euclidean
// gcd, poll cancellation and charge the budget per step, and the reduction
// inside a division step polls the clock per coefficient.
#include "integrate/risch/number_field.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

// Cancellation is looked at first, so a cancelled run is reported as cancelled even when its
// budget is spent too.
std::optional<KAbsent> nf_budget_stop() {
  if (is_cancelled()) return KAbsent::of(KAbsent::Kind::Cancelled);
  if (std::optional<BudgetExceeded> b = check_time_and_steps()) return KAbsent{KAbsent::Kind::Budget, *b};
  return std::nullopt;
}

// Finds the degree without needing trimmed input, since zero coefficients at the top are skipped.
// The zero polynomial gives −1, which the callers test as a negative degree.
std::int64_t kpoly_top(const KPoly& a) {
  for (std::size_t i = a.size(); i > 0; --i) {
    if (!qpoly_is_zero(a[i - 1])) return static_cast<std::int64_t>(i) - 1;
  }
  return -1;
}

}  // namespace

std::string KAbsent::display() const {
  switch (kind) {
    case Kind::NotInvertible: return "not invertible";
    case Kind::ZeroDivisor: return "zero divisor of a reducible minimal polynomial";
    // The text names the exceeded budget when that detail was recorded.
    case Kind::Budget: return budget ? budget->display() : std::string("budget exhausted");
    case Kind::Cancelled: return "cancelled";
    case Kind::Inexact: return "not an exact quotient";
    case Kind::PowerCap: return "exponent beyond the power cap";
  }
  return "absent";
}

// An empty slice counts as zero, which matches the trimmed form of the zero element.
bool rat_slice_is_zero(std::span<const BigRat> a) {
  return std::all_of(a.begin(), a.end(), [](const BigRat& c) { return c == 0; });
}

bool qpoly_is_zero(const QPoly& a) { return rat_slice_is_zero(a); }

// Gives the canonical form: trimmed and of degree below deg m. With m = α² − 2, α³ becomes 2α.
// Zero becomes the empty vector, which inv relies on to recognise it.
QPoly NumberField::reduce(const QPoly& a) const {
  QPoly r = a;
  qpoly_trim(r);
  if (qpoly_degree(r) < qpoly_degree(m)) return r;
  return qpoly_divrem(r, m).second;
}

QPoly NumberField::from_i64(std::int64_t n) const { return reduce(QPoly{BigRat(static_cast<long>(n))}); }

QPoly NumberField::add(const QPoly& a, const QPoly& b) const { return reduce(qpoly_add(a, b)); }

QPoly NumberField::sub(const QPoly& a, const QPoly& b) const { return reduce(qpoly_sub(a, b)); }

QPoly NumberField::mul(const QPoly& a, const QPoly& b) const { return reduce(qpoly_mul(a, b)); }

QPoly NumberField::neg(const QPoly& a) const { return reduce(qpoly_scale(a, BigRat(-1))); }

// Over ℤ: with A = L·a and M the integer forms of a and m, FLINT's
// extended gcd gives s·A + t·M = res(A, M), so a⁻¹ = L·s/res mod m; a zero
// resultant is a common factor. Its multimodular resultant avoids the
// swell of a Euclidean sequence over ℚ, which on large fields took
// seconds per inverse without a chance to poll the budget.
// A field of small degree with small coefficients takes the Euclidean
// sequence over ℚ instead: there it has no room to swell, and the modular
// gcd's set-up costs far more than it. The inverse is the same one.
namespace {

// Numerators and denominators are both bounded, since the Euclidean sequence over ℚ can swell
// through either.
bool nf_small_for_euclid(const QPoly& p) {
  constexpr std::size_t kMaxBits = 64;
  return std::all_of(p.begin(), p.end(), [](const BigRat& c) {
    return mpz_sizeinbase(c.get_num_mpz_t(), 2) <= kMaxBits && mpz_sizeinbase(c.get_den_mpz_t(), 2) <= kMaxBits;
  });
}

}  // namespace

// With m = α² − 2 the inverse of α is α/2 by either route. Zero is reported as NotInvertible. A
// nonzero element without an inverse is a ZeroDivisor, which can happen only when m is reducible.
KResult<QPoly> NumberField::inv(const QPoly& a) const {
  constexpr std::int64_t kEuclidMaxDegree = 8;
  const QPoly r = reduce(a);
  if (r.empty()) return err(KAbsent::of(KAbsent::Kind::NotInvertible));
  // A rational element needs no gcd, and because it is nonzero this case cannot fail.
  if (r.size() == 1) return QPoly{BigRat(1 / r[0])};
  if (qpoly_degree(m) <= kEuclidMaxDegree && nf_small_for_euclid(r) && nf_small_for_euclid(m)) {
    std::optional<QPoly> s = poly_invmod<QField>(r, m);
    if (!s) return err(KAbsent::of(KAbsent::Kind::ZeroDivisor));
    return reduce(*s);
  }
  const FlintPoly A = qpoly_to_fmpz_poly(r);
  const FlintPoly M = qpoly_to_fmpz_poly(m);
  // Recovers L as the ratio of the leading coefficients of A and r. For r = α/2 + 1/3 with integer
  // form 3α + 2, that is 3/(1/2) = 6.
  const BigRat lift = collect_rationals_from_fmpz(A, A.length() - 1, A.length())[0] / r.back();
  Fmpz res;
  FlintPoly s, t;
  fmpz_poly_xgcd(res.get(), s.get(), t.get(), A.get(), M.get());
  if (fmpz_is_zero(res.get())) return err(KAbsent::of(KAbsent::Kind::ZeroDivisor));
  const BigRat scale = lift / BigRat(fmpz_to_integer(res));
  // Modulo m the term t·M vanishes whatever factor M carries, so only the scaling of a has to be
  // undone.
  return reduce(qpoly_scale(collect_rationals_from_fmpz(s, 0, s.length()), scale));
}

// Column j holds the coordinates of a·αʲ, and row k belongs to αᵏ. For a = 1 + α with α² = 2 the
// columns are (1, 1) and (2, 1). A modulus of degree below 1 gives a 1×1 matrix.
std::vector<std::vector<BigRat>> NumberField::mul_matrix(const QPoly& a) const {
  const std::int64_t n = qpoly_degree(m);
  const QPoly r = reduce(a);
  if (n < 1) return {{r.empty() ? BigRat(0) : r[0]}};
  const auto size = static_cast<std::size_t>(n);
  std::vector<std::vector<BigRat>> out(size, std::vector<BigRat>(size));
  for (std::size_t j = 0; j < size; ++j) {
    QPoly basis(j + 1);
    basis[j] = 1;
    const QPoly p = mul(r, basis);
    // A product shorter than n leaves the remaining rows of the column at zero.
    for (std::size_t k = 0; k < size && k < p.size(); ++k) out[k][j] = p[k];
  }
  return out;
}

// The sum of the diagonal of the multiplication matrix, so 1 + α with α² = 2 has trace 2.
BigRat NumberField::trace(const QPoly& a) const {
  const std::vector<std::vector<BigRat>> mm = mul_matrix(a);
  BigRat t = 0;
  for (std::size_t i = 0; i < mm.size(); ++i) t += mm[i][i];
  return t;
}

// Builds aᵢ − bᵢ·α for i from lo to hi, taking 0 for an index past the end of a or b. Entry 0 of
// the result belongs to index lo, which must not be negative. The result is not trimmed, so zeros
// at the top can remain.
KPoly nf_reduce_map(const NumberField& k, const QPoly& a, const QPoly& b, std::int64_t lo, std::int64_t hi) {
  KPoly out;
  for (std::int64_t i = lo; i <= hi; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const BigRat ai = u < a.size() ? a[u] : BigRat(0);
    const BigRat bi = u < b.size() ? b[u] : BigRat(0);
    out.push_back(k.reduce(QPoly{ai, -bi}));
  }
  return out;
}

// Drops zero coefficients from the top, so that back() is the leading coefficient and an empty
// vector is the zero polynomial. The division and gcd loops depend on both.
KPoly kpoly_trim(KPoly a) {
  while (!a.empty() && qpoly_is_zero(a.back())) a.pop_back();
  return a;
}

KPoly kpoly_normalize(KPoly a) { return kpoly_trim(std::move(a)); }

// The output starts as zero elements, so operands of different lengths need no special case.
// Leading terms can cancel, hence the trim.
KPoly kpoly_add(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = k.add(out[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = k.add(out[i], b[i]);
  return kpoly_trim(std::move(out));
}

KPoly kpoly_sub(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = k.add(out[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = k.sub(out[i], b[i]);
  return kpoly_trim(std::move(out));
}

KPoly kpoly_mul(const NumberField& k, const KPoly& a, const KPoly& b) {
  const std::int64_t da = kpoly_top(a), db = kpoly_top(b);
  if (da < 0 || db < 0) return {};
  // Each coefficient is summed unreduced and reduced modulo m once.
  KPoly out(static_cast<std::size_t>(da + db + 1));
  for (std::int64_t i = 0; i <= da; ++i) {
    const QPoly& ai = a[static_cast<std::size_t>(i)];
    if (qpoly_is_zero(ai)) continue;
    for (std::int64_t j = 0; j <= db; ++j) {
      const QPoly& bj = b[static_cast<std::size_t>(j)];
      if (qpoly_is_zero(bj)) continue;
      QPoly& e = out[static_cast<std::size_t>(i + j)];
      e = qpoly_add(e, qpoly_mul(ai, bj));
    }
  }
  // Over a reducible m the product of two nonzero leading coefficients can reduce to zero, so the
  // trim is needed here as well.
  for (QPoly& e : out) e = k.reduce(e);
  return kpoly_trim(std::move(out));
}

KPoly kpoly_scale(const NumberField& k, const KPoly& a, const QPoly& c) {
  if (qpoly_is_zero(c)) return {};
  KPoly out;
  out.reserve(a.size());
  for (const QPoly& ai : a) out.push_back(k.mul(ai, c));
  return kpoly_trim(std::move(out));
}

KPoly kpoly_derivative(const NumberField& k, const KPoly& a) {
  if (a.size() <= 1) return {};
  KPoly out;
  for (std::size_t j = 1; j < a.size(); ++j) out.push_back(k.mul(k.from_i64(static_cast<std::int64_t>(j)), a[j]));
  return kpoly_trim(std::move(out));
}

KPoly kpoly_integrate(const NumberField& k, const KPoly& a) {
  const KPoly c = kpoly_trim(a);
  if (c.empty()) return {};
  // The constant of integration is 0 and fills index 0, so coefficient i − 1 of the input, divided
  // by i, lands at index i. For 2x the list [0, 2] becomes [0, 0, 1], which is x².
  KPoly out{QPoly{}};
  for (std::size_t i = 1; i <= c.size(); ++i) {
    KResult<QPoly> l = k.inv(k.from_i64(static_cast<std::int64_t>(i)));
    if (!l) panic("nonzero integer is invertible in a field");
    out.push_back(k.mul(c[i - 1], *l));
  }
  return kpoly_trim(std::move(out));
}

// Square and multiply: for e = 5, binary 101, acc takes a and then a⁴. An exponent of 0 gives 1,
// for the zero polynomial too. The cap is tested before any work is done.
KResult<KPoly> kpoly_pow(const NumberField& k, const KPoly& a, std::uint32_t e) {
  if (e > static_cast<std::uint32_t>(kMaxRischExponent)) return err(KAbsent::of(KAbsent::Kind::PowerCap));
  KPoly acc{k.from_i64(1)};
  KPoly base = kpoly_trim(a);
  while (e != 0) {
    if (e & 1U) acc = kpoly_mul(k, acc, base);
    e >>= 1U;
    // The squaring after the last bit would not be used, and it would be the largest product of
    // all.
    if (e != 0) base = kpoly_mul(k, base, base);
  }
  return acc;
}

// The zero polynomial comes back as zero without an error. Otherwise the leading coefficient must
// be invertible, and its ZeroDivisor failure is passed on. 2x + 4 becomes x + 2.
KResult<KPoly> kpoly_monic(const NumberField& k, const KPoly& a) {
  const std::int64_t d = kpoly_top(a);
  if (d < 0) return KPoly{};
  KResult<QPoly> l = k.inv(a[static_cast<std::size_t>(d)]);
  if (!l) return err(std::move(l).error());
  return kpoly_scale(k, a, *l);
}

KResult<std::pair<KPoly, KPoly>> kpoly_divrem(const NumberField& k, const KPoly& a, const KPoly& b) {
  const std::int64_t c = kpoly_top(b);
  if (c < 0) return err(KAbsent::of(KAbsent::Kind::NotInvertible));
  // One inverse of the leading coefficient of b serves every step. If it does not exist the
  // division fails before r is touched.
  KResult<QPoly> l = k.inv(b[static_cast<std::size_t>(c)]);
  if (!l) return err(std::move(l).error());
  KPoly r = kpoly_trim(a);
  const std::int64_t dr = kpoly_top(r);
  if (dr < c) return std::pair<KPoly, KPoly>{KPoly{}, std::move(r)};
  KPoly q(static_cast<std::size_t>(dr - c + 1));
  while (true) {
    if (std::optional<KAbsent> stop = nf_budget_stop()) return err(std::move(*stop));
    const std::int64_t d = kpoly_top(r);
    if (d < c) break;
    const QPoly t = k.mul(r[static_cast<std::size_t>(d)], *l);
    // The coefficients swell along a remainder sequence, so one step can
    // take long: the reduction polls the clock per coefficient.
    for (std::int64_t i = 0; i <= c; ++i) {
      // The first coefficient needs no poll, since the budget was checked at the top of the same
      // step.
      if (i > 0) {
        if (is_cancelled()) return err(KAbsent::of(KAbsent::Kind::Cancelled));
        if (std::optional<BudgetExceeded> b2 = poll_budget()) return err(KAbsent{KAbsent::Kind::Budget, *b2});
      }
      QPoly& e = r[static_cast<std::size_t>(d - c + i)];
      // At i = c the subtraction cancels the leading term of r exactly, because elements are kept
      // in canonical form. The trim then lowers the degree, so the loop ends.
      e = k.sub(e, k.mul(t, b[static_cast<std::size_t>(i)]));
    }
    q[static_cast<std::size_t>(d - c)] = t;
    r = kpoly_trim(std::move(r));
    // An exact division stops here without charging the budget for one more step.
    if (r.empty()) break;
  }
  return std::pair<KPoly, KPoly>{kpoly_trim(std::move(q)), std::move(r)};
}

// A nonzero remainder is reported as Inexact, so a caller that expects b to divide a cannot go on
// with a truncated quotient.
KResult<KPoly> kpoly_exquo(const NumberField& k, const KPoly& a, const KPoly& b) {
  KResult<std::pair<KPoly, KPoly>> qr = kpoly_divrem(k, a, b);
  if (!qr) return err(std::move(qr).error());
  if (!qr->second.empty()) return err(KAbsent::of(KAbsent::Kind::Inexact));
  return std::move(qr->first);
}

// The result is monic, and gcd(a, 0) is a made monic. Two zero polynomials have no monic gcd and
// give NotInvertible. Over a reducible m a division can meet a leading coefficient without an
// inverse, and the failure is passed on.
KResult<KPoly> kpoly_gcd(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly x = kpoly_trim(a), y = kpoly_trim(b);
  while (!y.empty()) {
    if (std::optional<KAbsent> stop = nf_budget_stop()) return err(std::move(*stop));
    KResult<std::pair<KPoly, KPoly>> qr = kpoly_divrem(k, x, y);
    if (!qr) return err(std::move(qr).error());
    x = std::move(y);
    y = std::move(qr->second);
  }
  if (x.empty()) return err(KAbsent::of(KAbsent::Kind::NotInvertible));
  return kpoly_monic(k, x);
}

KResult<std::tuple<KPoly, KPoly, KPoly>> kpoly_gcdex(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly r0 = kpoly_trim(a), r1 = kpoly_trim(b);
  // Throughout the loop r0 = s0·a + t0·b and r1 = s1·a + t1·b. These start values make both true,
  // and each step applies the same combination to all three pairs.
  KPoly s0{k.from_i64(1)}, s1, t0, t1{k.from_i64(1)};
  while (!r1.empty()) {
    KResult<std::pair<KPoly, KPoly>> qr = kpoly_divrem(k, r0, r1);
    if (!qr) return err(std::move(qr).error());
    const KPoly& q = qr->first;
    // q refers to the quotient half of qr, so moving the remainder out leaves it valid for the
    // next two lines.
    r0 = std::exchange(r1, std::move(qr->second));
    // The new s1 is computed from the old s0 and s1 before either is overwritten.
    s0 = std::exchange(s1, kpoly_sub(k, s0, kpoly_mul(k, q, s1)));
    t0 = std::exchange(t1, kpoly_sub(k, t0, kpoly_mul(k, q, t1)));
  }
  // Two zero inputs give an empty gcd and no error, unlike kpoly_gcd, so a caller has to test for
  // it.
  if (r0.empty()) return std::tuple<KPoly, KPoly, KPoly>{KPoly{}, std::move(s0), std::move(t0)};
  KResult<QPoly> l = k.inv(r0.back());
  if (!l) return err(std::move(l).error());
  // All three are scaled by the same inverse, which makes the gcd monic and keeps g = s·a + t·b
  // true.
  return std::tuple<KPoly, KPoly, KPoly>{kpoly_scale(k, r0, *l), kpoly_scale(k, s0, *l), kpoly_scale(k, t0, *l)};
}

// Finds s with s·a ≡ 1 modulo b and degree below that of b; for a = x and b = x − 1 it is 1.
KResult<KPoly> kpoly_diophantine(const NumberField& k, const KPoly& a, const KPoly& b) {
  KResult<std::tuple<KPoly, KPoly, KPoly>> gst = kpoly_gcdex(k, a, b);
  if (!gst) return err(std::move(gst).error());
  const KPoly& g = std::get<0>(*gst);
  // A gcd that is zero or not constant means a has no inverse modulo b.
  if (g.size() != 1) return err(KAbsent::of(KAbsent::Kind::NotInvertible));
  KResult<QPoly> l = k.inv(g[0]);
  if (!l) return err(std::move(l).error());
  KResult<std::pair<KPoly, KPoly>> qr = kpoly_divrem(k, kpoly_scale(k, std::get<1>(*gst), *l), b);
  if (!qr) return err(std::move(qr).error());
  return std::move(qr->second);
}

// Compares up to trailing zeros, in the polynomials and inside their coefficients. Nothing is
// reduced modulo m, so both sides must already be in canonical form: with α² = 2, an unreduced α²
// does not equal 2.
bool kpoly_eq(const KPoly& a, const KPoly& b) {
  const KPoly x = kpoly_trim(a), y = kpoly_trim(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    QPoly u = x[i], v = y[i];
    qpoly_trim(u);
    qpoly_trim(v);
    if (u != v) return false;
  }
  return true;
}

// Returns one entry c·pᵉ per factor, in the order of the input, not a single running product. With
// c = 2 and the factors x² and x + 1 it gives 2x² and 2x + 2. A failed power discards the whole
// list.
KResult<std::vector<KPoly>> kpoly_product(const NumberField& k, const KPoly& c,
                                          const std::vector<std::pair<KPoly, std::uint32_t>>& factors) {
  std::vector<KPoly> out;
  out.reserve(factors.size());
  for (const auto& [p, e] : factors) {
    KResult<KPoly> pe = kpoly_pow(k, p, e);
    if (!pe) return err(std::move(pe).error());
    out.push_back(kpoly_mul(k, c, *pe));
  }
  return out;
}

}  // namespace veltrane
