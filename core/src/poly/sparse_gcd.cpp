// Zippel's sparse modular gcd (see sparse_gcd.hpp for the normalisation by
// the leading coefficients' gcd γ, which makes every image an image of one
// integer polynomial).
#include "poly/sparse_gcd.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "poly/sparse_interp.hpp"

namespace veltrane {
namespace {

using SgKind = SparseGcdError::Kind;

// Multiplies the prime in image_at, so that neighbouring primes start the generator from widely
// different states.
constexpr std::uint64_t kSgGoldenGamma = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kSgDefaultState = 0xdeadbeefcafebabeULL;
// With one variable nothing is interpolated and T is not tested against the ceilings, so 2T + 2
// may pass 64 bits; the cap keeps the first candidate within a word.
constexpr std::uint64_t kSgUnivariateStartCap = std::uint64_t{1} << 32;
// The smallest prime examined. At a point where the images of f and g
// share an extra factor (or a leading coefficient vanishes) the black box
// has no valid value; below about 2^20 such points are common enough to
// spoil most interpolations, above it they are rare.
constexpr std::uint64_t kSgSmallestPrime = std::uint64_t{1} << 20;

SparseGcdError sg_error(SgKind kind) { return SparseGcdError{kind, {}, {}, {}}; }

// A budget stop keeps its own kind because gcd_sparse retries Interpolation errors with another
// seed and returns all others at once.
SparseGcdError sg_interp_error(const SparseInterpError& e) {
  if (e.kind == SparseInterpError::Kind::Budget) {
    SparseGcdError out = sg_error(SgKind::Budget);
    out.budget = e.budget;
    return out;
  }
  SparseGcdError out = sg_error(SgKind::Interpolation);
  out.interpolation = e;
  return out;
}

SparseGcdError sg_budget_error(const BudgetExceeded& b) {
  SparseGcdError out = sg_error(SgKind::Budget);
  out.budget = b;
  return out;
}

// Drops trailing zero exponents so that one monomial has one key: {2, 0, 0} becomes {2}, and the
// constant monomial is the empty key, which sg_content_in_first tests for.
ExpVec sg_trim(ExpVec k) {
  while (!k.empty() && k.back() == 0) k.pop_back();
  return k;
}

// f as a polynomial in x_1: exponent → coefficient (over f's variables, with
// x_1's exponent cleared).
std::map<std::uint32_t, MultiPoly> sg_coefficients_in_first(const MultiPoly& f) {
  std::map<std::uint32_t, MultiPoly> out;
  for (const auto& [key, c] : f.terms) {
    const std::uint32_t e = key.empty() ? 0 : key[0];
    ExpVec k = key;
    // The exponent is cleared, not erased, so the later variables keep their positions: {2, 0, 3}
    // goes to entry 2 under the key {0, 0, 3}.
    if (!k.empty()) k[0] = 0;
    auto [it, fresh] = out.try_emplace(e, MultiPoly{f.vars, {}});
    it->second.terms.emplace(sg_trim(std::move(k)), c);
  }
  return out;
}

// Where gcd gives nothing, the gcd of the integer contents is used, a constant that still divides
// both operands.
MultiPoly sg_gcd_of(const MultiPoly& a, const MultiPoly& b) {
  if (std::optional<MultiPoly> g = a.gcd(b)) return std::move(*g);
  return MultiPoly::constant_big(a.vars, gcd(a.integer_content(), b.integer_content()));
}

// The gcd of f's coefficients in x_1 (a polynomial in x_2..x_n).
MultiPoly sg_content_in_first(const MultiPoly& f) {
  std::optional<MultiPoly> acc;
  for (auto& [e, c] : sg_coefficients_in_first(f)) {
    acc = acc ? sg_gcd_of(*acc, c) : c;
    // A constant is made non-negative, but the loop goes on, since later coefficients can still
    // reduce it: 6, then 4, gives 2. With no terms at all the content is 1.
    if (acc->terms.size() == 1 && acc->terms.begin()->first.empty()) {
      acc = MultiPoly::constant_big(f.vars, abs(acc->terms.begin()->second));
    }
  }
  return acc ? std::move(*acc) : MultiPoly::constant(f.vars, 1);
}

MultiPoly sg_positive(MultiPoly p) {
  if (!p.terms.empty() && sgn(p.terms.rbegin()->second) < 0) return std::move(p).neg();
  return p;
}

std::uint64_t sg_degree_in_first(const MultiPolyFp& f) {
  std::uint64_t d = 0;
  for (const auto& [key, c] : f.terms) d = std::max<std::uint64_t>(d, key.empty() ? 0 : key[0]);
  return d;
}

// Everything the attempts share, computed once by gcd_sparse. f and g are references and must
// outlive the struct.
struct SgInputs {
  const MultiPoly& f;
  const MultiPoly& g;
  MultiPoly gamma;  // gcd of the leading coefficients in x_1
  MultiPoly lc_f, lc_g;
  // The modulus must pass twice the coefficient bound for a residue to fix a signed integer: for
  // values in -10..10 it must exceed 20.
  BigInt twice_bound;
  BigInt avoid;
  std::uint64_t term_bound;
  std::uint32_t degree_bound;
  std::uint64_t first_candidate;
};

// GCC 12 at the sanitizer builds' optimisation level reports the map inside
// an empty optional image as maybe uninitialized where image_at is inlined
// into run(); an empty optional never reads it. (Clang has no such warning.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// One attempt with one seed. run() walks the primes upwards and collects images until their
// product is large enough to lift; image_at() builds each image. All random draws derive from the
// seed and the prime, so an attempt is repeatable and another seed gives other anchors and points.
class SgAttempt {
 public:
  SgAttempt(const SgInputs& in, std::uint64_t seed) : in_(in), seed_(seed), n_(in.f.vars.size()) {}

