// Shrinking an affine Gram family before searching it again: facial
// reduction (rational kernel guesses of the numeric candidates become the
// exact conditions Q·v = 0) and symmetry reduction (the average of the
// family over the signed variable permutations that fix the target).
#include <array>
#include <map>

#include "base/panic.hpp"
#include "real/psd_gram_search.hpp"

namespace veltrane {
namespace {

// Narrows a family base + Σ xᵢ·directionᵢ of Gram matrices to one with fewer free parameters and
// hands that to affine_gram_family_search. facial_reduction_search does so by imposing linear
// conditions Q·v = 0; symmetry_reduction_search averages the family over the group that
// target_symmetries finds, and falls back on the facial route with the candidate matrices its own
// search left behind. The reduced families are computed in exact rationals; the floating-point
// matrices just suggest v. An empty result means that these attempts found nothing, not that the
// target has no such squares.
constexpr std::array<std::int64_t, 2> kGfrDenominators{64, 4096};
// Failed searches allowed over all guesses together; a guess dropped before its search costs
// nothing.
constexpr std::size_t kGfrAllowance = 3;
constexpr std::size_t kGfrMatrices = 2;
constexpr std::size_t kGfrKernelVectors = 3;
constexpr std::size_t kGfrMinParameters = 100;
// Bounds the d!·2^d signed permutations to test: 6 variables give 720·64 = 46080, 7 would give
// 645120.
constexpr std::size_t kGfrMaxVars = 6;

RatVector gfr_mat_vec(const RatMatrix& a, const RatVector& v) {
  RatVector out(a.size(), BigRat(0));
  for (std::size_t r = 0; r < a.size(); ++r) {
    for (std::size_t c = 0; c < v.size() && c < a[r].size(); ++c) {
      if (a[r][c] != 0 && v[c] != 0) out[r] += a[r][c] * v[c];
    }
  }
  return out;
}

// m + Σ coefficientsᵢ·directionsᵢ (zero coefficients skipped).
RatMatrix gfr_combine(const RatMatrix& start, const std::vector<RatMatrix>& directions, const RatVector& coefficients) {
  RatMatrix out = start;
  for (std::size_t i = 0; i < directions.size() && i < coefficients.size(); ++i) {
    if (coefficients[i] == 0) continue;
    for (std::size_t r = 0; r < out.size(); ++r) {
      for (std::size_t c = 0; c < out[r].size(); ++c) {
        if (directions[i][r][c] != 0) out[r][c] += coefficients[i] * directions[i][r][c];
      }
    }
  }
  return out;
}

// Puts each remaining entry at pos by a swap, recurses, then swaps back so that the next i starts
// from the same arrangement. Three entries come out as 012, 021, 102, 120, 210, 201, which is not
// lexicographic.
void gfr_permute(std::vector<std::size_t>& a, std::size_t pos, std::vector<std::vector<std::size_t>>& out) {
  if (pos + 1 >= a.size()) {
    out.push_back(a);
    return;
  }
  for (std::size_t i = pos; i < a.size(); ++i) {
    std::swap(a[pos], a[i]);
    gfr_permute(a, pos + 1, out);
    std::swap(a[pos], a[i]);
  }
}

}  // namespace

// Tries guesses in order of matrix, then number of kernel vectors, then denominator, and returns
// the first squares found. With k = 0 no guess passes the dimension test below, so the result is
// empty.
std::optional<std::vector<WeightedSquare>> facial_reduction_search(const AffineGramFamily& family,
                                                                   const std::vector<DenseMatrix>& matrices,
                                                                   std::vector<std::string>& log) {
  const std::size_t n = family.basis.size();
  const std::size_t k = family.directions.size();
  std::size_t allowance = kGfrAllowance;
  for (std::size_t mi = 0; mi < matrices.size() && mi < kGfrMatrices; ++mi) {
    if (allowance == 0) return std::nullopt;
    const std::vector<std::vector<double>> kernel = near_kernel_vectors(matrices[mi], n, kGfrKernelVectors);
    // The first c kernel vectors are imposed together, so a larger c asks for a smaller face.
    for (std::size_t c = 1; c <= kGfrKernelVectors && c <= kernel.size(); ++c) {
      for (std::int64_t d : kGfrDenominators) {
        std::vector<RatVector> vs;
        bool rounded = true;
        for (std::size_t v = 0; v < c && rounded; ++v) {
          std::optional<RatVector> r = rationalize_all(d, kernel[v]);
          if (r) {
            vs.push_back(std::move(*r));
          } else {
            rounded = false;
          }
        }
        if (!rounded) continue;
        RatMatrix rows;
        RatVector rhs;
        std::vector<RatVector> av;
        for (const RatVector& v : vs) {
          av.clear();
          for (const RatMatrix& a : family.directions) av.push_back(gfr_mat_vec(a, v));
          const RatVector cv = gfr_mat_vec(family.base, v);
          // Coordinate r of (base + Σ xᵢ·Aᵢ)·v = 0 becomes the equation Σ xᵢ·(Aᵢ·v)_r =
          // −(base·v)_r. With base diag(1, 0), one direction [[0, 1], [1, 0]] and v = (0, 1), the
          // rows are x = 0 and 0 = 0, which leaves no free parameter.
          for (std::size_t r = 0; r < n; ++r) {
            RatVector row(k);
            for (std::size_t i = 0; i < k; ++i) row[i] = av[i][r];
            rows.push_back(std::move(row));
            rhs.push_back(-cv[r]);
          }
        }
        std::optional<AffineSolution> sol = solve_affine_exact(rows, rhs);
        // No member of the family has all the guessed vectors in its kernel, so the guess is
        // dropped.
        if (!sol) continue;
        // As many free parameters as before means the conditions removed nothing, and the search
        // would cover the same family.
        if (sol->basis.size() >= k) continue;
        AffineGramFamily reduced{gfr_combine(family.base, family.directions, sol->particular),
                                 {},
                                 family.nvars,
                                 family.basis,
                                 family.target};
        const RatMatrix zero(n, RatVector(n, BigRat(0)));
        // A null-space vector holds weights on the old directions; combined from a zero matrix,
        // without the base, it gives a direction of the reduced family.
        for (const RatVector& nv : sol->basis) reduced.directions.push_back(gfr_combine(zero, family.directions, nv));
        if (allowance == 0) return std::nullopt;
        GramFamilySearch found = affine_gram_family_search(reduced, log);
        if (found.squares) return found.squares;
        --allowance;
      }
    }
    if (allowance == 0) return std::nullopt;
  }
  return std::nullopt;
}

// For d = 0 the result is one empty permutation, not an empty list.
std::vector<std::vector<std::size_t>> permutations(std::size_t d) {
  std::vector<std::size_t> a(d);
  for (std::size_t i = 0; i < d; ++i) a[i] = i;
  std::vector<std::vector<std::size_t>> out;
  gfr_permute(a, 0, out);
  return out;
}

// Moves the exponent of variable v to variable perm[v]. A negative sign counts just where the
// exponent is odd, and variables past the end of `signs` count as positive. With alpha (3, 1),
// perm (1, 0) and signs (−1, 1) the image is (1, 3) with sign −1.
std::pair<Exponents, int> act_on_monomial(const Exponents& alpha, const std::vector<std::size_t>& perm,
                                          const std::vector<int>& signs) {
  Exponents image(alpha.size(), 0);
  int sign = 1;
  for (std::size_t v = 0; v < alpha.size(); ++v) {
    if (v >= perm.size() || perm[v] >= alpha.size()) panic("act_on_monomial: permutation of the wrong length");
    image[perm[v]] = alpha[v];
    if (v < signs.size() && signs[v] < 0 && alpha[v] % 2 == 1) sign = -sign;
  }
  return {std::move(image), sign};
}

// Tests all d!·2^d signed permutations, so the caller must keep d small. The identity passes,
// hence the list is not empty. x² + y² passes all 8; x² + xy + y² keeps 4, since flipping one
// variable alone negates xy.
std::vector<SignedPermutation> target_symmetries(const SparseRatPoly& p) {
  const std::size_t d = p.nvars;
  std::vector<SignedPermutation> out;
  for (const std::vector<std::size_t>& perm : permutations(d)) {
    for (std::uint64_t m = 0; m < (std::uint64_t{1} << d); ++m) {
      std::vector<int> signs(d);
      for (std::size_t v = 0; v < d; ++v) signs[v] = ((m >> v) & 1U) != 0 ? -1 : 1;
      bool fixes = true;
      for (const auto& [alpha, c] : p.terms) {
        auto [image, eps] = act_on_monomial(alpha, perm, signs);
        auto it = p.terms.find(image);
        // Checking the images of p's own terms is enough: distinct monomials have distinct images,
        // so when every image is a term of p, all terms are covered.
        if (it == p.terms.end() || it->second != (eps > 0 ? c : BigRat(-c))) {
          fixes = false;
          break;
        }
      }
      if (fixes) out.push_back(SignedPermutation{perm, std::move(signs)});
    }
  }
  return out;
}

// Each action sends entry (i, j) to (index[i], index[j]) with the product of the two signs, and
// the sum is divided by the group size, so the group must not be empty. Under the identity and a
// swap, diag(1, 3) becomes diag(2, 2); under the identity and one sign flip, an off-diagonal 5
// becomes (5 − 5)/2 = 0.
RatMatrix reynolds_average(const RatMatrix& m, const std::vector<BasisAction>& group) {
  const std::size_t n = m.size();
  RatMatrix out(n, RatVector(n, BigRat(0)));
  for (const BasisAction& g : group) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (m[i][j] == 0) continue;
        if (g.sign[i] * g.sign[j] > 0) {
          out[g.index[i]][g.index[j]] += m[i][j];
        } else {
          out[g.index[i]][g.index[j]] -= m[i][j];
        }
      }
    }
  }
  const BigRat order(static_cast<long>(group.size()));
  for (RatVector& row : out) {
    for (BigRat& v : row) {
      if (v != 0) v /= order;
    }
  }
  return out;
}

