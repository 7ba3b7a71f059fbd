// Dense polynomial arithmetic over a word-size prime field: schoolbook
// division, products modulo a polynomial, powers and Euclid's gcd. Powers
// modulo a polynomial of larger degree run through FLINT's nmod_poly (the
// same unique result, with its pre-inverted reduction); the rest is plain
// quadratic arithmetic.
#include "poly/fp_poly.hpp"

#include "flint/flint_nmod.hpp"

namespace veltrane {
namespace {

// Below this degree of the modulus the schoolbook square-and-multiply is
// as fast as the conversions into FLINT.
constexpr std::int64_t kFpPowmodFlintDegree = 16;

FpPoly fp_poly_zero() { return FpPoly{0}; }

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

FpPoly fp_poly_powmod_flint(const FpPoly& base, std::uint64_t e, const FpPoly& m, std::uint64_t p) {
  FlintNmodPoly fb(p), fm(p), fr(p);
  for (std::size_t i = 0; i < base.size(); ++i) nmod_poly_set_coeff_ui(fb.get(), static_cast<slong>(i), base[i]);
  for (std::size_t i = 0; i < m.size(); ++i) nmod_poly_set_coeff_ui(fm.get(), static_cast<slong>(i), m[i]);
  nmod_poly_powmod_ui_binexp(fr.get(), fb.get(), e, fm.get());
  const slong len = nmod_poly_length(fr.get());
  if (len == 0) return fp_poly_zero();
  FpPoly out(static_cast<std::size_t>(len));
  for (slong i = 0; i < len; ++i) out[static_cast<std::size_t>(i)] = nmod_poly_get_coeff_ui(fr.get(), i);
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

FpPoly fp_poly_powmod(const FpPoly& base, std::uint64_t e, const FpPoly& m, std::uint64_t p) {
  const std::int64_t dm = fp_poly_degree(m);
  if (dm < 0) return fp_poly_zero();
  if (e == 0) return FpPoly{1};
  FpPoly b = fp_poly_divrem(base, m, p)->second;
  if (dm >= kFpPowmodFlintDegree) return fp_poly_powmod_flint(b, e, fp_poly_trim(m), p);
  FpPoly acc{1};
  while (e != 0) {
    if ((e & 1) != 0) acc = fp_poly_mulmod(acc, b, m, p);
    e >>= 1;
    if (e != 0) b = fp_poly_mulmod(b, b, m, p);
  }
  return acc;
}

FpPoly fp_poly_gcd(const FpPoly& a, const FpPoly& b, std::uint64_t p) {
  FpPoly x = fp_poly_trim(a), y = fp_poly_trim(b);
  while (!y.empty()) {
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