  // The scaled gcd γ/lc(G)·G, lifted.
  Result<MultiPoly, SparseGcdError> run() {
    std::vector<ModularImage> images;
    BigInt modulus = 1;
    std::optional<std::int64_t> degree;
    // With primes just above 2^20 and a twice_bound of 2^50, two images reach only about 2^40 and
    // a third ends the loop.
    for (std::uint64_t q = in_.first_candidate; modulus <= in_.twice_bound; ++q) {
      if (auto stop = poll_budget()) return err(sg_budget_error(*stop));
      if (!word_is_prime(q)) continue;
      // A prime that divides the integer content of f or g would reduce that input to zero.
      if (sgn(in_.avoid) != 0 && integer_mod_word(in_.avoid, q) == 0) continue;
      Result<std::optional<std::pair<std::int64_t, MultiPolyFp>>, SparseGcdError> image = image_at(q);
      if (!image) return err(image.error());
      if (!*image) continue;
      auto& [delta, poly] = **image;
      // Reduction and evaluation can raise the degree of the gcd but not lower it while the
      // leading coefficients survive, so the smallest degree seen is the one to keep. After
      // degrees 3, 3, 2 the first two images are dropped and the modulus restarts from 1.
      if (degree && delta > *degree) continue;
      if (!degree || delta < *degree) {
        images.clear();
        modulus = 1;
        degree = delta;
      }
      images.emplace_back(std::move(poly), q);
      modulus *= BigInt(static_cast<unsigned long>(q));
    }
    Result<MultiPoly, ModularError> lifted = modular_lift_crt(images);
    if (!lifted) {
      SparseGcdError e = sg_error(SgKind::Crt);
      e.crt = lifted.error();
      return err(e);
    }
    return std::move(*lifted);
  }