std::optional<std::vector<WeightedSquare>> symmetry_reduction_search(const AffineGramFamily& family,
                                                                     std::vector<std::string>& log) {
  const std::size_t d = family.nvars;
  const std::size_t k = family.directions.size();
  const std::size_t n = family.basis.size();
  if (d < 1 || d > kGfrMaxVars || k < kGfrMinParameters) return std::nullopt;
  const std::vector<SignedPermutation> symmetries = target_symmetries(family.target);
  // The identity alone would leave every matrix as it is.
  if (symmetries.size() <= 1) return std::nullopt;
  std::map<Exponents, std::size_t> position;
  for (std::size_t i = 0; i < n; ++i) position.emplace(family.basis[i], i);
  std::vector<BasisAction> group;
  for (const SignedPermutation& g : symmetries) {
    BasisAction action;
    for (const Exponents& b : family.basis) {
      auto [image, eps] = act_on_monomial(b, g.perm, g.signs);
      auto it = position.find(image);
      // The group action on matrices needs an index for each image, so a basis not closed under
      // these symmetries stops here.
      if (it == position.end()) panic("basis is closed under variable permutation/sign flip");
      action.index.push_back(it->second);
      action.sign.push_back(eps);
    }
    group.push_back(std::move(action));
  }
  std::vector<RatVector> vecs;
  for (const RatMatrix& a : family.directions) vecs.push_back(pack_upper_triangle(n, reynolds_average(a, group)));
  const std::size_t coords = n * (n + 1) / 2;
  std::size_t pos = 0;
  // Gauss–Jordan elimination: averaging can make directions equal, dependent or zero. After it the
  // first pos vectors are independent and span the averaged directions, and the others are zero.
  for (std::size_t c = 0; c < coords && pos < vecs.size(); ++c) {
    std::size_t found = pos;
    while (found < vecs.size() && vecs[found][c] == 0) ++found;
    if (found == vecs.size()) continue;
    std::swap(vecs[pos], vecs[found]);
    // A copy, because the loop below overwrites this very entry with 1 on its way.
    const BigRat pivot = vecs[pos][c];
    for (BigRat& v : vecs[pos]) {
      if (v != 0) v /= pivot;
    }
    for (std::size_t o = 0; o < vecs.size(); ++o) {
      if (o == pos || vecs[o][c] == 0) continue;
      // Copied too: entry c of this vector becomes 0 partway through the subtraction.
      const BigRat f = vecs[o][c];
      for (std::size_t e = 0; e < coords; ++e) {
        if (vecs[pos][e] != 0) vecs[o][e] -= f * vecs[pos][e];
      }
    }
    ++pos;
  }
  // Full rank means that averaging saved no parameter.
  if (pos >= k) return std::nullopt;
  // The target stays the same, since each symmetry in the group fixes it and so does the average.
  AffineGramFamily invariant{reynolds_average(family.base, group), {}, family.nvars, family.basis, family.target};
  for (std::size_t i = 0; i < pos; ++i) invariant.directions.push_back(unpack_symmetric(n, vecs[i]));
  GramFamilySearch found = affine_gram_family_search(invariant, log);
  if (found.squares) return found.squares;
  // Facial reduction takes its kernel guesses from these matrices and has nothing to start from
  // without them.
  if (found.matrices.empty()) return std::nullopt;
  return facial_reduction_search(invariant, found.matrices, log);
}

}  // namespace veltrane
