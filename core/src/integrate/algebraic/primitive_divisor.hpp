#pragma once
// From the rational residues of a residue divisor on y² = P to a primitive
// integral divisor Σ mᵢ·(Pᵢ − ∞) with coprime multiplicities: the finite
// places' residues are scaled by the common denominator L to integers, and
// divided by their common divisor g. The finite part of the residue divisor
// is (g/L) times the primitive one; places at infinity take no part.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/residues.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// An affine rational point with a weight; a list stands for
// Σ multiplicity·(point − ∞).
struct DivisorPoint {
  BigRat x;
  BigRat y;
  BigInt multiplicity;
  bool operator==(const DivisorPoint&) const = default;
};

// The conjugate points (x_poly(t), y_poly(t)) over the roots t of min_poly,
// each with the same multiplicity; all_conjugates tells whether every root
// of min_poly gives a point of the divisor.
struct ConjugatePoints {
  QPoly min_poly;
  QPoly x_poly;
  QPoly y_poly;
  BigInt multiplicity;
  bool all_conjugates = false;
  bool operator==(const ConjugatePoints&) const = default;
};

// For each place in order, the numerator of residue·L.
std::vector<BigInt> scale_record_rationals_fold(const std::vector<ResiduePlace>& places, const BigInt& l);
// {x, y, (a/g)·k} of the place; nothing when a/g = 0. g divides a, g ≠ 0.
std::optional<DivisorPoint> divisor_point_entry(const BigInt& g, const BigInt& k, const ResiduePlace& place,
                                                const BigInt& a);
// A copy of the component with multiplicity a/g (min_poly and y_poly
// trimmed); nothing when a/g = 0. g divides a, g ≠ 0.
std::optional<ConjugatePoints> conjugate_points_entry(const BigInt& g, const ConjugatePoints& component,
                                                      const BigInt& a);

// The primitive divisor of the finite places (and of the components, whose
// multiplicities are scaled by L too), k times.
struct PrimitiveDivisor {
  BigInt l;  // the common denominator of the finite residues
  BigInt g;  // the common divisor of the scaled values, never 0
  std::vector<DivisorPoint> points;
  std::vector<ConjugatePoints> components;
};

// Nothing when every scaled value is zero (g = 0).
std::optional<PrimitiveDivisor> primitive_divisor_from_residues(const std::vector<ResiduePlace>& places,
                                                                const std::vector<ConjugatePoints>& components,
                                                                const BigInt& k);

}  // namespace veltrane
