// Scaling of residues to a primitive integral divisor.
#include "integrate/algebraic/primitive_divisor.hpp"

#include "base/panic.hpp"

namespace veltrane {

namespace {

// Turns the rational residues of the finite places into integer multiplicities without a common
// factor. primitive_divisor_from_residues scales residues and component multiplicities by one
// common denominator, takes the gcd of all the scaled values, and has the two entry functions
// divide by it, dropping zeros. The quotient helper panics on a zero or non-dividing divisor, so
// the gcd must come from the same values that are divided later.
BigInt primitive_divisor_exact_quotient(const BigInt& a, const BigInt& g) {
  if (g == 0) panic("primitive divisor: zero common divisor");
  BigInt q;
  BigInt r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), g.get_mpz_t());
  if (r != 0) panic("primitive divisor: inexact quotient");
  return q;
}

}  // namespace

std::vector<BigInt> scale_record_rationals_fold(const std::vector<ResiduePlace>& places, const BigInt& l) {
  std::vector<BigInt> out;
  out.reserve(places.size());
  for (const ResiduePlace& place : places) {
    // Needs l to be a multiple of the residue's denominator, so that the numerator is the whole
    // value. Otherwise the denominator is lost: 1/2 with l = 3 would give 3.
    BigRat scaled = place.residue * BigRat(l);
    scaled.canonicalize();
    out.push_back(scaled.get_num());
  }
  return out;
}

std::optional<DivisorPoint> divisor_point_entry(const BigInt& g, const BigInt& k, const ResiduePlace& place,
                                                const BigInt& a) {
  const BigInt q = primitive_divisor_exact_quotient(a, g);
  if (q == 0) return std::nullopt;
  return DivisorPoint{place.x, place.y, BigInt(q * k)};
}

std::optional<ConjugatePoints> conjugate_points_entry(const BigInt& g, const ConjugatePoints& component,
                                                      const BigInt& a) {
  BigInt q = primitive_divisor_exact_quotient(a, g);
  if (q == 0) return std::nullopt;
  ConjugatePoints out = component;
  qpoly_trim(out.min_poly);
  qpoly_trim(out.y_poly);
  out.multiplicity = std::move(q);
  return out;
}

std::optional<PrimitiveDivisor> primitive_divisor_from_residues(const std::vector<ResiduePlace>& places,
                                                                const std::vector<ConjugatePoints>& components,
                                                                const BigInt& k) {
  std::vector<ResiduePlace> finite;
  for (const ResiduePlace& place : places) {
    // The scaled values are indexed like this filtered list, not like places.
    if (place.kind != 1) finite.push_back(place);
  }
  PrimitiveDivisor out;
  out.l = 1;
  for (const ResiduePlace& place : finite) mpz_lcm(out.l.get_mpz_t(), out.l.get_mpz_t(), place.residue.get_den_mpz_t());
  const std::vector<BigInt> scaled = scale_record_rationals_fold(finite, out.l);
  std::vector<BigInt> scaled_components;
  scaled_components.reserve(components.size());
  for (const ConjugatePoints& c : components) scaled_components.push_back(BigInt(c.multiplicity * out.l));
  // Since gcd(0, a) = |a|, zero is the neutral start, and signs stay with the values. Residues 2/3
  // and −4/3 give l = 3, scaled values 2 and −4, g = 2, and multiplicities k and −2k.
  out.g = 0;
  for (const BigInt& a : scaled) mpz_gcd(out.g.get_mpz_t(), out.g.get_mpz_t(), a.get_mpz_t());
  for (const BigInt& a : scaled_components) mpz_gcd(out.g.get_mpz_t(), out.g.get_mpz_t(), a.get_mpz_t());
  // Also taken when there is nothing to scale; it must precede the divisions, which panic on g =
  // 0.
  if (out.g == 0) return std::nullopt;
  for (std::size_t i = 0; i < finite.size(); ++i) {
    if (std::optional<DivisorPoint> p = divisor_point_entry(out.g, k, finite[i], scaled[i])) {
      out.points.push_back(std::move(*p));
    }
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (std::optional<ConjugatePoints> c = conjugate_points_entry(out.g, components[i], scaled_components[i])) {
      out.components.push_back(std::move(*c));
    }
  }
  return out;
}

}  // namespace veltrane
