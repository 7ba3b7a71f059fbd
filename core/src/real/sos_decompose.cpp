// The positivity entries: the escalation of searches, the counterexample
// grid, the multiplier search and the Handelman linear program.
#include "real/sos_decompose.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "real/exact_simplex.hpp"
#include "real/gram_lp.hpp"
#include "real/psd_gram_search.hpp"
#include "real/sos_budget.hpp"

namespace veltrane {
namespace {

// Compared with the direct search's basis degree g, whether the caller chose it or it came from
// the target: a target of degree 26 gives g = 13 and is refused. The refusal text in sos_decompose
// spells out 12, so both change together.
constexpr std::uint32_t kSosMaxBasisDegree = 12;
constexpr std::uint32_t kSosMaxMultiplierPower = 4;
constexpr std::size_t kSosMultiplierBasis = 90;
// Caps the whole grid, not the values per variable. With three values each, nine variables give
// 3^9 = 19683 points and are sampled; ten give 59049 and are not.
constexpr std::uint64_t kSosGridPoints = 20000;
constexpr std::uint32_t kSosMaxLevel = 8;
constexpr std::uint64_t kSosMaxProducts = 50000;

SosError sosd_error(SosError::Kind kind, std::string detail) { return SosError{kind, std::move(detail)}; }

// The order matters: find_counterexample uses only the first 9, 5 or 3 values. Each of these
// prefixes starts at 0 and holds both signs of every other value, so reordering or inserting
// values changes which points the larger problems sample.
const std::vector<BigRat>& sosd_grid() {
  static const std::vector<BigRat> grid{BigRat(0), BigRat(1),  BigRat(-1), BigRat(1, 2), BigRat(-1, 2),
                                        BigRat(2), BigRat(-2), BigRat(3),  BigRat(-3)};
  return grid;
}

std::vector<std::string> sosd_names(const ExprPool& pool, const std::vector<ExprId>& variables) {
  std::vector<std::string> names;
  names.reserve(variables.size());
  for (ExprId v : variables) names.push_back(display_plain(pool, v));
  return names;
}

// The single block has an empty list of constraint indices, the empty product 1, so its squares
// stand alone. The degree stored is the basis degree of the search that found them, not the degree
// of the target.
PositivityCertificate sosd_sos_certificate(const std::vector<ExprId>& variables, std::vector<std::string> names,
                                           std::vector<WeightedSquare> squares, std::vector<std::string> trace,
                                           SparseRatPoly target, std::uint32_t degree) {
  PositivityCertificate c;
  c.variables = variables;
  c.variable_names = std::move(names);
  c.blocks.push_back(CertificateBlock{{}, std::move(squares)});
  c.log = std::move(trace);
  c.target = std::move(target);
  c.degree = degree;
  c.kind = CertificateKind::Sos;
  return c;
}

// A refusal carries only a string and no certificate log, so the trace is copied into the text
// here; a stage that pushes no line is not reported to the caller.
std::string sosd_undecided(std::uint32_t g, const std::vector<std::string>& trace) {
  std::string text =
      "undecided, not a refutation — no diagonally dominant or general PSD Gram matrix over the degree-" +
      std::to_string(g) + " monomial basis reproduces p, and no Reznick multiplier (Σxᵢ²)^N up to N=" +
      std::to_string(kSosMaxMultiplierPower) +
      " that was actually searched made σ·p SOS either. None of this is a proof that p is not SOS (with or without "
      "a multiplier), and still less that p is not non-negative — only that no certificate of these shapes was "
      "found at this size. Read the trace below before treating this as exhaustive: a line marked NOT SEARCHED is a "
      "budget that fired, not a search that came up empty. Raise basis_degree, or fall back to veltrane.decide.\n"
      "what the search actually did:";
  for (const std::string& line : trace) text += "\n  - " + line;
  return text;
}

// C(m + level, level), saturating above the product ceiling.
std::uint64_t sosd_product_count(std::size_t m, std::uint32_t level) {
  BigInt c = 1;
  for (std::uint64_t i = 1; i <= level; ++i) {
    // After step i, c is C(m + i, i), so each division is exact. For m = 3 and level 2 it goes 1,
    // 4, 10, matching the 1 + 3 + 6 lists constraint_products builds. The values never fall as i
    // grows, so stopping at the first one above the ceiling is sound.
    c = c * BigInt(static_cast<unsigned long>(m + i)) / BigInt(static_cast<unsigned long>(i));
    if (c > kSosMaxProducts) return kSosMaxProducts + 1;
  }
  return c.get_ui();
}

}  // namespace

// Each certificate that sos_decompose and prove_nonneg return passes through this check, so a
// search result that fails it becomes a VerificationFailed error with the checker's text instead
// of an answer. New search stages should return through here too.
Result<PositivityCertificate, SosError> finish_certificate(PositivityCertificate certificate) {
  if (std::optional<std::string> failure = verify_certificate(certificate)) {
    return err(sosd_error(SosError::Kind::VerificationFailed, std::move(*failure)));
  }
  return certificate;
}

// The refusal of a search the budget stopped; the binding raises the
// recorded stop in its place.
constexpr const char* kStoppedSearch = "the search for a negative point was stopped by the budget";

std::string format_point(const std::vector<std::string>& names, const std::vector<BigRat>& point) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < point.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i] + " = " + rational_to_text(point[i]);
  }
  return out;
}

