// The search of an affine Gram family: numeric multi-start, rounding by
// continued fractions over a ladder of denominator bounds, and the exact
// LDLᵀ and re-expansion that alone decide.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/panic.hpp"
#include "real/psd_gram_search.hpp"
#include "real/sos_budget.hpp"

namespace veltrane {
namespace {

// Looks for a positive semidefinite member of base + Σ t_i·direction_i and turns it into an exact
// weighted sum of squares. The directions are orthonormalised, numeric optimisation from several
// starts proposes coordinates y, and back-substitution returns them to the original parameters t.
// These are rounded to rationals under growing denominator bounds and passed to
// verify_gram_candidate. Floating-point work merely proposes: a result is accepted on exact
// arithmetic alone, so numeric error can cost a solution but cannot produce a false one.
constexpr double kAgsPivotFloor = 1e-12;
constexpr std::size_t kAgsExactCandidates = 6;
// Tried from small to large, so the coarsest rounding that verifies wins. For 0.3 the bounds 1, 4
// and 16 give 0, 1/3 and 3/10.
constexpr std::array<std::int64_t, 9> kAgsDenominators{1, 4, 16, 64, 256, 1024, 4096, 16384, 65536};

// Entrywise inner product; b must have at least as many entries as a.
double ags_frobenius(const DenseMatrix& a, const DenseMatrix& b) {
  double s = 0.0;
  for (std::size_t e = 0; e < a.data.size(); ++e) s += a.data[e] * b.data[e];
  return s;
}

using AgsCandidate = std::pair<double, std::vector<double>>;

// Highest score first; the stable sort keeps equal scores in their earlier order, so the outcome
// is repeatable.
void ags_sort(std::vector<AgsCandidate>& c) {
  std::stable_sort(c.begin(), c.end(), [](const AgsCandidate& a, const AgsCandidate& b) { return a.first > b.first; });
}

// Computes a·b + c and returns true on overflow, in which case out must not be used.
bool ags_mul_overflows(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t& out) {
  std::int64_t prod = 0;
  if (__builtin_mul_overflow(a, b, &prod)) return true;
  return __builtin_add_overflow(prod, c, &out);
}

// A candidate replaced by the polished y when that raises its score.
void ags_keep_better(const NumericGramFamily& nf, std::size_t n, AgsCandidate& c,
                     std::optional<std::vector<double>> y) {
  // A polish that gave nothing leaves the candidate as it was, and so does one that fails to raise
  // the smallest eigenvalue.
  if (!y) return;
  const double score = min_eigenvalue(family_matrix(nf, *y), n);
  if (score > c.first) c = AgsCandidate(score, std::move(*y));
}

// One polish of a candidate by Douglas–Rachford.
void ags_polish(const NumericGramFamily& nf, std::size_t n, AgsCandidate& c) {
  ags_keep_better(nf, n, c, sdp_douglas_rachford(nf, c.second, 15000, 0.0, 1.0));
}

}  // namespace

// at_least marks the count as a lower bound; affine_gram_family_search passes false because it
// knows the exact number.
std::string gram_not_searched_line(std::size_t n, bool at_least, std::size_t free_parameters) {
  return "PSD Gram search: NOT SEARCHED — the affine Gram family over this " + std::to_string(n) +
         "-monomial basis has " + (at_least ? std::string("at least ") : std::string()) +
         std::to_string(free_parameters) + " free parameters, above the numeric-search ceiling of " +
         std::to_string(kGramSearchCeiling) +
         "; no search was attempted at this basis, so this is a budget that fired, not a search that came up empty";
}

// Reads the upper triangle row by row and mirrors it: for n = 2, (a, b, c) becomes [[a, b], [b,
// c]]. Surplus entries are ignored, while too few cause a panic.
RatMatrix unpack_symmetric(std::size_t n, const RatVector& x) {
  RatMatrix q(n, RatVector(n, BigRat(0)));
  std::size_t u = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j, ++u) {
      if (u >= x.size()) panic("unpack_symmetric: packed vector too short");
      q[i][j] = x[u];
      q[j][i] = x[u];
    }
  }
  return q;
}

// The inverse of unpack_symmetric for a symmetric matrix; entries below the diagonal are not read.
RatVector pack_upper_triangle(std::size_t n, const RatMatrix& m) {
  RatVector out;
  out.reserve(n * (n + 1) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) out.push_back(m[i][j]);
  }
  return out;
}