 private:
  // The image modulo q with its degree in x_1, or nothing when q is skipped.
  Result<std::optional<std::pair<std::int64_t, MultiPolyFp>>, SparseGcdError> image_at(std::uint64_t q) {
    using Image = std::optional<std::pair<std::int64_t, MultiPolyFp>>;
    Result<MultiPolyFp, ModularError> rf = modular_reduce(in_.f, q), rg = modular_reduce(in_.g, q);
    if (!rf || !rg || rf->is_zero() || rg->is_zero()) return Image{};
    const MultiPolyFp F = std::move(*rf), G = std::move(*rg);
    const MultiPolyFp gamma = *modular_reduce(in_.gamma, q);
    const MultiPolyFp lc_f = *modular_reduce(in_.lc_f, q), lc_g = *modular_reduce(in_.lc_g, q);
    // If a leading coefficient vanished, the degree in x_1 would fall and the scaling by γ would
    // no longer match the other images.
    if (gamma.is_zero() || lc_f.is_zero() || lc_g.is_zero()) return Image{};
    // Both values wrap modulo 2^64. They are equal exactly when their xor is zero, and the fixed
    // state then replaces the zero, as sparse_interp does for seed 0.
    const std::uint64_t k = q + seed_, h = q * kSgGoldenGamma;
    FpRng rng{k == h ? kSgDefaultState : (k ^ h)};
    // Needs n_ ≥ 1, or the size would wrap; gcd_sparse returns earlier when there are no
    // variables. With one variable the anchor is empty.
    std::vector<std::uint64_t> anchor(n_ - 1);
    for (std::uint64_t& a : anchor) a = fp_rand_nonzero(rng, q);
    if (eval_in_first_variable(lc_f, anchor)[0] == 0 || eval_in_first_variable(lc_g, anchor)[0] == 0) {
      return Image{};
    }
    // The degree found here is the reference for this prime: the black box below accepts only
    // points whose gcd has the same degree.
    const FpPoly at_anchor = fp_poly_gcd(eval_in_first_variable(F, anchor), eval_in_first_variable(G, anchor), q);
    const std::int64_t delta = std::max<std::int64_t>(fp_poly_degree(at_anchor), 0);
    MultiPolyFp image{in_.f.vars, q, {}};
    // With no later variables the gcd at the empty anchor is already the whole image. Multiplying
    // by γ makes γ the leading coefficient provided the gcd is monic: x + 3 with γ = 2 becomes 2x
    // + 6.
    if (n_ == 1) {
      const std::uint64_t c = eval_in_first_variable(gamma, {})[0];
      for (std::size_t r = 0; r < at_anchor.size(); ++r) {
        const std::uint64_t v = word_mulmod(c, at_anchor[r], q);
        if (v != 0) image.terms.emplace(sg_trim(ExpVec{static_cast<std::uint32_t>(r)}), v);
      }
      return Image{std::make_pair(delta, std::move(image))};
    }
    const std::uint64_t deg_f = sg_degree_in_first(F), deg_g = sg_degree_in_first(G);
    const std::vector<ExprId> rest(in_.f.vars.begin() + 1, in_.f.vars.end());
    // One interpolation for each power of x_1, every evaluation computing a full univariate gcd
    // and keeping only its coefficient r.
    for (std::int64_t r = 0; r <= delta; ++r) {
      const MultivariateEvaluator box = [&](const std::vector<std::uint64_t>& point) -> std::uint64_t {
        const FpPoly fp = eval_in_first_variable(F, point), gp = eval_in_first_variable(G, point);
        // A fallen degree means that a leading coefficient vanishes at this point. The evaluator
        // can only return a number, so 0 stands for no value; if that spoils the interpolation,
        // its own checks or the final division have to catch it.
        if (fp_poly_degree(fp) != static_cast<std::int64_t>(deg_f) ||
            fp_poly_degree(gp) != static_cast<std::int64_t>(deg_g)) {
          return 0;
        }
        const FpPoly hp = fp_poly_gcd(fp, gp, q);
        if (std::max<std::int64_t>(fp_poly_degree(hp), 0) != delta) return 0;
        const std::size_t idx = static_cast<std::size_t>(r);
        const std::uint64_t c = idx < hp.size() ? hp[idx] : 0;
        return word_mulmod(eval_in_first_variable(gamma, point)[0], c, q);
      };
      // The seed depends on r, so each coefficient is interpolated from different draws.
      Result<MultiPolyFp, SparseInterpError> coeff =
          sparse_interp(box, rest, in_.term_bound, in_.degree_bound, q, static_cast<std::uint64_t>(r) + k + 1);
      // An interpolation failure ends the whole attempt, not just this prime.
      if (!coeff) return err(sg_interp_error(coeff.error()));
      for (const auto& [key, c] : coeff->terms) {
        // The power of x_1 goes in front of the interpolated key: {2, 1} with r = 3 becomes {3, 2,
        // 1}, and {0, 0} with r = 0 is trimmed to the empty key.
        ExpVec full;
        full.reserve(key.size() + 1);
        full.push_back(static_cast<std::uint32_t>(r));
        full.insert(full.end(), key.begin(), key.end());
        image.terms.emplace(sg_trim(std::move(full)), c);
      }
    }
    return Image{std::make_pair(delta, std::move(image))};
  }

