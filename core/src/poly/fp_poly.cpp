// Dense polynomial arithmetic over a word-size prime field: schoolbook
// division, products modulo a polynomial, powers and Euclid's gcd.
//
// Powers modulo a polynomial m are the hot loop of root finding, so they
// take faster routes to the same unique result: for p < 2^32 the products of
// residues fit in 64 bits and are summed in 128 bits with one reduction per
// coefficient, and the reduction modulo m is a product with the table of
// x^(d+i) mod m (d = deg m); for larger p, FLINT's nmod_poly.
#include "poly/fp_poly.hpp"

#include <algorithm>

#include "flint/flint_nmod.hpp"

// GCC's dynamic vectoriser cost model for one function (Clang's default
// vectoriser already handles the loop).
#if defined(__GNUC__) && !defined(__clang__)
#define VELTRANE_FP_VECTORIZE __attribute__((optimize("vect-cost-model=dynamic")))
#else
#define VELTRANE_FP_VECTORIZE
#endif

namespace veltrane {
namespace {

FpPoly fp_poly_zero() { return FpPoly{0}; }

__extension__ typedef unsigned __int128 FpU128;

constexpr std::uint64_t kFpSmallPrimeLimit = std::uint64_t{1} << 32;
// From this degree on, one product modulo m or one division step is long
// enough to poll the budget after it.
constexpr std::int64_t kFpPollDegree = 256;

bool fp_poll_large(FpWorkStop* work, std::int64_t degree) {
  return work != nullptr && degree >= kFpPollDegree && work->poll();
}

// Products modulo a fixed monic m of degree d ≥ 1 over F_p, p < 2^32.
// Residues are kept as 32-bit words; each product of two is below 2^64 and
// is summed as its low and high 32-bit halves in two 64-bit accumulators,
// which cannot overflow for fewer than 2^32 terms.
class FpSmallMulMod {
 public:
  FpSmallMulMod(const FpPoly& monic_m, std::uint64_t p) : p_(p), d_(monic_m.size() - 1) {
    // table_[i] = x^(d+i) mod m, for i = 0 .. d − 2; m_ the low coefficients.
    m_.resize(d_);
    for (std::size_t j = 0; j < d_; ++j) m_[j] = static_cast<std::uint32_t>(monic_m[j]);
    FpPoly t(d_);
    for (std::size_t j = 0; j < d_; ++j) t[j] = word_sub_reduced(0, monic_m[j], p);
    table_.reserve(d_ > 1 ? d_ - 1 : 0);
    for (std::size_t i = 0; i + 1 < d_; ++i) {
      table_.emplace_back(t.begin(), t.end());
      t = times_x(t);
    }
  }

  using Words = std::vector<std::uint32_t>;

  // a·b mod m for a, b of length d; a·a when b is null (each product of
  // two different coefficients is then formed once and doubled).
  Words mul(const Words& a, const Words* b) const {
    const std::size_t d = d_;
    std::vector<std::uint64_t> lo(2 * d - 1, 0), hi(2 * d - 1, 0);
    if (b != nullptr) {
      for (std::size_t i = 0; i < d; ++i) add_row(lo.data() + i, hi.data() + i, a[i], b->data(), d);
    } else {
      for (std::size_t i = 0; i + 1 < d; ++i) {
        add_row(lo.data() + 2 * i + 1, hi.data() + 2 * i + 1, a[i], a.data() + i + 1, d - i - 1);
      }
      for (std::size_t k = 0; k < 2 * d - 1; ++k) {
        lo[k] *= 2;
        hi[k] *= 2;
      }
      for (std::size_t i = 0; i < d; ++i) add_row(lo.data() + 2 * i, hi.data() + 2 * i, a[i], a.data() + i, 1);
    }
    for (std::size_t i = 0; i + 1 < d; ++i) {
      add_row(lo.data(), hi.data(), static_cast<std::uint32_t>(fold(lo[d + i], hi[d + i])), table_[i].data(), d);
    }
    Words out(d);
    for (std::size_t j = 0; j < d; ++j) out[j] = static_cast<std::uint32_t>(fold(lo[j], hi[j]));
    return out;
  }

