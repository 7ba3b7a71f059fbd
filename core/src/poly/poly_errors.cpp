// The code tables of the polynomial errors.
#include "poly/poly_errors.hpp"

#include "base/error_table.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {
namespace {

using FE = FactorError;
using RE = ResultantError;
using RR = RealRootError;
using SI = SparseInterpError;
using SG = SparseGcdError;
using ME = ModularError;

// No row names its kind, so its position is what ties it to one; keep the rows in step with the
// enumerators. Each row gives the message, the code and the advice. Two rows share E-POLY-009, so
// the code alone does not tell a modulus below 2 from one that is not prime. The last row has no
// text of its own and points at the budget member instead.
constexpr ErrorTable<FE, FE::kKinds> kFactorTable{{
    error_row<FE>("cannot factor the zero polynomial", "E-POLY-008",
                  "factorization is only defined for non-zero polynomials"),
    error_row<FE>("modulus must be at least 2", "E-POLY-009",
                  "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"),
    error_row<FE>("polynomial factorization failed internally (FLINT)", "E-POLY-010",
                  "report the polynomial as a minimal failing example"),
    error_row<FE>("modulus must be prime", "E-POLY-009",
                  "use a prime modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"),
    forwarded_row<FE, &FE::budget>(),
}};

// A member pointer given to a row supplies the value for the {} in its message, here the
// conversion error and the bit estimate. The ceiling 4194304 (2^22) is written into the text, so
// it does not follow a change of the limit elsewhere.
constexpr ErrorTable<RE, RE::kKinds> kResultantTable{{
    error_row<RE, &RE::conversion>(
        "not a polynomial: {}", "E-RES-001",
        "ensure both arguments are polynomial expressions with integer coefficients in the given variable"),
    error_row<RE>("FLINT resultant computation failed (E-RES-003)", "E-RES-003", ""),
    error_row<RE>("the variable to eliminate must be a symbol", "E-RES-002",
                  "pass the symbol to eliminate as `var`, e.g. `pool.symbol(\"x\")`"),
    error_row<RE, &RE::bits>("resultant too large: its coefficients would need about {} bits, more than 4194304",
                             "E-RES-004", "eliminate between polynomials of lower degree or smaller coefficients"),
    forwarded_row<RE, &RE::budget>(),
}};

// The budget row comes fourth here, not last, so E-ROOT-004 belongs to the fifth row. Moving the
// budget row to the end, as in the tables above, would shift the rows against their kinds.
constexpr ErrorTable<RR, RR::kKinds> kRealRootTable{{
    error_row<RR, &RR::conversion>(
        "not a polynomial: {}", "E-ROOT-001",
        "ensure the input is a polynomial expression with integer coefficients in a single variable"),
    error_row<RR>("zero polynomial has infinitely many roots (E-ROOT-002)", "E-ROOT-002",
                  "real_roots is only defined for non-zero polynomials"),
    error_row<RR>("root isolation exceeded its task limit", "E-ROOT-003",
                  "isolate the roots of each factor of the polynomial separately"),
    forwarded_row<RR, &RR::budget>(),
    error_row<RR>("the interval does not isolate a root of this polynomial", "E-ROOT-004",
                  "pass an interval that real_roots returned for this same polynomial: it must hold exactly one "
                  "distinct real root (an interval [r, r] must be a root)"),
}};

// 2·T exactly (T is a 64-bit bound, so 2·T may need 65 bits).
std::string twice_term_bound(const SI& e) {
  // Doubling in 64 bits would turn 2^63 into 0, so the value becomes a BigInt before it is
  // doubled. A bound of 500 gives "1000".
  BigInt v(static_cast<unsigned long>(e.term_bound));
  v *= 2;
  return v.get_str();
}

// D + 1 exactly.
std::string degree_bound_plus_one(const SI& e) {
  // Adding 1 to the largest 64-bit value would wrap to 0, hence BigInt again. A bound of 1000
  // gives "1001".
  BigInt v(static_cast<unsigned long>(e.degree_bound));
  v += 1;
  return v.get_str();
}

// Arguments fill the placeholders from left to right and may be members or functions of the error,
// which is how derived numbers get into the text. With prime 101 and term_bound 60 the message
// ends "need prime > 2·T = 120". Both rows for a prime that is too small use E-INTERP-002 and
// differ in the bound they name. The ceilings 100000 and 10000 are plain text and must be changed
// by hand along with the limits.
constexpr ErrorTable<SI, SI::kKinds> kSparseInterpTable{{
    error_row<SI, &SI::prime>("invalid prime {}: must be a prime ≥ 3", "E-INTERP-001",
                              "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"),
    error_row<SI, &SI::prime, &SI::term_bound, &twice_term_bound>(
        "prime {} is too small for term_bound {}: need prime > 2·T = {}", "E-INTERP-002",
        "increase the prime so that p > 2 * term_bound"),
    error_row<SI>(
        "could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent",
        "E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial"),
    error_row<SI>("Vandermonde system is singular; try a different seed or a larger prime", "E-INTERP-004",
                  "retry with a different seed or use a larger prime"),
    error_row<SI, &SI::prime, &SI::degree_bound, &degree_bound_plus_one>(
        "prime {} is too small for degree_bound {}: need prime > D + 1 = {}", "E-INTERP-002",
        "increase the prime so that p > degree_bound + 1"),
    error_row<SI, &SI::term_bound, &SI::degree_bound>(
        "term_bound {} or degree_bound {} exceeds the ceilings term_bound ≤ 100000, degree_bound ≤ 10000",
        "E-INTERP-005", "interpolate smaller pieces, or give tighter bounds"),
    forwarded_row<SI, &SI::budget>(),
}};

// The interpolation and crt rows wrap the error of an inner step: its text goes into the {}, while
// the code and advice are those of the outer row.
constexpr ErrorTable<SG, SG::kKinds> kSparseGcdTable{{
    error_row<SG>("polynomials have incompatible variable lists", "E-INTERP-010",
                  "ensure both polynomials share the same variable list in the same order"),
    error_row<SG, &SG::interpolation>("interpolation step failed: {}", "E-INTERP-011",
                                      "retry with a larger term_bound, degree_bound, or a different seed"),
    error_row<SG, &SG::crt>("CRT lifting failed: {}", "E-INTERP-012",
                            "provide more primes or use a larger prime product threshold"),
    forwarded_row<SG, &SG::budget>(),
}};

// This table has no budget row. The bound in the reconstruction message and the advice below it
// are the same condition: for M = 101, ⌊√(M/2)⌋ is 7, and 2·7² = 98 is below 101 while 2·8² = 128
// is not.
constexpr ErrorTable<ME, ME::kKinds> kModularTable{{
    error_row<ME, &ME::modulus>("invalid modulus {}: must be prime ≥ 2", "E-MOD-001",
                                "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"),
    error_row<ME>("polynomials have incompatible variable lists or moduli", "E-MOD-002",
                  "ensure all images share the same variable ordering and modulus"),
    error_row<ME>("CRT lifting requires at least one modular image", "E-MOD-003",
                  "provide at least one (MultiPolyFp, prime) pair"),
    error_row<ME>("rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)", "E-MOD-004",
                  "provide more modular images so the prime product M exceeds 2 * max_coeff²"),
    error_row<ME>("select_lucky_prime: no suitable prime found below 1_000_000", "E-MOD-005",
                  "pass fewer used primes, or a divisor with fewer prime factors below 1,000,000"),
}};

}  // namespace

// Each line joins an error type to its table. They stand after the unnamed namespace closes, but
// must stay in this source file because the tables cannot be named from any other. A new error
// type needs both a table above and a line here.
VELTRANE_ERROR_FROM_TABLE(FactorError, kFactorTable)
VELTRANE_ERROR_FROM_TABLE(ResultantError, kResultantTable)
VELTRANE_ERROR_FROM_TABLE(RealRootError, kRealRootTable)
VELTRANE_ERROR_FROM_TABLE(SparseInterpError, kSparseInterpTable)
VELTRANE_ERROR_FROM_TABLE(SparseGcdError, kSparseGcdTable)
VELTRANE_ERROR_FROM_TABLE(ModularError, kModularTable)

}  // namespace veltrane
