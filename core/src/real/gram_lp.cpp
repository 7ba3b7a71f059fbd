// The monomial basis and the diagonally dominant Gram linear program.
//
// The generator order, the row order and the objective are fixed: with the
// simplex's pivot rules they decide which certificate comes back. For
// x² + y² over the basis (1, y, x) that is (y − 4x)² and (4y + x)², each of
// weight 1/17.
#include "real/gram_lp.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace veltrane {
namespace {

// Turns the search for p = Σ λ·g² into a linear program in the weights λ, matching p monomial by
// monomial, and turns an optimal point back into weighted squares. gram_sparse_program fixes the
// basis, the generators and the columns; build_gram_lp checks the size first, then solves this
// sparse form, while gram_lp_program expands the same columns into dense rows. One index g names a
// generator, its column, its variable and its weight throughout, so the generator order must agree
// in all of them.
constexpr std::array<std::pair<int, int>, 9> kGramRatios{
    {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 3}, {3, 2}, {1, 4}, {4, 1}}};
constexpr std::size_t kGramFullTableLimit = 1200;

// Summed in 64 bits, so that large 32-bit exponents do not wrap.
std::uint64_t gram_degree(const Exponents& e) {
  std::uint64_t d = 0;
  for (std::uint32_t v : e) d += v;
  return d;
}

// In two variables the order starts (0,0), (0,1), (1,0), (0,2), (1,1), (2,0), that is 1, y, x, y²,
// xy, x².
bool gram_graded_less(const Exponents& a, const Exponents& b) {
  const std::uint64_t da = gram_degree(a);
  const std::uint64_t db = gram_degree(b);
  if (da != db) return da < db;
  return a < b;
}

// `left` is the degree still to spend, so each finished vector has total degree at most the
// starting value. `cur` is scratch space and returns with its positions from pos on at 0.
void gram_enumerate(std::size_t pos, std::uint32_t left, Exponents& cur, std::vector<Exponents>& out) {
  if (pos == cur.size()) {
    out.push_back(cur);
    return;
  }
  for (std::uint32_t e = 0; e <= left; ++e) {
    cur[pos] = e;
    gram_enumerate(pos + 1, left - e, cur, out);
  }
  cur[pos] = 0;
}

Exponents gram_monomial_product(const Exponents& a, const Exponents& b) {
  Exponents out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
  return out;
}

}  // namespace

std::vector<Exponents> monomial_basis(std::size_t n, std::uint32_t d) {
  std::vector<Exponents> out;
  Exponents cur(n, 0);
  gram_enumerate(0, d, cur, out);
  std::stable_sort(out.begin(), out.end(), gram_graded_less);
  return out;
}