  // x·a mod m.
  FpPoly times_x(const FpPoly& a) const {
    FpPoly out(d_);
    const std::uint64_t lead = a[d_ - 1];
    for (std::size_t j = d_ - 1; j > 0; --j) out[j] = word_sub_reduced(a[j - 1], word_mulmod(lead, m_[j], p_), p_);
    out[0] = word_sub_reduced(0, word_mulmod(lead, m_[0], p_), p_);
    return out;
  }

 private:
  // lo/hi[j] += c·row[j] for j < n, split into 32-bit halves.
  // A 32 × 32 → 64-bit product per entry, which the vectoriser turns into
  // packed multiplies (GCC's very cheap cost model of -O2 leaves it scalar).
  VELTRANE_FP_VECTORIZE static void add_row(std::uint64_t* lo, std::uint64_t* hi, std::uint32_t c,
                                            const std::uint32_t* row, std::size_t n) {
    if (c == 0) return;
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint64_t prod = static_cast<std::uint64_t>(c) * row[j];
      lo[j] += prod & 0xffffffffULL;
      hi[j] += prod >> 32;
    }
  }

  // (hi·2^32 + lo) mod p.
  std::uint64_t fold(std::uint64_t lo, std::uint64_t hi) const {
    return static_cast<std::uint64_t>(((static_cast<FpU128>(hi) << 32) + lo) % p_);
  }

  std::uint64_t p_;
  std::size_t d_;
  Words m_;
  std::vector<Words> table_;
};

FpPoly fp_poly_powmod_small(const FpPoly& base, std::uint64_t e, const FpPoly& m, std::uint64_t p, FpWorkStop* work) {
  const FpPoly monic_m = fp_poly_monic(m, p);
  const std::size_t d = monic_m.size() - 1;
  const FpSmallMulMod ctx(monic_m, p);
  using Words = FpSmallMulMod::Words;
  FpPoly b64 = base;
  b64.resize(d, 0);
  // x^e (the Frobenius power of root finding): the multiplications by x are
  // shifts.
  const bool base_is_x = d >= 2 && fp_poly_trim(base) == FpPoly{0, 1};
  Words b(b64.begin(), b64.end());
  Words acc(d, 0);
  acc[0] = 1;
  int top = 63;
  while (top >= 0 && ((e >> top) & 1) == 0) --top;
  if (base_is_x) {
    // Left to right: square, then a shift for a set bit.
    for (int bit = top; bit >= 0; --bit) {
      if (fp_poll_large(work, static_cast<std::int64_t>(d))) return fp_poly_zero();
      acc = ctx.mul(acc, nullptr);
      if (((e >> bit) & 1) != 0) {
        const FpPoly shifted = ctx.times_x(FpPoly(acc.begin(), acc.end()));
        acc.assign(shifted.begin(), shifted.end());
      }
    }
  } else {
    // Left to right with windows of up to four bits ending in a one: the odd
    // powers b, b^3, ..., b^15 are made first.
    std::vector<Words> odd{b};
    const Words b2 = ctx.mul(b, nullptr);
    for (int k = 1; k < 8; ++k) odd.push_back(ctx.mul(odd.back(), &b2));
    int bit = top;
    while (bit >= 0) {
      if (fp_poll_large(work, static_cast<std::int64_t>(d))) return fp_poly_zero();
      if (((e >> bit) & 1) == 0) {
        acc = ctx.mul(acc, nullptr);
        --bit;
        continue;
      }
      int low = std::max(bit - 3, 0);
      while (((e >> low) & 1) == 0) ++low;
      const std::uint64_t window = (e >> low) & ((std::uint64_t{1} << (bit - low + 1)) - 1);
      for (int k = low; k <= bit; ++k) acc = ctx.mul(acc, nullptr);
      acc = ctx.mul(acc, &odd[window / 2]);
      bit = low - 1;
    }
  }
  FpPoly out = fp_poly_trim(FpPoly(acc.begin(), acc.end()));
  if (out.empty()) return fp_poly_zero();
  return out;
}

FpPoly fp_poly_reduce_schoolbook(FpPoly a, const FpPoly& b, std::uint64_t inv_lead, std::uint64_t p) {
  const std::int64_t db = fp_poly_degree(b);
  std::int64_t da = fp_poly_degree(a);
  while (da >= db) {
    const std::uint64_t q = word_mulmod(a[static_cast<std::size_t>(da)], inv_lead, p);
    const std::size_t shift = static_cast<std::size_t>(da - db);
    if (q != 0) {
      for (std::int64_t i = 0; i <= db; ++i) {
        const std::size_t k = shift + static_cast<std::size_t>(i);
        a[k] = word_sub_reduced(a[k], word_mulmod(q, b[static_cast<std::size_t>(i)], p), p);
      }
    }
    a[static_cast<std::size_t>(da)] = 0;
    da = fp_poly_degree(a);
  }
  return fp_poly_trim(std::move(a));
}

// Square-and-multiply with FLINT's products modulo m (pre-inverted), polled
// after each product on large moduli.
FpPoly fp_poly_powmod_flint(const FpPoly& base, std::uint64_t e, const FpPoly& m, std::uint64_t p, FpWorkStop* work) {
  FlintNmodPoly fb(p), fm(p), facc(p), fminv(p), ftmp(p);
  for (std::size_t i = 0; i < base.size(); ++i) nmod_poly_set_coeff_ui(fb.get(), static_cast<slong>(i), base[i]);
  for (std::size_t i = 0; i < m.size(); ++i) nmod_poly_set_coeff_ui(fm.get(), static_cast<slong>(i), m[i]);
  const std::int64_t d = fp_poly_degree(m);
  // The inverse of the reversal of m modulo x^(d+1), for the reductions.
  nmod_poly_reverse(ftmp.get(), fm.get(), static_cast<slong>(d) + 1);
  nmod_poly_inv_series(fminv.get(), ftmp.get(), static_cast<slong>(d) + 1);
  nmod_poly_set_coeff_ui(facc.get(), 0, 1);
  int top = 63;
  while (top >= 0 && ((e >> top) & 1) == 0) --top;
  for (int bit = top; bit >= 0; --bit) {
    if (fp_poll_large(work, d)) return fp_poly_zero();
    nmod_poly_mulmod_preinv(ftmp.get(), facc.get(), facc.get(), fm.get(), fminv.get());
    nmod_poly_swap(ftmp.get(), facc.get());
    if (((e >> bit) & 1) != 0) {
      nmod_poly_mulmod_preinv(ftmp.get(), facc.get(), fb.get(), fm.get(), fminv.get());
      nmod_poly_swap(ftmp.get(), facc.get());
    }
  }
  const slong len = nmod_poly_length(facc.get());
  if (len == 0) return fp_poly_zero();
  FpPoly out(static_cast<std::size_t>(len));
  for (slong i = 0; i < len; ++i) out[static_cast<std::size_t>(i)] = nmod_poly_get_coeff_ui(facc.get(), i);
  return out;
}

}  // namespace

