#pragma once
// Parametric polynomials written as text for the tests: "a*x - y + 1/2" with
// the ring variables and the parameters each given as an alphabet of single
// letters ("xy", "acd"). Coefficients are polynomials in the parameters;
// quotients are built with param_coeff operations.
#include <string_view>

#include "gbpoly_fixture.hpp"
#include "poly/groebner/param_gbpoly.hpp"

namespace veltrane::ptest {

inline ParametricGbPoly pp(std::string_view text, std::string_view vars, std::string_view params) {
  const std::string both = std::string(vars) + std::string(params);
  const GbPoly flat = gbtest::parse(text, both);
  const std::size_t nv = vars.size();
  const std::size_t np = params.size();
  ParametricGbPoly out{{}, nv, np};
  for (std::size_t t = 0; t < flat.size(); ++t) {
    const auto e = flat.exponents(t);
    ExpVector ve(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(nv));
    ExpVec pe(e.begin() + static_cast<std::ptrdiff_t>(nv), e.end());
    ParamIntPoly mono{{}, np};
    mono.terms.emplace(std::move(pe), BigInt(1));
    const ParamCoeff c = param_coeff_mul(param_coeff_from_poly(mono), param_coeff_from_rational(flat.coeff(t), np));
    ParametricGbPoly term{{}, nv, np};
    term.terms.emplace(std::move(ve), c);
    out = param_gbpoly_add(out, term);
  }
  return out;
}

// A polynomial in the parameters only (integer coefficients).
inline ParamIntPoly ip(std::string_view text, std::string_view params) {
  const ParametricGbPoly p = pp(text, "", params);
  if (p.is_zero()) return ParamIntPoly{{}, params.size()};
  const ParamCoeff& c = p.terms.begin()->second;
  if (!int_poly_is_one(c.den)) panic("ptest::ip: not an integer polynomial");
  return c.num;
}

inline ParamCoeff frac(std::string_view num, std::string_view den, std::string_view params) {
  return param_coeff_from_fraction(ip(num, params), ip(den, params));
}

}  // namespace veltrane::ptest