// The bits of the largest value a term of p takes at the point: its powers
// are single GMP calls that no poll reaches (a degree of 10⁹ at 2 asks for
// a number of 10⁹ bits).
std::uint64_t term_value_bits(const SparseRatPoly& p, const std::vector<BigRat>& point) {
  std::uint64_t most = 0;
  for (const auto& [e, c] : p.terms) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < e.size() && i < point.size(); ++i) {
      // Numerator and denominator bits are added, as both are raised to the power: 1/2 counts 1 +
      // 2 = 3 bits, so its fourth power counts 12. GMP gives zero a size of 1, so b is at least 2.
      // Coefficients are left out of the count.
      const std::uint64_t b = mpz_sizeinbase(point[i].get_num_mpz_t(), 2) + mpz_sizeinbase(point[i].get_den_mpz_t(), 2);
      // Saturating arithmetic keeps a huge exponent from wrapping round to a small count, which
      // would slip under the threshold in evaluation_charged.
      bits = sat_add(bits, sat_mul(e[i], b));
    }
    most = std::max(most, bits);
  }
  return most;
}

// Evaluating p at the point is charged as the last squaring of its largest
// power; a refusal is recorded for the binding.
bool evaluation_charged(const SparseRatPoly& p, const std::vector<BigRat>& point) {
  const std::uint64_t bits = term_value_bits(p, point);
  // Below 2^20 bits the evaluation goes ahead without a charge. An exponent of 1000000 at x = 2
  // counts 3000000 bits, so it is charged as a product of two numbers of 1500000 bits.
  if (bits < (std::uint64_t{1} << 20)) return true;
  if (std::optional<BudgetExceeded> stop = charge_integer_product(bits / 2, bits / 2)) {
    record_budget_stop(*stop);
    return false;
  }
  return true;
}