std::uint64_t fp_rand(FpRng& rng, std::uint64_t p) { return rng.next() % p; }

std::uint64_t fp_rand_nonzero(FpRng& rng, std::uint64_t p) {
  for (;;) {
    const std::uint64_t v = rng.next() % p;
    if (v != 0) return v;
  }
}

std::int64_t fp_poly_degree(const FpPoly& f) {
  std::int64_t d = static_cast<std::int64_t>(f.size()) - 1;
  while (d >= 0 && f[static_cast<std::size_t>(d)] == 0) --d;
  return d;
}

FpPoly fp_poly_trim(FpPoly f) {
  while (!f.empty() && f.back() == 0) f.pop_back();
  return f;
}

FpPoly fp_poly_monic(const FpPoly& f, std::uint64_t p) {
  FpPoly out = fp_poly_trim(f);
  if (out.empty()) return out;
  const std::uint64_t inv = word_inverse(out.back(), p);
  for (std::uint64_t& c : out) c = word_mulmod(c, inv, p);
  return out;
}

std::optional<std::pair<FpPoly, FpPoly>> fp_poly_divrem(const FpPoly& a, const FpPoly& b, std::uint64_t p) {
  const std::int64_t db = fp_poly_degree(b);
  if (db < 0) return std::nullopt;
  const std::int64_t da = fp_poly_degree(a);
  if (da < db) return std::make_pair(fp_poly_zero(), fp_poly_trim(a));
  const std::uint64_t inv = word_inverse(b[static_cast<std::size_t>(db)], p);
  FpPoly r(a.begin(), a.begin() + da + 1);
  FpPoly q(static_cast<std::size_t>(da - db + 1), 0);
  for (std::int64_t k = da; k >= db; --k) {
    const std::uint64_t lead = r[static_cast<std::size_t>(k)];
    if (lead == 0) continue;
    const std::uint64_t c = word_mulmod(lead, inv, p);
    const std::size_t shift = static_cast<std::size_t>(k - db);
    q[shift] = c;
    for (std::int64_t i = 0; i <= db; ++i) {
      const std::size_t t = shift + static_cast<std::size_t>(i);
      r[t] = word_sub_reduced(r[t], word_mulmod(c, b[static_cast<std::size_t>(i)], p), p);
    }
  }
  q = fp_poly_trim(std::move(q));
  if (q.empty()) q = fp_poly_zero();
  r = fp_poly_trim(std::move(r));
  if (r.empty()) r = fp_poly_zero();
  return std::make_pair(std::move(q), std::move(r));
}

