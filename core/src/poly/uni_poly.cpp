// Arithmetic, gcd, powers, pseudo-division and factorisation of univariate
// integer polynomials, all in FLINT. FLINT ends the process on a zero
// divisor and on an allocation it cannot make, so the divisions test their
// divisor and powers their size before FLINT sees them; the violations are
// panics, which the binding layer reports.
#include <string>

#include "base/panic.hpp"
#include "kernel/dag.hpp"
#include "poly/factor_z.hpp"

namespace veltrane {
namespace {

void require_same_var(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) {
    panic("UniPoly arithmetic requires both operands to share the same variable (ids " + std::to_string(a.var) +
          " and " + std::to_string(b.var) + ")");
  }
}

// The largest coefficient of p in bits.
std::uint64_t max_coefficient_bits(const FlintPoly& p) {
  const slong bits = fmpz_poly_max_bits(p.get());
  return static_cast<std::uint64_t>(bits < 0 ? -bits : bits);
}

// A bound on the bits of a coefficient of p^n, per unit of n: the
// coefficient bits plus log2 of the length.
std::uint64_t pow_bits_per_exponent(const FlintPoly& p) {
  std::uint64_t per = max_coefficient_bits(p);
  for (std::int64_t len = p.length(); len > 1; len >>= 1) ++per;
  return per;
}

}  // namespace

UniPoly UniPoly::add(const UniPoly& o) const {
  require_same_var(*this, o);
  UniPoly r{FlintPoly{}, var};
  fmpz_poly_add(r.poly.get(), poly.get(), o.poly.get());
  return r;
}

UniPoly UniPoly::sub(const UniPoly& o) const {
  require_same_var(*this, o);
  UniPoly r{FlintPoly{}, var};
  fmpz_poly_sub(r.poly.get(), poly.get(), o.poly.get());
  return r;
}

UniPoly UniPoly::mul(const UniPoly& o) const {
  require_same_var(*this, o);
  UniPoly r{FlintPoly{}, var};
  fmpz_poly_mul(r.poly.get(), poly.get(), o.poly.get());
  return r;
}

UniPoly UniPoly::lcm(const UniPoly& o) const {
  require_same_var(*this, o);
  // gcd(a, b) is zero only when both are; the lcm with a zero operand is zero.
  if (is_zero() || o.is_zero()) return UniPoly{FlintPoly{}, var};
  UniPoly prod = mul(o);
  const FlintPoly g = fmpz_poly_gcd_new(poly, o.poly);
  return UniPoly{fmpz_poly_div_new(prod.poly, g), var};
}

std::optional<UniPoly> UniPoly::gcd(const UniPoly& o) const {
  if (var != o.var) return std::nullopt;
  return UniPoly{fmpz_poly_gcd_new(poly, o.poly), var};
}

bool uni_poly_pow_fits(const UniPoly& p, std::uint32_t n) {
  if (n <= 1 || (p.degree() <= 0 && max_coefficient_bits(p.poly) <= 1)) return true;
  const std::uint64_t d = static_cast<std::uint64_t>(std::max<std::int64_t>(p.degree(), 0));
  if (d * n > static_cast<std::uint64_t>(kUniPolyDegreeCeiling)) return false;
  return pow_bits_per_exponent(p.poly) * n <= (std::uint64_t{1} << 32);
}

std::optional<BudgetExceeded> uni_poly_pow_charge(const UniPoly& p, std::uint32_t n) {
  if (n <= 1 || p.is_zero()) return std::nullopt;
  // degree·n + 1 coefficients of up to n·(bits + log2(length)) bits, made
  // by one FLINT call that no poll reaches. The bound is also what FLINT
  // holds on the way: a binomial's power is built from the binomial
  // coefficients C(n, k), of up to n bits, even for x^n.
  const std::uint64_t per = pow_bits_per_exponent(p.poly);
  const std::uint64_t coefficients = sat_add(sat_mul(static_cast<std::uint64_t>(p.degree()), n), 1);
  return charge_expansion(sat_mul(coefficients, sat_add(sat_mul(per, n) / 8, 16)), ExactPeak::HugeProduct);
}

UniPoly UniPoly::pow(std::uint32_t n) const {
  if (!uni_poly_pow_fits(*this, n)) {
    panic("UniPoly::pow: the power of a degree-" + std::to_string(degree()) + " polynomial to " + std::to_string(n) +
          " exceeds the dense-polynomial ceiling (degree " + std::to_string(kUniPolyDegreeCeiling) +
          ", 2^32 coefficient bits)");
  }
  UniPoly r{FlintPoly{}, var};
  fmpz_poly_pow(r.poly.get(), poly.get(), n);
  return r;
}

BigInt UniPoly::leading_coeff() const {
  if (is_zero()) return BigInt(0);
  return fmpz_to_integer(fmpz_poly_coeff(poly, degree()));
}

std::optional<std::pair<UniPoly, UniPoly>> fmpz_poly_pseudo_divrem_new(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  if (b.is_zero()) panic("fmpz_poly_pseudo_divrem_new: pseudo-division by the zero polynomial");
  UniPoly q{FlintPoly{}, a.var};
  UniPoly r{FlintPoly{}, a.var};
  ulong d = 0;
  fmpz_poly_pseudo_divrem(q.poly.get(), r.poly.get(), &d, a.poly.get(), b.poly.get());
  return std::pair<UniPoly, UniPoly>{std::move(q), std::move(r)};
}

FlintPoly UniPolyFactorization::product() const {
  FlintPoly acc;
  const Fmpz u = integer_to_fmpz(unit);
  fmpz_poly_set_fmpz(acc.get(), u.get());
  FlintPoly power;
  for (const auto& [f, m] : factors) {
    fmpz_poly_pow(power.get(), f.poly.get(), m);
    fmpz_poly_mul(acc.get(), acc.get(), power.get());
  }
  return acc;
}

bool UniPolyFactorization::verification(const UniPoly& p) const {
  return fmpz_poly_equal(product().get(), p.poly.get()) != 0;
}

Result<UniPolyFactorization, FactorError> fmpz_poly_factor_z(const UniPoly& p) {
  if (p.is_zero()) return err(FactorError{FactorError::Kind::ZeroPolynomial});
  const std::int64_t degree = p.degree();
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(flint_factor_duration(std::uint64_t(degree)))) {
    return err(FactorError{FactorError::Kind::Budget, *stop});
  }
  std::optional<FlintFactorList> list = fmpz_poly_factor_list(p.poly);
  if (!list) return err(FactorError{FactorError::Kind::FlintFailure});
  UniPolyFactorization out;
  out.unit = fmpz_to_integer(list->content);
  out.factors.reserve(list->factors.size());
  for (auto& [f, m] : list->factors) out.factors.emplace_back(UniPoly{std::move(f), p.var}, m);
  return out;
}

}  // namespace veltrane
