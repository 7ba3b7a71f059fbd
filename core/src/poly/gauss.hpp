#pragma once
// Exact arithmetic in ℚ(i), and polynomials and truncated power series with
// coefficients there: what the residue engine needs to evaluate rational
// functions over ℚ at points of ℚ(i) and read Laurent coefficients.
//
// A GaussPoly holds the coefficient of x^k at index k. After
// gauss_poly_trim it always has at least one coefficient (the zero
// polynomial is [0], of degree 0); gauss_poly_derivative and the quotient of
// gauss_poly_divrem for deg A < deg B are empty sequences, which every
// operation reads as zero. Series are plain sequences with an explicit
// length and are never trimmed.
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

struct GaussRational {
  BigRat re;
  BigRat im;

  bool is_zero() const { return sgn(re) == 0 && sgn(im) == 0; }
  bool operator==(const GaussRational& o) const { return re == o.re && im == o.im; }
};

using GaussPoly = std::vector<GaussRational>;

GaussRational gauss_add(const GaussRational& a, const GaussRational& b);
GaussRational gauss_sub(const GaussRational& a, const GaussRational& b);
GaussRational gauss_mul(const GaussRational& a, const GaussRational& b);
// Nothing for b = 0.
std::optional<GaussRational> gauss_div(const GaussRational& a, const GaussRational& b);
// p(z) by power accumulation from the lowest coefficient.
GaussRational qpoly_eval_gauss(const QPoly& p, const GaussRational& z);
GaussPoly gauss_poly_from_qpoly(const QPoly& p);

GaussPoly gauss_poly_trim(GaussPoly p);
std::size_t gauss_poly_degree(const GaussPoly& p);
GaussPoly gauss_linear_factor(const GaussRational& a);  // x - a
GaussPoly gauss_poly_mul(const GaussPoly& a, const GaussPoly& b);
GaussPoly gauss_poly_pow(const GaussPoly& p, std::uint32_t e);
GaussRational gauss_poly_eval(const GaussPoly& p, const GaussRational& a);
GaussPoly gauss_poly_derivative(const GaussPoly& p);
// (quotient, remainder). A divisor of degree 0 panics: the division would
// never end (the zero remainder has degree 0 too).
std::pair<GaussPoly, GaussPoly> gauss_poly_divrem(const GaussPoly& a, const GaussPoly& b);
// P^(k)(a)/k! for k = 0 ... n.
std::vector<GaussRational> gauss_taylor_coefficients(const GaussPoly& p, const GaussRational& a, std::uint32_t n);
// b with h·b ≡ 1 mod t^m, m = len h; nothing for m = 0 or h_0 = 0.
std::optional<std::vector<GaussRational>> gauss_series_inverse(const std::vector<GaussRational>& h);
// The product truncated to max(len u, len v) coefficients.
std::vector<GaussRational> gauss_series_mul(const std::vector<GaussRational>& u, const std::vector<GaussRational>& v);

}  // namespace veltrane