FpPoly fp_poly_mulmod(const FpPoly& a, const FpPoly& b, const FpPoly& m, std::uint64_t p) {
  const std::int64_t da = fp_poly_degree(a), db = fp_poly_degree(b), dm = fp_poly_degree(m);
  if (da < 0 || db < 0 || dm < 0) return fp_poly_zero();
  FpPoly prod(static_cast<std::size_t>(da + db + 1), 0);
  for (std::int64_t i = 0; i <= da; ++i) {
    const std::uint64_t ai = a[static_cast<std::size_t>(i)];
    if (ai == 0) continue;
    for (std::int64_t j = 0; j <= db; ++j) {
      const std::size_t k = static_cast<std::size_t>(i + j);
      prod[k] = word_add_reduced(prod[k], word_mulmod(ai, b[static_cast<std::size_t>(j)], p), p);
    }
  }
  FpPoly r = fp_poly_reduce_schoolbook(std::move(prod), m, word_inverse(m[static_cast<std::size_t>(dm)], p), p);
  if (r.empty()) return fp_poly_zero();
  return r;
}

FpPoly fp_poly_powmod(const FpPoly& base, std::uint64_t e, const FpPoly& m, std::uint64_t p, FpWorkStop* work) {
  const std::int64_t dm = fp_poly_degree(m);
  if (dm < 0) return fp_poly_zero();
  if (e == 0) return FpPoly{1};
  if (dm == 0) return fp_poly_zero();  // everything is 0 modulo a unit
  const FpPoly b = fp_poly_divrem(base, m, p)->second;
  if (p < kFpSmallPrimeLimit) return fp_poly_powmod_small(b, e, m, p, work);
  return fp_poly_powmod_flint(b, e, fp_poly_trim(m), p, work);
}

FpPoly fp_poly_gcd(const FpPoly& a, const FpPoly& b, std::uint64_t p, FpWorkStop* work) {
  FpPoly x = fp_poly_trim(a), y = fp_poly_trim(b);
  while (!y.empty()) {
    if (fp_poll_large(work, static_cast<std::int64_t>(y.size()))) return fp_poly_zero();
    FpPoly r = fp_poly_divrem(x, y, p)->second;
    x = std::move(y);
    y = fp_poly_trim(std::move(r));
  }
  if (x.empty()) return fp_poly_zero();
  return fp_poly_monic(x, p);
}

FpPoly fp_poly_derivative(const FpPoly& f, std::uint64_t p) {
  const std::int64_t d = fp_poly_degree(f);
  if (d <= 0) return fp_poly_zero();
  FpPoly out(static_cast<std::size_t>(d));
  for (std::int64_t i = 0; i < d; ++i) {
    out[static_cast<std::size_t>(i)] =
        word_mulmod(static_cast<std::uint64_t>(i + 1) % p, f[static_cast<std::size_t>(i + 1)], p);
  }
  out = fp_poly_trim(std::move(out));
  if (out.empty()) return fp_poly_zero();
  return out;
}

std::uint64_t fp_poly_eval(const FpPoly& f, std::uint64_t x, std::uint64_t p) {
  std::uint64_t acc = 0;
  const std::uint64_t xr = x % p;
  for (std::size_t i = f.size(); i-- > 0;) acc = word_add_reduced(word_mulmod(acc, xr, p), f[i], p);
  return acc;
}

}  // namespace veltrane