// A point of the sampling grid where p is negative (and every constraint
// non-negative); nothing when there is none, or when the budget refused an
// evaluation (recorded: the caller asks last_budget_exceeded).
std::optional<std::vector<BigRat>> find_counterexample(const SparseRatPoly& p,
                                                       const std::vector<SparseRatPoly>& constraints,
                                                       std::size_t nvars) {
  const std::size_t d = nvars < 3 ? 9 : (nvars < 5 ? 5 : 3);
  std::uint64_t total = 1;
  for (std::size_t i = 0; i < nvars; ++i) {
    // Too large a grid is skipped as a whole rather than sampled in part, so an empty result can
    // also mean that no point was tried. The overflow test comes first because a wrapped total
    // could look small.
    if (__builtin_mul_overflow(total, static_cast<std::uint64_t>(d), &total) || total > kSosGridPoints) {
      return std::nullopt;
    }
  }
  const std::vector<BigRat>& grid = sosd_grid();
  std::vector<BigRat> point(nvars);
  for (std::uint64_t h = 0; h < total; ++h) {
    // The digits of h in base d pick the grid values, with the first variable as the lowest digit,
    // so each point comes up once and h = 0 is the origin. For two variables, d = 9 and h = 11 the
    // digits are 2 and 1, which gives the point (-1, 1).
    std::uint64_t rest = h;
    for (std::size_t i = 0; i < nvars; ++i) {
      point[i] = grid[rest % d];
      rest /= d;
    }
    bool admissible = true;
    for (const SparseRatPoly& g : constraints) {
      if (!evaluation_charged(g, point)) return std::nullopt;
      // A constraint equal to zero still admits the point, so boundary points count as possible
      // counterexamples. The target is evaluated, and charged, only once every constraint has
      // passed.
      if (g.eval(point) < 0) {
        admissible = false;
        break;
      }
    }
    if (!admissible) continue;
    if (!evaluation_charged(p, point)) return std::nullopt;
    if (p.eval(point) < 0) return point;
  }
  return std::nullopt;
}

