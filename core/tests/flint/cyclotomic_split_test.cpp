// The cyclotomic split of binomials checked against FLINT's own
// fmpz_poly_factor. The order it reproduces is that of FLINT 2.9's
// factoriser: a FLINT whose prime choice, modular factorisation or
// recombination differs shows here first.
#include <gtest/gtest.h>

#include <flint/fmpz_poly_factor.h>

#include <string>
#include <vector>

#include "flint/cyclotomic_split.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

struct FlintAnswer {
  Fmpz content;
  std::vector<FlintPoly> factors;
};

FlintAnswer flint_factor_of(const FlintPoly& p) {
  fmpz_poly_factor_t fac;
  fmpz_poly_factor_init(fac);
  fmpz_poly_factor(fac, p.get());
  FlintAnswer out;
  fmpz_set(out.content.get(), &fac->c);
  for (slong i = 0; i < fac->num; ++i) {
    EXPECT_EQ(fac->exp[i], 1);
    FlintPoly f;
    fmpz_poly_set(f.get(), fac->p + i);
    out.factors.push_back(std::move(f));
  }
  fmpz_poly_factor_clear(fac);
  return out;
}

// lead·xⁿ + constant, both given in decimal.
FlintPoly binomial_of(ulong n, const char* lead, const char* constant) {
  FlintPoly p;
  Fmpz c;
  fmpz_set_str(c.get(), lead, 10);
  fmpz_poly_set_coeff_fmpz(p.get(), static_cast<slong>(n), c.get());
  fmpz_set_str(c.get(), constant, 10);
  fmpz_poly_set_coeff_fmpz(p.get(), 0, c.get());
  return p;
}

std::string text_of(const FlintPoly& p) {
  std::string s;
  p.fmt(s);
  return s;
}

// Whether the split equals FLINT's answer: "same" (order included),
// "ties" (the same factors by degree, equal degrees in another order), or
// what differs.
std::string compare_with_flint(const FlintPoly& p) {
  const std::optional<FlintFactorList> ours = binomial_cyclotomic_factor_list(p);
  if (!ours) return "not taken";
  const FlintAnswer flint = flint_factor_of(p);
  if (!fmpz_equal(ours->content.get(), flint.content.get())) return "content";
  if (ours->factors.size() != flint.factors.size()) return "count";
  bool same = true;
  for (std::size_t i = 0; i < flint.factors.size(); ++i) {
    const FlintPoly& f = ours->factors[i].first;
    if (ours->factors[i].second != 1) return "multiplicity";
    if (f.degree() != flint.factors[i].degree()) return "degree order at " + std::to_string(i);
    if (!fmpz_poly_equal(f.get(), flint.factors[i].get())) same = false;
  }
  if (same) return "same";
  for (const FlintPoly& g : flint.factors) {
    bool found = false;
    for (const auto& [f, e] : ours->factors) found = found || fmpz_poly_equal(f.get(), g.get());
    if (!found) return "factor " + text_of(g) + " missing";
  }
  return "ties";
}

TEST(CyclotomicSplit, MatchesFlintOnEveryBinomialUpToDegree64) {
  int ties = 0;
  for (ulong n = 4; n <= 64; ++n) {
    for (const char* constant : {"-1", "1"}) {
      const std::string verdict = compare_with_flint(binomial_of(n, "1", constant));
      // FLINT orders equal degrees by a lattice reduction only from n = 24
      // on (x^24 − 1 is the first binomial with more than 8 factors mod its
      // prime and a reducible cyclotomic factor there).
      if (verdict == "ties" && n >= 24) {
        ++ties;
        continue;
      }
      EXPECT_EQ(verdict, "same") << "x^" << n << (constant[0] == '-' ? " - 1" : " + 1");
    }
  }
  EXPECT_GT(ties, 0);  // the lattice cases are reached
}

TEST(CyclotomicSplit, MatchesFlintWithPowersContentsAndSigns) {
  struct Case {
    ulong n;
    const char* lead;
    const char* constant;
  };
  // 16x⁴ − 81, 2⁵x⁵ + 3⁵, 6·(3⁶x⁶ − 7⁶), −(5⁷x⁷ − 1), 12⁸x⁸ − 5⁸, x¹⁰ − 2¹⁰,
  // and binomials whose big factor comes before x − 1 at FLINT's prime
  // (27, 37, 49), one solved on the unreduced lattice (162) and one with
  // a degree shared by two cyclotomic factors at the prime (Φ₅₃ and Φ₁₀₆
  // mod 5).
  const std::vector<Case> cases{
      {4, "16", "-81"},   {5, "32", "243"}, {6, "4374", "-705894"}, {7, "-78125", "1"}, {8, "429981696", "-390625"},
      {10, "1", "-1024"}, {27, "1", "-1"},  {37, "1", "1"},         {49, "1", "-1"},    {162, "1", "-1"},
      {162, "1", "1"},    {106, "1", "-1"}};
  for (const Case& c : cases) {
    EXPECT_EQ(compare_with_flint(binomial_of(c.n, c.lead, c.constant)), "same")
        << c.lead << "x^" << c.n << " + (" << c.constant << ")";
  }
}

TEST(CyclotomicSplit, LatticeCasesComeByDegreeThenOrder) {
  // x^120 − 1: the sixteen Φ_d, d | 120, by degree and, within a degree,
  // by d.
  const std::optional<FlintFactorList> split = binomial_cyclotomic_factor_list(binomial_of(120, "1", "-1"));
  ASSERT_TRUE(split);
  EXPECT_TRUE(fmpz_is_one(split->content.get()));
  const std::vector<ulong> expected{1, 2, 3, 4, 6, 5, 8, 10, 12, 15, 20, 24, 30, 40, 60, 120};
  ASSERT_EQ(split->factors.size(), expected.size());
  FlintPoly phi;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    fmpz_poly_cyclotomic(phi.get(), expected[i]);
    EXPECT_TRUE(fmpz_poly_equal(phi.get(), split->factors[i].first.get())) << "Φ_" << expected[i];
  }
  EXPECT_EQ(compare_with_flint(binomial_of(120, "1", "-1")), "ties");
}

TEST(CyclotomicSplit, LeavesOtherPolynomialsToFlint) {
  EXPECT_FALSE(binomial_cyclotomic_factor_list(binomial_of(3, "1", "-1")));   // FLINT's cubic step
  EXPECT_FALSE(binomial_cyclotomic_factor_list(binomial_of(4, "1", "-2")));   // 2 is no 4th power
  EXPECT_FALSE(binomial_cyclotomic_factor_list(binomial_of(6, "4", "-1")));   // 4 is no 6th power
  EXPECT_FALSE(binomial_cyclotomic_factor_list(binomial_of(6, "64", "-2")));  // nor 2
  FlintPoly trinomial = binomial_of(5, "1", "1");
  fmpz_poly_set_coeff_si(trinomial.get(), 1, 1);
  EXPECT_FALSE(binomial_cyclotomic_factor_list(trinomial));
  FlintPoly monomial;
  fmpz_poly_set_coeff_si(monomial.get(), 6, 3);
  EXPECT_FALSE(binomial_cyclotomic_factor_list(monomial));
}

}  // namespace
}  // namespace veltrane
