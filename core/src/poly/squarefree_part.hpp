#pragma once
// Squarefree parts of univariate integer polynomials and the squarefree
// product of a set of them: the polynomials whose real roots are exactly the
// distinct roots of their inputs. The integer content is whatever FLINT's
// gcd and exact division leave; only the roots matter to the callers (root
// isolation, cylindrical decomposition, the factor split of triangular sets).

#include <vector>

#include "poly/uni_poly.hpp"

namespace veltrane {

// p divided by gcd(p, p′) until that gcd is constant; the zero polynomial
// and constants come back as copies. The variable is p's.
UniPoly squarefree_part(const UniPoly& p);

// A squarefree polynomial in var whose roots are the distinct roots of the
// non-zero inputs (the squarefree part of their lcm); the constant 1 when no
// input is non-zero. All inputs must be in var.
UniPoly squarefree_lcm(const std::vector<UniPoly>& polys, ExprId var);

}  // namespace veltrane