namespace {

// A generator by its machine-integer coefficients: a·m_first, or
// a·m_first + b·m_second.
struct GramCompactGenerator {
  std::size_t first;
  std::size_t second;  // kGramSingle for one entry
  std::int64_t a;
  std::int64_t b;
};
// The largest std::size_t, which cannot be a basis index.
constexpr std::size_t kGramSingle = static_cast<std::size_t>(-1);

GramGenerator gram_generator(const GramCompactGenerator& g) {
  if (g.second == kGramSingle) return GramGenerator{{{g.first, BigRat(static_cast<long>(g.a))}}};
  return GramGenerator{{{g.first, BigRat(static_cast<long>(g.a))}, {g.second, BigRat(static_cast<long>(g.b))}}};
}

// The basis, the generators and the program by columns (the rows: every
// product of two basis monomials, each in some generator's square, b_t² in
// the monomial t's and b_t·b_u with the non-zero coefficient ±2ab in every
// pair's, and every monomial of p, ascending); `monomials` receives the
// rows' monomials in order.
SparseEqualityProgram gram_sparse_program(const SparseRatPoly& p, std::uint32_t d, std::vector<Exponents>& basis,
                                          std::vector<GramCompactGenerator>& generators,
                                          std::vector<Exponents>& monomials) {
  basis = monomial_basis(p.nvars, d);
  const std::size_t n = basis.size();
  const std::size_t pairs = n * (n - 1) / 2;
  // The same test as n + 18·pairs ≤ 1200, with 18 for nine ratios and two signs. A basis of 12 has
  // 66 pairs and (1200 − 12)/18 = 66, so it gets the whole table and exactly 1200 generators; 13
  // has 78 pairs against 65 and gets 13 + 2·78 = 169. The min keeps the unsigned subtraction from
  // wrapping when n exceeds 1200.
  const bool full_table = pairs <= (kGramFullTableLimit - std::min(n, kGramFullTableLimit)) / 18;
  const std::size_t ratios = full_table ? kGramRatios.size() : 1;
  generators.reserve(n + 2 * ratios * pairs);
  for (std::size_t k = 0; k < n; ++k) generators.push_back(GramCompactGenerator{k, kGramSingle, 1, 0});
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      for (std::size_t r = 0; r < ratios; ++r) {
        const std::int64_t a = kGramRatios[r].first;
        const std::int64_t b = kGramRatios[r].second;
        generators.push_back(GramCompactGenerator{i, j, a, b});
        generators.push_back(GramCompactGenerator{i, j, a, -b});
      }
    }
  }

  // Keys go in with a placeholder 0 and are numbered once all are present, because a later
  // insertion could fall between two earlier ones.
  std::map<Exponents, std::size_t> row_of;
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t u = t; u < n; ++u) row_of.try_emplace(gram_monomial_product(basis[t], basis[u]), 0);
  }
  // A monomial of p that no product reaches still needs its row: the row has no coefficients and a
  // non-zero right side, which makes the program infeasible instead of losing the term.
  for (const auto& [m, c] : p.terms) row_of.try_emplace(m, 0);
  std::size_t next_row = 0;
  for (auto& [m, row] : row_of) row = next_row++;
  // Filled in both triangles, so the column loop can look up a product in either order without
  // searching the map.
  std::vector<std::size_t> product_row(n * n, 0);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t u = t; u < n; ++u) {
      const std::size_t r = row_of.at(gram_monomial_product(basis[t], basis[u]));
      product_row[t * n + u] = r;
      product_row[u * n + t] = r;
    }
  }

  SparseEqualityProgram sp;
  sp.num_vars = generators.size();
  sp.objective.assign(sp.num_vars, BigRat(1));
  sp.rhs.reserve(row_of.size());
  monomials.reserve(row_of.size());
  for (const auto& [m, r] : row_of) {
    sp.rhs.push_back(p.coeff(m));
    monomials.push_back(m);
  }
  // The square of Σ c_t·m_t holds c_t·c_u at b_t·b_u for every ordered pair.
  sp.columns.resize(sp.num_vars);
  // For a·mᵢ + b·mⱼ the column holds a² at mᵢ², 2ab at mᵢ·mⱼ and b² at mⱼ². The cross term arises
  // twice, as (x, y) and (y, x), and is merged because a column may name a row once. The form 1 −
  // 4y gives 1, −8 and 16 at 1, y and y².
  for (std::size_t g = 0; g < sp.num_vars; ++g) {
    const GramCompactGenerator& gen = generators[g];
    const std::size_t count = gen.second == kGramSingle ? 1 : 2;
    const std::array<std::size_t, 2> index{gen.first, gen.second};
    const std::array<std::int64_t, 2> coeff{gen.a, gen.b};
    auto& column = sp.columns[g];
    column.reserve(3);
    for (std::size_t x = 0; x < count; ++x) {
      for (std::size_t y = 0; y < count; ++y) {
        const std::size_t row = product_row[index[x] * n + index[y]];
        const std::int64_t v = coeff[x] * coeff[y];
        auto it = std::find_if(column.begin(), column.end(), [&](const auto& e) { return e.first == row; });
        if (it != column.end()) {
          it->second += v;
        } else {
          column.emplace_back(row, v);
        }
      }
    }
    // SparseEqualityProgram asks for ascending rows, and the products do not arise in that order.
    std::sort(column.begin(), column.end());
  }
  return sp;
}

}  // namespace

// Takes variables, rows and right sides from the sparse form, so both describe the same program.
// It allocates every dense coefficient, a number gram_lp_entries gives beforehand.
GramLp gram_lp_program(const SparseRatPoly& p, std::uint32_t d) {
  GramLp lp;
  std::vector<Exponents> monomials;
  std::vector<GramCompactGenerator> generators;
  const SparseEqualityProgram sp = gram_sparse_program(p, d, lp.basis, generators, monomials);
  lp.generators.reserve(generators.size());
  for (const GramCompactGenerator& g : generators) lp.generators.push_back(gram_generator(g));
  lp.program = LinearProgram::with_vars(sp.num_vars);
  lp.program.objective = sp.objective;
  lp.program.constraints.resize(sp.rhs.size());
  for (std::size_t r = 0; r < sp.rhs.size(); ++r) {
    LpConstraint& row = lp.program.constraints[r];
    row.coefficients.resize(sp.num_vars);
    row.relation = LpRelation::Equal;
    row.rhs = sp.rhs[r];
  }
  for (std::size_t g = 0; g < sp.num_vars; ++g) {
    for (const auto& [r, v] : sp.columns[g]) lp.program.constraints[r].coefficients[g] = BigRat(static_cast<long>(v));
  }
  return lp;
}

