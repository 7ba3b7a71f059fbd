// Capelli's test of binomials checked against FLINT's own fmpz_poly_factor:
// where it answers, its answer is FLINT's; where it declines, FLINT finds
// the binomial reducible.
#include <gtest/gtest.h>

#include <flint/fmpz_poly_factor.h>

#include <string>
#include <vector>

#include "flint/binomial_irreducibility.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

FlintPoly binomial_of(slong n, slong lead, slong constant) {
  FlintPoly p;
  fmpz_poly_set_coeff_si(p.get(), n, lead);
  fmpz_poly_set_coeff_si(p.get(), 0, constant);
  return p;
}

// "irreducible" when FLINT gives one factor of multiplicity 1 and the
// answer equals FLINT's, "reducible" when ours declines and FLINT gives
// more, otherwise what differs.
std::string verdict(const FlintPoly& p) {
  const std::optional<FlintFactorList> ours = irreducible_binomial_factor_list(p);
  fmpz_poly_factor_t fac;
  fmpz_poly_factor_init(fac);
  fmpz_poly_factor(fac, p.get());
  const bool flint_irreducible = fac->num == 1 && fac->exp[0] == 1;
  std::string out;
  if (!ours) {
    out = flint_irreducible ? "declined an irreducible binomial" : "reducible";
  } else if (!flint_irreducible) {
    out = "called a reducible binomial irreducible";
  } else if (!fmpz_equal(ours->content.get(), &fac->c)) {
    out = "content";
  } else if (ours->factors.size() != 1 || ours->factors[0].second != 1 ||
             !fmpz_poly_equal(ours->factors[0].first.get(), fac->p)) {
    out = "factor";
  } else {
    out = "irreducible";
  }
  fmpz_poly_factor_clear(fac);
  return out;
}

TEST(BinomialIrreducibility, AgreesWithFlintOnEveryBinomialOfTheTable) {
  // Powers, minus four times fourth powers (4x⁴ + 1, x⁴ + 64, x⁸ + 4),
  // contents, signs, and coefficients with no special form.
  const std::vector<slong> leads{1, -1, 2, 3, 4, -4, 8, 9, 16, 27, 64, 81, 6};
  const std::vector<slong> constants{1,   -1, 2,   -2, 3,   -3, 4,  -4,  8, -8,  9,    16,
                                     -16, 27, -27, 32, -32, 64, 81, -81, 6, -12, 4096, -729};
  int irreducible = 0;
  int reducible = 0;
  for (slong n : {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 16, 24}) {
    for (slong lead : leads) {
      for (slong constant : constants) {
        const std::string v = verdict(binomial_of(n, lead, constant));
        if (v == "irreducible") {
          ++irreducible;
        } else if (v == "reducible") {
          ++reducible;
        } else {
          ADD_FAILURE() << v << ": " << lead << "x^" << n << " + (" << constant << ")";
        }
      }
    }
  }
  EXPECT_GT(irreducible, 0);
  EXPECT_GT(reducible, 0);
}

TEST(BinomialIrreducibility, HighDegreesAndLargeCoefficients) {
  EXPECT_EQ(verdict(binomial_of(120, 1, -2)), "irreducible");
  EXPECT_EQ(verdict(binomial_of(120, 1, -3)), "irreducible");
  EXPECT_EQ(verdict(binomial_of(120, -5, 10)), "irreducible");  // content −5
  EXPECT_EQ(verdict(binomial_of(60, 1, 4)), "reducible");       // y⁴ + 4 with y = x¹⁵
  EXPECT_EQ(verdict(binomial_of(105, 1, -1025)), "irreducible");
  FlintPoly big;  // x⁹ − 2⁶³·3 and (2⁶³)³·x⁹ − 7³
  Fmpz c;
  fmpz_set_str(c.get(), "-27670116110564327424", 10);
  fmpz_poly_set_coeff_fmpz(big.get(), 0, c.get());
  fmpz_poly_set_coeff_si(big.get(), 9, 1);
  EXPECT_EQ(verdict(big), "irreducible");
  fmpz_set_str(c.get(), "784637716923335095479473677900958302012794430558004314112", 10);
  fmpz_poly_set_coeff_fmpz(big.get(), 9, c.get());
  fmpz_poly_set_coeff_si(big.get(), 0, -343);
  EXPECT_EQ(verdict(big), "reducible");
}

TEST(BinomialIrreducibility, LeavesOtherPolynomialsAlone) {
  FlintPoly trinomial = binomial_of(5, 1, 1);
  fmpz_poly_set_coeff_si(trinomial.get(), 1, 1);
  EXPECT_FALSE(irreducible_binomial_factor_list(trinomial));
  FlintPoly monomial;
  fmpz_poly_set_coeff_si(monomial.get(), 6, 3);
  EXPECT_FALSE(irreducible_binomial_factor_list(monomial));
  FlintPoly constant;
  fmpz_poly_set_coeff_si(constant.get(), 0, 7);
  EXPECT_FALSE(irreducible_binomial_factor_list(constant));
  EXPECT_FALSE(irreducible_binomial_factor_list(FlintPoly{}));
}

}  // namespace
}  // namespace veltrane
