// Univariate sparse interpolation by the Ben-Or/Tiwari method, and the dense
// interpolation at 1 .. n used beside it.
//
// For f = Σ c_l x^(e_l) the values s_i = f(ω^i) satisfy the linear
// recurrence whose characteristic polynomial has the roots b_l = ω^(e_l);
// Berlekamp–Massey finds its connection polynomial C(x) = Π (1 − b_l x)
// from 2T values, whose roots are the b_l^(−1). The exponents are the
// discrete logarithms of the b_l, and the coefficients solve the transposed
// Vandermonde system Σ c_l b_l^i = s_i.
#include <algorithm>

#include "budget/budget.hpp"
#include "poly/sparse_interp.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kBotPollEvery = 64;
constexpr int kBotChecks = 6;

SparseInterpError bot_error(SparseInterpError::Kind kind) { return SparseInterpError{kind, 0, 0, 0, {}}; }

SparseInterpError bot_budget_error(const BudgetExceeded& b) {
  SparseInterpError e = bot_error(SparseInterpError::Kind::Budget);
  e.budget = b;
  return e;
}

// The connection polynomial of the shortest linear recurrence of s, and its
// length L (nothing meaningful once `work` stopped).
std::pair<FpPoly, std::size_t> bot_berlekamp_massey(const std::vector<std::uint64_t>& s, std::uint64_t p,
                                                    FpWorkStop& work) {
  FpPoly c{1}, b{1};
  std::size_t len = 0, shift = 1;
  std::uint64_t last = 1;
  for (std::size_t n = 0; n < s.size(); ++n) {
    if (n % kBotPollEvery == kBotPollEvery - 1 && work.poll()) break;
    std::uint64_t d = s[n];
    const std::size_t top = std::min(len, c.size() - 1);
    for (std::size_t i = 1; i <= top; ++i) d = word_add_reduced(d, word_mulmod(c[i], s[n - i], p), p);
    if (d == 0) {
      ++shift;
      continue;
    }
    const FpPoly copy = c;
    const std::uint64_t factor = word_mulmod(d, word_inverse(last, p), p);
    if (c.size() < b.size() + shift) c.resize(b.size() + shift, 0);
    for (std::size_t i = 0; i < b.size(); ++i) {
      c[i + shift] = word_sub_reduced(c[i + shift], word_mulmod(factor, b[i], p), p);
    }
    if (2 * len <= n) {
      len = n + 1 - len;
      b = copy;
      last = d;
      shift = 1;
    } else {
      ++shift;
    }
  }
  return {c, len};
}

// The distinct roots of c in F_p, ascending; nothing when the root finder
// gives up.
std::optional<std::vector<std::uint64_t>> bot_distinct_roots(FpPoly c, std::uint64_t p, FpRng& rng, FpWorkStop& work) {
  c = fp_poly_monic(c, p);
  for (;;) {
    const FpPoly g = fp_poly_gcd(c, fp_poly_derivative(c, p), p, &work);
    if (work.stopped()) return std::nullopt;
    if (fp_poly_degree(g) < 1) break;
    c = fp_poly_monic(fp_poly_divrem(c, g, p)->first, p);
  }
  std::vector<std::uint64_t> roots;
  if (fp_poly_degree(c) <= 0) return roots;
  // gcd(c, x^p − x): the product of c's distinct linear factors.
  FpPoly xp = fp_poly_powmod(FpPoly{0, 1}, p, c, p, &work);
  if (xp.size() < 2) xp.resize(2, 0);
  xp[1] = word_sub_reduced(xp[1], 1 % p, p);
  const FpPoly linear = fp_poly_gcd(c, xp, p, &work);
  if (work.stopped() || !fp_poly_roots(linear, p, rng, roots, &work)) return std::nullopt;
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

}  // namespace

