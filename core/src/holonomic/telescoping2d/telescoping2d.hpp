#pragma once
// Creative telescoping with several bound indices: for a proper
// hypergeometric term F(n, x_1, …, x_m) a recurrence Σ_i a_i(n)·F(n+i, x)
// = Σ_t Δ_t(c_t·F) with a_i ∈ ℚ[n] and c_t ∈ ℚ(n, x), found by a bounded
// ascending ansatz search and re-verified exactly; and the boundary
// analysis that says when it gives a recurrence for the multiple sum over
// a box of constant integer limits.
//
// All polynomial work is in ℚ[n, x_1, …, x_m], variable 0 = n and variable
// t = x_t, as sparse maps from exponent vectors to rationals; fractions are
// never reduced and are compared by cross multiplication.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "holonomic/telescoping2d/telescoping2d_error.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// --- sparse polynomials and fractions ----------------------------------------

using TelescopingExponents = std::vector<std::uint32_t>;

// A polynomial over ℚ: exponent vector → non-zero coefficient, all keys of
// one length (the variable count); the zero polynomial is the empty map.
struct TelescopingPoly {
  std::map<TelescopingExponents, BigRat> terms;

  bool operator==(const TelescopingPoly&) const = default;
  bool is_zero() const { return terms.empty(); }

  static TelescopingPoly constant(const BigRat& c, std::size_t nvars);
  static TelescopingPoly monomial(std::size_t i, std::size_t nvars);
  static TelescopingPoly add(const TelescopingPoly& p, const TelescopingPoly& q);
  static TelescopingPoly neg(const TelescopingPoly& p);
  static TelescopingPoly scale(const TelescopingPoly& p, const BigRat& c);
  static TelescopingPoly mul(const TelescopingPoly& p, const TelescopingPoly& q);
  static TelescopingPoly pow(const TelescopingPoly& p, std::uint32_t e);
  static std::optional<BigRat> as_constant(const TelescopingPoly& p);
  static TelescopingPoly substitute(const TelescopingPoly& p, std::size_t i, const TelescopingPoly& q);
  static TelescopingPoly shift(const TelescopingPoly& p, std::size_t i, std::int64_t s);
  static ExprId to_expr(const TelescopingPoly& p, ExprId n, const std::vector<ExprId>& indices, ExprPool& pool);
};

// An unreduced fraction; the denominator may be the zero polynomial (the
// callers test for it).
struct TelescopingFrac {
  TelescopingPoly num;
  TelescopingPoly den;

  static TelescopingFrac constant(const BigRat& c, std::size_t nvars);
  static TelescopingFrac one(std::size_t nvars);
  static TelescopingFrac add(const TelescopingFrac& a, const TelescopingFrac& b);
  static TelescopingFrac sub(const TelescopingFrac& a, const TelescopingFrac& b);
  static std::optional<TelescopingFrac> div(const TelescopingFrac& a, const TelescopingFrac& b);
  static std::optional<TelescopingFrac> inv(const TelescopingFrac& a);
  static std::optional<TelescopingFrac> pow(const TelescopingFrac& a, std::int32_t e);
  static bool equals(const TelescopingFrac& a, const TelescopingFrac& b);
};

// Size ceilings that keep every polynomial of a parse, a shift ratio or a
// search bounded: an estimate from above of the term count of a product or
// a power, and of the coefficient bits of a power.
inline constexpr std::uint64_t kTelescopingMaxTerms = std::uint64_t{1} << 18;
inline constexpr std::uint64_t kTelescopingMaxPowerBits = std::uint64_t{1} << 20;
bool telescoping_mul_fits(const TelescopingPoly& p, const TelescopingPoly& q);
bool telescoping_pow_fits(const TelescopingPoly& p, std::uint32_t e);
bool telescoping_frac_pow_fits(const TelescopingFrac& f, std::int32_t e);

// The expression as a fraction over m+1 variables (n, then the indices):
// n, the indices, numbers, sums, products and integer powers |e| ≤ 32;
// nothing otherwise (or when a product or power would pass the ceilings).
std::optional<TelescopingFrac> expr_to_telescoping_frac(ExprId e, ExprId n, const std::vector<ExprId>& indices,
                                                        const ExprPool& pool, int depth);

// --- proper hypergeometric terms ------------------------------------------------

// R(n, x) · w^n · Π z_t^{x_t} · Π Γ(coeffs·(n, x) + constant)^exponent.
struct TelescopingTerm {
  struct GammaFactor {
    std::vector<std::int64_t> coeffs;  // n, then x_1 … x_m
    BigRat constant;
    std::int32_t exponent = 1;

    bool operator==(const GammaFactor&) const = default;
  };

  std::vector<BigRat> z;
  std::vector<GammaFactor> gammas;
  BigRat w = 1;
  std::uint64_t m = 0;
  TelescopingFrac rational;

  // The neutral term: z all 1, no gamma factors, w = 1, R = 1/1.
  static TelescopingTerm neutral(std::uint64_t m);
  static std::optional<TelescopingTerm> pow(const TelescopingTerm& t, std::int32_t e);
};

inline constexpr int kTelescopingMaxDepth = 64;
inline constexpr std::int32_t kTelescopingMaxPower = 32;
inline constexpr std::int64_t kTelescopingMaxExponential = 1024;
inline constexpr std::int64_t kTelescopingMaxGammaShift = 512;
inline constexpr std::size_t kTelescopingConstantBits = 4096;