// Lists the products of at most level constraints as index lists, shortest first. The frontier
// holds the lists of the current length, and each is extended only by indices not below its last
// one, so the lists are non-decreasing and no product appears twice. For m = 2 and level 2: {},
// {0}, {1}, {0,0}, {0,1}, {1,1}. The count grows fast, so prove_nonneg checks sosd_product_count
// first.
std::vector<std::vector<std::size_t>> constraint_products(std::size_t m, std::uint32_t level) {
  std::vector<std::vector<std::size_t>> all{{}};
  std::vector<std::vector<std::size_t>> frontier{{}};
  for (std::uint32_t l = 0; l < level; ++l) {
    std::vector<std::vector<std::size_t>> next;
    for (const std::vector<std::size_t>& prod : frontier) {
      for (std::size_t j = prod.empty() ? 0 : prod.back(); j < m; ++j) {
        std::vector<std::size_t> ext = prod;
        ext.push_back(j);
        next.push_back(std::move(ext));
      }
    }
    all.insert(all.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return all;
}

// Tries σ = (Σxᵢ²)^N for N = 1, 2, … and looks for squares that sum to σ·p. The first success ends
// the loop; the squares come back together with the σ they belong to, as they reproduce σ·p and
// not p itself.
std::optional<MultiplierCertificate> sos_multiplier_search(const SparseRatPoly& p, std::size_t nvars,
                                                           const SosOptions& options, std::vector<std::string>& trace) {
  const SparseRatPoly base = SparseRatPoly::sum_of_squares(nvars);
  for (std::uint32_t power = 1; power <= kSosMaxMultiplierPower; ++power) {
    if (!sos_budget_ok()) return std::nullopt;
    SparseRatPoly sigma = pow(base, power);
    SparseRatPoly s = mul(sigma, p);
    // Each power adds two to the degree of σ·p, so a target of degree 6 needs e = 4 at N = 1. A
    // basis_degree option can raise e but not lower it: 3 would leave it at 4.
    std::uint32_t e = s.total_degree() / 2;
    if (options.basis_degree) e = std::max(e, *options.basis_degree);
    const std::size_t count = monomial_basis(nvars, e).size();
    const std::size_t k = gram_basis(s, e).first.size();
    const std::string ns = std::to_string(power);
    const std::string es = std::to_string(e);
    // The limit applies to k, the size after the reductions; count serves only the trace. The loop
    // ends here instead of going on, since the next power has a still higher degree.
    if (k > kSosMultiplierBasis) {
      trace.push_back("multiplier search: N=" + ns + ", NOT SEARCHED — σ·p would need a degree-" + es + " basis of " +
                      std::to_string(k) + " monomials (" + std::to_string(count) +
                      " before the homogeneity and half-Newton reductions), over the search budget of " +
                      std::to_string(kSosMultiplierBasis) + "; stopping here, so no multiplier power from N=" + ns +
                      " up was searched at all");
      return std::nullopt;
    }
    trace.push_back("multiplier search: trying σ = (Σxᵢ²)^" + ns +
                    ", searching the full PSD Gram cone for σ·p over the degree-" + es + " monomial basis (" +
                    std::to_string(k) + " monomials, " + std::to_string(count) + " before reduction)");
    if (std::optional<std::vector<WeightedSquare>> squares = psd_gram_search(s, e, trace)) {
      trace.push_back("multiplier search succeeded at N=" + ns);
      return MultiplierCertificate{std::move(*squares), std::move(sigma), e};
    }
    trace.push_back("multiplier search: N=" + ns +
                    " produced no certificate (see the lines above for what ran at this power and what was skipped)");
  }
  return std::nullopt;
}

// Goes from cheap, definite answers to costlier searches: constant target, grid point with a
// negative value, odd degree, diagonally dominant Gram matrix, general PSD Gram matrix,
// multipliers. The trace collects what the searches did and ends up in the certificate's log or in
// the text of the final refusal.
Result<PositivityCertificate, SosError> sos_decompose(ExprId target, const std::vector<ExprId>& variables,
                                                      const ExprPool& pool, const SosOptions& options) {
  // Emptied before any refusal, so a stop left by an earlier call never
  // turns this call's refusal into a budget error.
  clear_budget_exceeded();
  if (variables.empty()) return err(sosd_error(SosError::Kind::InvalidInput, "at least one variable is required"));
  std::vector<std::string> names = sosd_names(pool, variables);
  Result<SparseRatPoly, std::string> converted = rational_poly_from_expr(pool, target, variables);
  if (!converted.ok()) return err(sosd_error(SosError::Kind::NotPolynomial, converted.error()));
  SparseRatPoly p = std::move(converted).value();
  const std::size_t n = variables.size();
  std::vector<std::string> trace;
  if (std::optional<BigRat> c = p.as_constant()) {
    if (*c < 0) {
      return err(sosd_error(SosError::Kind::Negative, "the target is the negative constant " + rational_to_text(*c)));
    }
    trace.push_back("target is the non-negative constant " + rational_to_text(*c));
    std::vector<WeightedSquare> squares;
    push_weighted_square(squares, *c, SparseRatPoly::constant(n, BigRat(1)));
    return finish_certificate(
        sosd_sos_certificate(variables, std::move(names), std::move(squares), std::move(trace), std::move(p), 0));
  }
  const std::uint32_t degree = p.total_degree();
  // Runs before the parity test so that an odd target with a grid witness is reported as Negative:
  // p = x is refuted at x = -1. For p = x + 10 the lowest grid value is 7, at x = -3, so that
  // target goes on to the odd-degree refusal.
  if (std::optional<std::vector<BigRat>> point = find_counterexample(p, {}, n)) {
    return err(sosd_error(SosError::Kind::Negative,
                          "p(" + format_point(names, *point) + ") = " + rational_to_text(p.eval(*point)) + " < 0"));
  }
  // Has to follow the grid search directly: an empty result alone does not tell "no negative
  // point" from "stopped by the budget". It relies on the slot having been emptied on entry.
  if (last_budget_exceeded()) return err(sosd_error(SosError::Kind::NoCertificate, kStoppedSearch));
  // In a sum of squares with positive weights the leading parts cannot cancel, so its total degree
  // is even.
  if (degree % 2 == 1) {
    return err(sosd_error(SosError::Kind::NoCertificate,
                          "total degree " + std::to_string(degree) +
                              " is odd, so p cannot be a sum of squares (no witness point was found on the sampling "
                              "grid, so this is a statement about the SOS question, not a claim that p is negative)"));
  }
  const std::uint32_t g = options.basis_degree ? *options.basis_degree : degree / 2;
  if (g > kSosMaxBasisDegree) {
    return err(sosd_error(SosError::Kind::InvalidInput,
                          "basis_degree above 12 is refused: the monomial basis (and the exact LP over it) grows too "
                          "fast to be useful"));
  }
  const std::string gs = std::to_string(g);
  trace.push_back("searching the diagonally dominant cone over the degree-" + gs + " monomial basis");
  // Diagonally dominant matrices with a non-negative diagonal are a subset of the PSD ones, so a
  // miss here settles nothing. (x + 2y)² has the Gram matrix [[1, 2], [2, 4]] over x and y; its
  // first row has 1 < 2, so only the general search can find it.
  if (std::optional<std::vector<WeightedSquare>> squares = build_gram_lp(p, g)) {
    // The names, trace and target are moved only on a path that returns, since the later stages
    // still read them.
    return finish_certificate(
        sosd_sos_certificate(variables, std::move(names), std::move(*squares), std::move(trace), std::move(p), g));
  }
  trace.push_back("diagonally dominant search failed; trying the full PSD Gram cone directly");
  if (std::optional<std::vector<WeightedSquare>> squares = psd_gram_search(p, g, trace)) {
    trace.push_back("full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)");
    return finish_certificate(
        sosd_sos_certificate(variables, std::move(names), std::move(*squares), std::move(trace), std::move(p), g));
  }
  if (std::optional<MultiplierCertificate> m = sos_multiplier_search(p, n, options, trace)) {
    return finish_certificate(sosd_sos_certificate(variables, std::move(names), std::move(m->squares), std::move(trace),
                                                   std::move(p), m->degree));
  }
  return err(sosd_error(SosError::Kind::NoCertificate, sosd_undecided(g, trace)));
}

// Looks for weights that write the target as a combination of products of the constraints, each
// taken as g ≥ 0. Only the level option matters here; without constraints the call goes to
// sos_decompose, which uses basis_degree and ignores the level, so a level out of range is not
// refused then.
Result<PositivityCertificate, SosError> prove_nonneg(ExprId target, const std::vector<ExprId>& constraints,
                                                     const std::vector<ExprId>& variables, const ExprPool& pool,
                                                     const SosOptions& options) {
  clear_budget_exceeded();
  if (constraints.empty()) return sos_decompose(target, variables, pool, options);
  if (variables.empty()) return err(sosd_error(SosError::Kind::InvalidInput, "at least one variable is required"));
  if (options.level < 1 || options.level > kSosMaxLevel) {
    return err(sosd_error(SosError::Kind::InvalidInput, "level must be between 1 and 8"));
  }
  std::vector<std::string> names = sosd_names(pool, variables);
  Result<SparseRatPoly, std::string> converted = rational_poly_from_expr(pool, target, variables);
  if (!converted.ok()) return err(sosd_error(SosError::Kind::NotPolynomial, converted.error()));
  SparseRatPoly p = std::move(converted).value();
  std::vector<SparseRatPoly> gs;
  for (ExprId c : constraints) {
    // The constraints are converted over the same variable list as the target, so exponent vectors
    // of p and of every g can be compared entry by entry further down.
    Result<SparseRatPoly, std::string> g = rational_poly_from_expr(pool, c, variables);
    if (!g.ok()) return err(sosd_error(SosError::Kind::NotPolynomial, g.error()));
    gs.push_back(std::move(g).value());
  }
  const std::size_t n = variables.size();
  if (std::optional<std::vector<BigRat>> point = find_counterexample(p, gs, n)) {
    return err(sosd_error(SosError::Kind::Negative, "p(" + format_point(names, *point) +
                                                        ") = " + rational_to_text(p.eval(*point)) +
                                                        " < 0 at a point satisfying every constraint"));
  }
  if (last_budget_exceeded()) return err(sosd_error(SosError::Kind::NoCertificate, kStoppedSearch));
  const std::string level_text = std::to_string(options.level);
  const std::string undecided =
      "undecided, not a refutation — no non-negative combination of constraint products up to level " + level_text +
      " reproduces the target. Raise level, or the claim may need a Putinar-style certificate with SOS (not merely "
      "non-negative constant) multipliers. Record this as unknown, not as a closed branch";
  // C(m + level, level) products, each a column of a dense program: above
  // the ceiling the search is not run (its memory would be unbounded).
  if (sosd_product_count(gs.size(), options.level) > kSosMaxProducts) {
    return err(sosd_error(SosError::Kind::NoCertificate, undecided));
  }
  const std::vector<std::vector<std::size_t>> products = constraint_products(gs.size(), options.level);
  std::vector<SparseRatPoly> polys;
  polys.reserve(products.size());
  std::set<Exponents> monomials;
  // Rows are needed for the monomials of p and of every product. One that occurs only in products
  // must cancel, and leaving out its row would let the program accept a combination that differs
  // from p.
  for (const auto& [e, c] : p.terms) monomials.insert(e);
  for (const std::vector<std::size_t>& prod : products) {
    // Leaves polys shorter than products, which the size test below turns into the undecided
    // refusal, while the recorded stop stays in the slot. Rows built from a short list would lack
    // coefficients for the last variables.
    if (!sos_budget_ok()) break;
    SparseRatPoly poly = SparseRatPoly::constant(n, BigRat(1));
    for (std::size_t i : prod) poly = mul(poly, gs[i]);
    for (const auto& [e, c] : poly.terms) monomials.insert(e);
    polys.push_back(std::move(poly));
  }
  if (polys.size() < products.size() ||
      static_cast<std::uint64_t>(monomials.size()) * products.size() > kGramLpMaxEntries)
    return err(sosd_error(SosError::Kind::NoCertificate, undecided));
  LinearProgram lp = LinearProgram::with_vars(products.size());
  // One equation per monomial, one column per product. For p = 1 − x² with g₀ = 1 − x, g₁ = 1 + x
  // and level 2, the row of x² is 0, 0, 0, 1, −1, 1 with right side −1; weight 1 on the product
  // {0,1} solves every row.
  for (const Exponents& m : monomials) {
    LpConstraint row;
    row.coefficients.reserve(polys.size());
    for (const SparseRatPoly& poly : polys) row.coefficients.push_back(poly.coeff(m));
    row.relation = LpRelation::Equal;
    row.rhs = p.coeff(m);
    lp.constraints.push_back(std::move(row));
  }
  // No objective is set here, as any point that meets the equations gives a certificate.
  const LpOutcome outcome = exact_simplex(lp);
  if (outcome.kind != LpOutcome::Kind::Optimal) return err(sosd_error(SosError::Kind::NoCertificate, undecided));
  PositivityCertificate cert;
  cert.variables = variables;
  cert.variable_names = std::move(names);
  cert.constraints = std::move(gs);
  for (std::size_t l = 0; l < products.size(); ++l) {
    if (outcome.point[l] == 0) continue;
    // The block keeps the product's indices, which refer to positions in cert.constraints, so that
    // list must stay in the order of gs. The weight is stored as a multiple of the square of the
    // constant 1.
    CertificateBlock block{products[l], {}};
    push_weighted_square(block.squares, outcome.point[l], SparseRatPoly::constant(n, BigRat(1)));
    cert.blocks.push_back(std::move(block));
  }
  cert.log.push_back("Handelman search over " + std::to_string(products.size()) + " constraint products up to level " +
                     level_text);
  cert.target = std::move(p);
  // For this kind the degree field holds the product level, not a basis degree as in the Sos
  // certificates.
  cert.degree = options.level;
  cert.kind = CertificateKind::Handelman;
  return finish_certificate(std::move(cert));
}

}  // namespace veltrane