std::optional<BigRat> rationalize_bounded(std::int64_t d, double x) {
  if (!std::isfinite(x)) return std::nullopt;
  if (x == 0.0) return BigRat(0);
  double c = std::fabs(x);
  std::int64_t p1 = 1, q1 = 0, p2 = 0, q2 = 1;  // p_{k−1}, q_{k−1}, p_{k−2}, q_{k−2}
  std::optional<std::pair<std::int64_t, std::int64_t>> accepted;
  std::size_t count = 0;
  for (;;) {
    if (!std::isfinite(c)) break;
    const double af = std::floor(c);
    // Keeps the cast to a 64-bit integer in range. If this happens on the first term, nothing has
    // been accepted and there is no result.
    if (std::fabs(af) > 1e15) break;
    const auto a = static_cast<std::int64_t>(af);
    std::int64_t pk = 0, qk = 0;
    if (ags_mul_overflows(a, p1, p2, pk) || ags_mul_overflows(a, q1, q2, qk)) break;
    if (qk < 1 || qk > d) break;
    accepted.emplace(pk, qk);
    ++count;
    const double f = c - af;
    // A remainder this small is rounding noise, and its reciprocal would add a huge meaningless
    // term. The cap of 40 terms bounds the loop.
    if (f < 1e-13 || count == 40) break;
    c = 1.0 / f;
    p2 = p1;
    q2 = q1;
    p1 = pk;
    q1 = qk;
  }
  if (!accepted) return std::nullopt;
  BigRat r(BigInt(static_cast<long>(accepted->first)), BigInt(static_cast<long>(accepted->second)));
  r.canonicalize();
  // The expansion ran on |x|, so the sign is restored last.
  if (x < 0) r = -r;
  return r;
}