// An integer-affine form Σ coeffs_i·var_i + constant (integer coefficients
// fitting 64 bits, rational constant).
struct TelescopingAffine {
  std::vector<std::int64_t> coeffs;
  BigRat constant;
};

Result<TelescopingTerm, Telescoping2dError> parse_telescoping_term(ExprId e, ExprId n,
                                                                   const std::vector<ExprId>& indices, ExprPool& pool,
                                                                   int depth);
Result<TelescopingTerm, Telescoping2dError> parse_function_factor(const std::string& name,
                                                                  const std::vector<ExprId>& args, ExprId n,
                                                                  const std::vector<ExprId>& indices, ExprPool& pool);
std::optional<TelescopingAffine> integer_affine_form(ExprId e, ExprId n, const std::vector<ExprId>& indices,
                                                     const ExprPool& pool);
std::optional<BigRat> rational_constant_value(ExprId e, const ExprPool& pool, int depth);
Result<BigRat, Telescoping2dError> rational_pow_checked(const BigRat& b, std::int64_t k);
// F(v → v+s)/F, v = 0 for n and t for x_t.
Result<TelescopingFrac, Telescoping2dError> telescoping_shift_ratio(const TelescopingTerm& t, std::size_t v,
                                                                    std::int64_t s);

// --- the search -------------------------------------------------------------------

struct Telescoping2dOpts {
  std::uint64_t max_order = 2;
  std::uint64_t max_a_degree = 2;
  std::uint64_t max_cert_degree = 2;
};

inline constexpr std::uint64_t kMaxAnsatzUnknowns = 400;
inline constexpr std::uint64_t kLargeProbeUnknowns = 150;
inline constexpr std::uint64_t kMaxCumulativeLargeProbeUnknowns = 300;

struct TelescopingMdCertificate {
  std::vector<ExprId> coeffs;
  std::vector<ExprId> certs;
  std::uint64_t order = 0;
};

struct Telescoping2dCertificate {
  std::vector<ExprId> coeffs;
  std::uint64_t order = 0;
  ExprId cert1 = 0;
  ExprId cert2 = 0;
};

// The internal result of one probe or of the search.
struct TelescopingSearchResult {
  std::vector<TelescopingPoly> a;
  std::vector<TelescopingFrac> certs;
  std::uint64_t order = 0;
};

// One probe: found, not found (nothing), or the budget stop.
struct TelescopingProbe {
  std::optional<TelescopingSearchResult> found;
  std::optional<CodedBudgetStop> stopped;
};
TelescopingProbe telescoping2d_search(std::uint64_t r, std::uint64_t m, std::uint64_t a_degree,
                                      std::uint64_t cert_degree, const std::vector<TelescopingPoly>& rho_num,
                                      const std::vector<TelescopingPoly>& rho_den,
                                      const std::vector<TelescopingFrac>& sigma, std::size_t nvars);

// The number of unknowns (r+1)(A+1) + m·(C+1)^{m+1}, saturating.
std::uint64_t telescoping_unknown_count(std::uint64_t r, std::uint64_t a_degree, std::uint64_t m,
                                        std::uint64_t cert_degree);

Result<TelescopingMdCertificate, Telescoping2dError> telescope_md(ExprId term, ExprId n,
                                                                  const std::vector<ExprId>& indices, ExprPool& pool,
                                                                  const Telescoping2dOpts& opts);
Result<Telescoping2dCertificate, Telescoping2dError> telescope2d(ExprId term, ExprId n, ExprId j, ExprId k,
                                                                 ExprPool& pool, const Telescoping2dOpts& opts);
TelescopingMdCertificate build_telescoping_certificate(const TelescopingSearchResult& found, ExprId n,
                                                       const std::vector<ExprId>& indices, ExprPool& pool);

// --- boundary analysis -------------------------------------------------------------

struct TelescopingBoundaryStatus {
  bool vanishes = false;
  std::string reason;  // when not vanishing

  static TelescopingBoundaryStatus proved() { return {true, {}}; }
  static TelescopingBoundaryStatus undecided(std::string why) { return {false, std::move(why)}; }
};

// Boxes of more points than this are not scanned for interior poles.
inline constexpr std::uint64_t kTelescopingBoundaryMaxPoints = 4096;

TelescopingBoundaryStatus telescoping_md_boundary(const std::vector<ExprId>& certs, ExprId term, ExprId n,
                                                  const std::vector<ExprId>& indices,
                                                  const std::vector<std::pair<ExprId, ExprId>>& limits, ExprPool& pool);
TelescopingBoundaryStatus telescoping_md_boundary_entry(const Telescoping2dCertificate& cert, ExprId term, ExprId n,
                                                        ExprId j, ExprId k, ExprId j_lo, ExprId j_hi, ExprId k_lo,
                                                        ExprId k_hi, ExprPool& pool);
// The integer value of a constant limit, or the reason it is not one.
Result<BigRat, std::string> parse_boundary_limit(ExprId e, ExprId n, const std::vector<ExprId>& indices,
                                                 const ExprPool& pool);
std::vector<std::string> telescoping_md_boundary_text(const TelescopingBoundaryStatus& status,
                                                      const std::vector<std::string>& names);
std::vector<std::string> telescoping2d_boundary_text(const TelescopingBoundaryStatus& status, const std::string& j_name,
                                                     const std::string& k_name);

}  // namespace veltrane