// Generators of weight 0 add nothing to the sum and are skipped before their entries are read;
// build_gram_lp relies on this when it leaves such generators empty.
std::vector<WeightedSquare> gram_lp_squares(const GramLp& lp, const std::vector<BigRat>& point, std::size_t nvars) {
  std::vector<WeightedSquare> out;
  for (std::size_t g = 0; g < lp.generators.size() && g < point.size(); ++g) {
    if (point[g] <= 0) continue;
    SparseRatPoly q;
    q.nvars = nvars;
    for (const auto& [index, c] : lp.generators[g].entries) q.add_term(lp.basis[index], c);
    push_weighted_square(out, point[g], std::move(q));
  }
  return out;
}

namespace {

constexpr std::uint64_t kGramSaturated = std::numeric_limits<std::uint64_t>::max();

// The division tests for overflow before multiplying, and a = 0 is kept away from it.
std::uint64_t gram_mul_saturating(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kGramSaturated / a) return kGramSaturated;
  return a * b;
}

// C(n + d, d), saturating.
std::uint64_t gram_monomial_count(std::uint64_t n, std::uint64_t d) {
  std::uint64_t c = 1;
  for (std::uint64_t k = 1; k <= d; ++k) {
    // c·(n + k) / k stays exact: c·(n + k) is k times C(n + k, k).
    const std::uint64_t next = gram_mul_saturating(c, n + k);
    // Stops before the division, since the saturated value divided by k would pass for a real
    // count.
    if (next == kGramSaturated) return kGramSaturated;
    c = next / k;
  }
  return c;
}

}  // namespace

// Works from binomial counts, without building the basis. For two variables and d = 1 the basis
// has 3 monomials and 3 pairs, hence 3 + 18·3 = 57 variables and C(4, 2) = 6 rows: 342 entries
// when p has degree at most 2.
std::uint64_t gram_lp_entries(const SparseRatPoly& p, std::uint32_t d) {
  const std::uint64_t n = gram_monomial_count(p.nvars, d);
  if (n == kGramSaturated) return kGramSaturated;
  const std::uint64_t pairs = gram_mul_saturating(n, n - 1) / 2;
  // Must choose the table as gram_sparse_program does, or the count would belong to another
  // program. Testing n first keeps 1200 − n from wrapping.
  const bool full_table = n <= kGramFullTableLimit && pairs <= (kGramFullTableLimit - n) / 18;
  // With one ratio there are n + 2·n(n − 1)/2 = n² generators.
  const std::uint64_t vars = full_table ? n + 18 * pairs : gram_mul_saturating(n, n);
  // Products of two monomials of degree ≤ d are exactly the monomials of degree ≤ 2d; terms of p
  // above that degree each add a row of their own.
  std::uint64_t rows = gram_monomial_count(p.nvars, std::uint64_t{2} * d);
  for (const auto& [e, c] : p.terms) rows += gram_degree(e) > std::uint64_t{2} * d ? 1 : 0;
  return gram_mul_saturating(vars, rows);
}

std::optional<std::vector<WeightedSquare>> build_gram_lp(const SparseRatPoly& p, std::uint32_t d) {
  // Comes first, so that an oversized basis is not even enumerated. A program of exactly the limit
  // is still solved.
  if (gram_lp_entries(p, d) > kGramLpMaxEntries) return std::nullopt;
  GramLp lp;
  std::vector<Exponents> monomials;
  std::vector<GramCompactGenerator> generators;
  // The call fills lp.basis and the generators as it builds the program. lp.program stays empty,
  // as gram_lp_squares does not read it.
  const LpOutcome outcome = exact_simplex(gram_sparse_program(p, d, lp.basis, generators, monomials));
  if (outcome.kind != LpOutcome::Kind::Optimal) return std::nullopt;
  // Only the generators with a positive weight become forms.
  lp.generators.resize(generators.size());
  for (std::size_t g = 0; g < generators.size() && g < outcome.point.size(); ++g) {
    if (outcome.point[g] > 0) lp.generators[g] = gram_generator(generators[g]);
  }
  return gram_lp_squares(lp, outcome.point, p.nvars);
}

}  // namespace veltrane