Result<SparseTerms, SparseInterpError> sparse_interp_univariate_core(const UnivariateEvaluator& eval, std::uint64_t T,
                                                                     std::uint64_t p, std::uint64_t omega, FpRng& rng) {
  using K = SparseInterpError::Kind;
  const std::uint64_t n_values = 2 * T;  // T ≤ the ceiling: no wrap
  std::vector<std::uint64_t> s;
  s.reserve(n_values);
  std::uint64_t point = 1 % p;
  for (std::uint64_t i = 0; i < n_values; ++i) {
    s.push_back(eval(point) % p);
    point = word_mulmod(point, omega, p);
    if (i % kBotPollEvery == kBotPollEvery - 1) {
      if (auto stop = poll_budget()) return err(bot_budget_error(*stop));
    }
  }
  FpWorkStop work;
  if (work.poll()) return err(bot_budget_error(*work.stop));
  auto [c, len] = bot_berlekamp_massey(s, p, work);
  if (work.stopped()) return err(bot_budget_error(*work.stop));
  if (len == 0) return SparseTerms{};
  std::optional<std::vector<std::uint64_t>> roots = bot_distinct_roots(std::move(c), p, rng, work);
  if (work.stopped()) return err(bot_budget_error(*work.stop));
  if (!roots || roots->size() < len) return err(bot_error(K::RootsNotFound));
  if (auto stop = poll_budget()) return err(bot_budget_error(*stop));
  const FpDiscreteLog dlog(omega, p);
  std::vector<std::uint64_t> nodes;
  std::vector<std::uint32_t> exponents;
  for (std::uint64_t r : *roots) {
    if (nodes.size() % kBotPollEvery == kBotPollEvery - 1 && work.poll()) return err(bot_budget_error(*work.stop));
    if (r == 0) return err(bot_error(K::RootsNotFound));
    const std::uint64_t b = word_inverse(r, p);
    const std::optional<std::uint64_t> e = dlog.log(b);
    if (!e || *e > 0xffffffffULL) return err(bot_error(K::RootsNotFound));
    nodes.push_back(b);
    exponents.push_back(static_cast<std::uint32_t>(*e));
  }
  nodes.resize(len);
  exponents.resize(len);
  if (work.poll()) return err(bot_budget_error(*work.stop));
  const std::vector<std::uint64_t> rhs(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
  std::optional<std::vector<std::uint64_t>> coeffs = fp_solve_transposed_vandermonde(nodes, rhs, p, &work);
  if (work.stopped()) return err(bot_budget_error(*work.stop));
  if (!coeffs) return err(bot_error(K::SingularSystem));
  SparseTerms out;
  for (std::size_t l = 0; l < len; ++l) {
    if ((*coeffs)[l] != 0) out.emplace_back((*coeffs)[l], exponents[l]);
  }
  return out;
}

std::optional<SparseInterpError> sparse_interp_check(std::uint64_t T, std::optional<std::uint32_t> D, std::uint64_t p) {
  using K = SparseInterpError::Kind;
  __extension__ typedef unsigned __int128 BotU128;
  if (!word_is_prime(p)) return SparseInterpError{K::InvalidPrime, p, 0, 0, {}};
  if (static_cast<BotU128>(T) * 2 >= p) return SparseInterpError{K::PrimeTooSmall, p, T, 0, {}};
  if (D && static_cast<std::uint64_t>(*D) + 1 >= p) return SparseInterpError{K::PrimeTooSmallForDegree, p, 0, *D, {}};
  if (T > kInterpTermCeiling || (D && *D > kInterpDegreeCeiling)) {
    return SparseInterpError{K::BoundTooLarge, 0, T, D.value_or(0), {}};
  }
  return std::nullopt;
}

Result<SparseTerms, SparseInterpError> sparse_interp_univariate(const UnivariateEvaluator& eval, std::uint64_t T,
                                                                std::uint64_t p) {
  if (std::optional<SparseInterpError> e = sparse_interp_check(T, std::nullopt, p)) return err(*e);
  const std::uint64_t omega = primitive_root(p);
  FpRng rng{p * 6364136223846793005ULL};
  Result<SparseTerms, SparseInterpError> r = sparse_interp_univariate_core(eval, T, p, omega, rng);
  if (!r) return r;
  // 2T values fix a polynomial of at most T terms, but a box with more terms
  // than T gives values that a wrong polynomial of at most T terms also fits.
  // The terms are checked at random non-zero points, as Zippel's candidates
  // are: a mismatch means the box is not T-sparse.
  for (int check = 0; check < kBotChecks; ++check) {
    const std::uint64_t x = fp_rand_nonzero(rng, p);
    std::uint64_t value = 0;
    for (auto [c, e] : *r) value = word_add_reduced(value, word_mulmod(c, word_powmod(x, e, p), p), p);
    if (eval(x) % p != value) return err(bot_error(SparseInterpError::Kind::RootsNotFound));
  }
  return r;
}

SparseTerms dense_interp_univariate(const std::vector<std::uint64_t>& values, std::uint64_t p) {
  const std::size_t n = values.size();
  if (n == 0 || n > p) return {};
  // Newton's divided differences at the nodes x_k = k + 1: the nodes j
  // apart differ by j, so every division is by a small j < n ≤ p.
  std::vector<std::uint64_t> a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = values[i] % p;
  for (std::size_t j = 1; j < n; ++j) {
    const std::uint64_t inv = word_inverse(j % p, p);
    for (std::size_t i = n - 1; i >= j; --i) a[i] = word_mulmod(word_sub_reduced(a[i], a[i - 1], p), inv, p);
  }
  // Horner over the Newton basis: P = a_(n−1); P ← P·(x − x_i) + a_i.
  FpPoly poly{a[n - 1]};
  for (std::size_t i = n - 1; i-- > 0;) {
    const std::uint64_t xi = (static_cast<std::uint64_t>(i) + 1) % p;
    FpPoly next(poly.size() + 1, 0);
    for (std::size_t k = 0; k < poly.size(); ++k) {
      next[k + 1] = word_add_reduced(next[k + 1], poly[k], p);
      next[k] = word_sub_reduced(next[k], word_mulmod(poly[k], xi, p), p);
    }
    next[0] = word_add_reduced(next[0], a[i], p);
    poly = std::move(next);
  }
  SparseTerms out;
  for (std::size_t j = 0; j < poly.size(); ++j) {
    if (poly[j] != 0) out.emplace_back(poly[j], static_cast<std::uint32_t>(j));
  }
  return out;
}

}  // namespace veltrane