  const SgInputs& in_;
  std::uint64_t seed_;
  std::size_t n_;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// Adds each term into a dense vector, then strips leading zeros down to one entry, so callers may
// read index 0 even of a zero result. Modulo 7, x_1^2·x_2 + 3·x_1^2 + 5 at x_2 = 4 gives [5, 0, 0]
// and then [5], the drop in degree that the black box looks for.
FpPoly eval_in_first_variable(const MultiPolyFp& f, const std::vector<std::uint64_t>& values) {
  const std::uint64_t p = f.modulus;
  FpPoly out(static_cast<std::size_t>(sg_degree_in_first(f)) + 1, 0);
  for (const auto& [key, c] : f.terms) {
    std::uint64_t v = c % p;
    for (std::size_t i = 1; i < key.size() && v != 0; ++i) {
      if (key[i] == 0) continue;
      const std::uint64_t x = i - 1 < values.size() ? values[i - 1] % p : 0;
      v = word_mulmod(v, word_powmod(x, key[i], p), p);
    }
    const std::size_t e = key.empty() ? 0 : key[0];
    out[e] = word_add_reduced(out[e], v, p);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

// Prepares the scaling, bounds and content once, then runs attempts that differ only in their
// seed. A candidate is returned only after it has divided both f and g; otherwise the next seed is
// tried.
Result<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t T, std::uint32_t D,
                                             std::uint64_t seed) {
  if (f.vars != g.vars) return err(sg_error(SgKind::IncompatibleVariables));
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  const std::size_t n = f.vars.size();
  if (n == 0) return MultiPoly::constant(f.vars, 1);  // two non-zero constants
  // The last map entry has the highest power of x_1; it exists because f is non-zero here.
  const MultiPoly lc_f = sg_coefficients_in_first(f).rbegin()->second;
  const MultiPoly lc_g = sg_coefficients_in_first(g).rbegin()->second;
  MultiPoly gamma = sg_positive(sg_gcd_of(lc_f, lc_g));
  // The scaled gcd has at most |γ|·T terms per coefficient and degree at
  // most D + deg γ in each later variable.
  std::uint64_t gamma_degree = 0;
  for (std::size_t i = 1; i < n; ++i) gamma_degree = std::max<std::uint64_t>(gamma_degree, gamma.degree_in(i));
  __extension__ typedef unsigned __int128 SgU128;
  // Formed in 128 bits so that a large T cannot wrap and slip under the ceiling.
  const SgU128 t_eff = static_cast<SgU128>(T) * gamma.terms.size();
  const SgU128 d_eff = static_cast<SgU128>(D) + gamma_degree;
  // Tested before the narrowing casts below, so both bounds fit their types when they reach
  // sparse_interp.
  if (n >= 2 && (t_eff > kInterpTermCeiling || d_eff > kInterpDegreeCeiling)) {
    SparseInterpError e{SparseInterpError::Kind::BoundTooLarge,
                        0,
                        static_cast<std::uint64_t>(std::min<SgU128>(t_eff, ~std::uint64_t{0})),
                        static_cast<std::uint64_t>(std::min<SgU128>(d_eff, ~std::uint64_t{0})),
                        {}};
    return err(sg_interp_error(e));
  }
  // For two or more variables the ceilings keep 2·t_eff + 2 at 200002 or less, so the start is
  // 2^20; larger starts occur only with one variable.
  SgU128 start = std::max<SgU128>({2 * t_eff + 2, d_eff + 2, kSgSmallestPrime});
  if (n == 1) start = std::min<SgU128>(start, kSgUnivariateStartCap);
  // The gcd divides both inputs, so the smaller of their bounds serves; the bound of γ accounts
  // for the factor γ/lc(G).
  BigInt bound = std::min(modular_mignotte_bound(f), modular_mignotte_bound(g)) * modular_mignotte_bound(gamma);
  SgInputs in{f,
              g,
              std::move(gamma),
              lc_f,
              lc_g,
              2 * bound,
              f.integer_content() * g.integer_content(),
              static_cast<std::uint64_t>(t_eff),
              static_cast<std::uint32_t>(d_eff),
              static_cast<std::uint64_t>(start)};
  // gcd(f, g) = gcd of the contents in x_1 · the primitive part in x_1 of
  // the scaled gcd.
  const MultiPoly content = sg_gcd_of(sg_content_in_first(f), sg_content_in_first(g));
  // Reported when no attempt returns an error of its own but every candidate is rejected.
  SparseGcdError last = sg_error(SgKind::Interpolation);
  last.interpolation = SparseInterpError{SparseInterpError::Kind::SingularSystem, 0, 0, 0, {}};
  for (int attempt = 0; attempt < kSparseGcdAttempts; ++attempt) {
    Result<MultiPoly, SparseGcdError> scaled = SgAttempt(in, seed + static_cast<std::uint64_t>(attempt)).run();
    if (!scaled) {
      last = scaled.error();
      if (last.kind != SgKind::Interpolation) return err(last);
      continue;
    }
    if (scaled->is_zero()) continue;
    // Removes the factor brought in by the scaling: for γ = x_2·(x_2 + 1) and G = x_2·x_1 + 1, the
    // scaled gcd is (x_2 + 1)·G, its content in x_1 is x_2 + 1, and the quotient is G.
    std::optional<MultiPoly> primitive = multipoly_divides(*scaled, sg_content_in_first(*scaled));
    if (!primitive) continue;
    Result<MultiPoly, ConversionError> product = MultiPoly::mul(content, std::move(*primitive));
    if (!product) continue;
    MultiPoly candidate = sg_positive(product->primitive_part());
    if (multipoly_divides(f, candidate) && multipoly_divides(g, candidate)) return candidate;
  }
  return err(last);
}

}  // namespace veltrane