// One value that cannot be rounded voids the whole vector, since a partial parameter vector would
// name a different matrix.
std::optional<RatVector> rationalize_all(std::int64_t d, const std::vector<double>& xs) {
  RatVector out;
  out.reserve(xs.size());
  for (double x : xs) {
    std::optional<BigRat> r = rationalize_bounded(d, x);
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

// The state advances by a fixed odd step and the mixing works on a copy, so equal seeds give equal
// sequences. Unsigned wraparound is intended.
std::uint64_t SplitMix64::next() {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result lies in [0, 1) and never
// rounds up to 1.
double SplitMix64::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::optional<std::vector<WeightedSquare>> verify_gram_candidate(const AffineGramFamily& family, const RatVector& t) {
  const std::size_t n = family.basis.size();
  RatMatrix q = family.base;
  // Parameters missing from t count as zero, so an empty t checks the base matrix itself.
  const std::size_t k = std::min(family.directions.size(), t.size());
  for (std::size_t i = 0; i < k; ++i) {
    if (t[i] == 0) continue;
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        if (family.directions[i][r][c] != 0) q[r][c] += t[i] * family.directions[i][r][c];
      }
    }
  }
  std::optional<std::vector<LdlTerm>> f = exact_ldl(q, n);
  if (!f) return std::nullopt;
  std::vector<WeightedSquare> squares;
  for (const LdlTerm& term : *f) {
    // Dropping terms here cannot let a wrong answer through, because the comparison with the
    // target below would then fail.
    if (term.d <= 0) continue;
    // Builds the linear form Σ l_j·basis_j. With basis {1, x}, d = 1 and l = (1, 1) this is 1 + x,
    // contributing (1 + x)².
    SparseRatPoly poly = SparseRatPoly::constant(family.nvars, BigRat(0));
    for (std::size_t j = 0; j < term.l.size() && j < n; ++j) {
      if (term.l[j] != 0) poly = add(poly, SparseRatPoly::monomial(family.nvars, family.basis[j], term.l[j]));
    }
    push_weighted_square(squares, term.d, std::move(poly));
  }
  if (weighted_sum_of_squares(squares, family.nvars) != family.target) return std::nullopt;
  return squares;
}

GramFamilySearch affine_gram_family_search(const AffineGramFamily& family, std::vector<std::string>& log) {
  const std::size_t n = family.basis.size();
  const std::size_t k = family.directions.size();
  GramFamilySearch out;
  // With no free parameters there is one matrix to check, so the numeric stage is skipped and
  // matrices stays empty.
  if (k == 0) {
    out.squares = verify_gram_candidate(family, RatVector{});
    return out;
  }
  if (k > kGramSearchCeiling) {
    log.push_back(gram_not_searched_line(n, false, k));
    return out;
  }
  log.push_back("PSD Gram search: searching a " + std::to_string(k) + "-parameter affine family over a " +
                std::to_string(n) + "-monomial basis");
  DenseMatrix base = dense_matrix_from_rationals(family.base);
  std::vector<DenseMatrix> q;
  q.reserve(k);
  // R records the change of basis: direction j equals Σ_i R[i][j]·q[i], hence y = R·t. Entries
  // below the diagonal stay 0.
  std::vector<double> r(k * k, 0.0);  // R[i][j] at i·k + j
  for (std::size_t j = 0; j < k; ++j) {
    DenseMatrix a = dense_matrix_from_rationals(family.directions[j]);
    for (std::size_t i = 0; i < j; ++i) {
      // Projects the already reduced a rather than the original direction, which loses less
      // orthogonality to rounding.
      const double rij = ags_frobenius(q[i], a);
      r[i * k + j] = rij;
      for (std::size_t e = 0; e < a.data.size(); ++e) a.data[e] -= rij * q[i].data[e];
    }
    const double norm = std::sqrt(ags_frobenius(a, a));
    r[j * k + j] = norm;
    // A direction that is nearly a combination of earlier ones has almost no remainder; dividing
    // by its norm would blow up noise.
    if (norm > kAgsPivotFloor) {
      for (double& v : a.data) v /= norm;
    }
    q.push_back(std::move(a));
  }
  const NumericGramFamily nf = numeric_gram_family(std::move(base), std::move(q));

  SplitMix64 rng{kGramSearchSeed};
  std::vector<std::vector<double>> starts;
  // Nine starts: the origin, four points in [-1, 1) per coordinate and four in [-4, 4). The fixed
  // seed makes them the same on each run.
  starts.emplace_back(k, 0.0);
  for (int s = 0; s < 8; ++s) {
    const double scale = s < 4 ? 1.0 : 4.0;
    std::vector<double> y(k);
    for (double& v : y) v = scale * (2.0 * rng.unit() - 1.0);
    starts.push_back(std::move(y));
  }
  std::vector<AgsCandidate> candidates = sdp_multi_start(nf, starts);
  ags_sort(candidates);
  if (!candidates.empty() && sos_budget_ok()) {
    if (candidates.size() > 1) {
      // Both polishes side by side, with the budget check between them.
      SdpPolishPair polished = sdp_douglas_rachford_pair(nf, candidates[0].second, candidates[1].second, 15000, 0.0,
                                                         1.0, [] { return sos_budget_ok(); });
      ags_keep_better(nf, n, candidates[0], std::move(polished.first));
      if (polished.second_ran) ags_keep_better(nf, n, candidates[1], std::move(polished.second));
    } else {
      ags_polish(nf, n, candidates[0]);
    }
  }
  // Polishing can change the ranking, and the exact stage below takes just the leading candidates.
  ags_sort(candidates);
  // The numeric matrices are recorded before any exact check, so the caller gets them even when no
  // certificate is found.
  for (const AgsCandidate& c : candidates) out.matrices.push_back(family_matrix(nf, c.second));

  for (std::size_t ci = 0; ci < candidates.size() && ci < kAgsExactCandidates; ++ci) {
    if (!sos_budget_ok()) return out;
    const std::vector<double>& y = candidates[ci].second;
    std::vector<double> t(k, 0.0);
    bool usable = true;
    // Solves R·t = y from the last row up. With R = [[2, 1], [0, 4]] and y = (4, 8), t_1 = 8/4 = 2
    // and then t_0 = (4 - 1·2)/2 = 1.
    for (std::size_t jj = k; jj-- > 0;) {
      const double pivot = r[jj * k + jj];
      // A vanishing pivot leaves t undetermined, so the candidate is passed over.
      if (std::fabs(pivot) < kAgsPivotFloor) {
        usable = false;
        break;
      }
      double s = jj < y.size() ? y[jj] : 0.0;
      for (std::size_t i = jj + 1; i < k; ++i) s -= r[jj * k + i] * t[i];
      t[jj] = s / pivot;
    }
    if (!usable) continue;
    for (std::int64_t d : kAgsDenominators) {
      std::optional<RatVector> rounded = rationalize_all(d, t);
      if (!rounded) continue;
      // The first rounding that passes the exact check ends the search; later bounds and
      // candidates are not tried.
      if (std::optional<std::vector<WeightedSquare>> sq = verify_gram_candidate(family, *rounded)) {
        out.squares = std::move(sq);
        return out;
      }
    }
  }
  return out;
}

}  // namespace veltrane
