// When a multi-index certificate gives a recurrence for the multiple sum.
//
// Summing Σ_i a_i(n)·F(n+i, x) = Σ_t Δ_t(c_t·F) over a box of constant
// integer limits leaves, for every t, the difference of c_t·F on the faces
// x_t = hi_t + 1 and x_t = lo_t. This decides, pointwise and
// conservatively, that each face term vanishes identically: a gamma factor
// in x_t alone whose argument is a non-positive integer there makes F zero
// (exponent < 0) or infinite (exponent > 0); otherwise the certificate's
// numerator must vanish on the face, with both denominators non-zero.
//
// The identity itself must hold at every point the summation uses: so the
// verdict is `Vanishes` only when, at every integer point of the box and of
// its upper faces, no gamma factor free of n with a positive exponent has a
// pole and neither F's rational denominator nor a certificate denominator
// vanishes identically in n. Boxes of more than 4096 points are not
// scanned and stay undecided. Nothing here fails: every obstacle is an
// undecided verdict with its reason.
#include <utility>

#include "holonomic/telescoping2d/telescoping2d.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

using TscErr = Telescoping2dError;

// The polynomial with variable t fixed at the value v.
TelescopingPoly tbound_at(const TelescopingPoly& p, std::size_t t, const BigRat& v, std::size_t nvars) {
  return TelescopingPoly::substitute(p, t, TelescopingPoly::constant(v, nvars));
}

std::string tbound_face_label(std::size_t t, bool upper) {
  return "x" + std::to_string(t) + (upper ? " = hi + 1" : " = lo");
}

// Whether the face x_t = v is provably zero by the pointwise criterion.
bool tbound_face_vanishes(const TelescopingTerm& term, const TelescopingFrac& cert, std::size_t t, const BigRat& v) {
  const std::size_t nvars = term.m + 1;
  std::int64_t zeros = 0;
  std::int64_t poles = 0;
  for (const TelescopingTerm::GammaFactor& g : term.gammas) {
    bool alone = true;
    for (std::size_t i = 0; i < g.coeffs.size(); ++i) {
      if (i != t && g.coeffs[i] != 0) alone = false;
    }
    if (!alone) continue;
    const BigRat arg = BigRat(BigInt(static_cast<long>(g.coeffs[t]))) * v + g.constant;
    if (arg.get_den() != 1 || arg > 0) continue;
    if (g.exponent < 0) zeros -= g.exponent;
    if (g.exponent > 0) poles += g.exponent;
  }
  if (poles > 0) return false;
  if (tbound_at(term.rational.den, t, v, nvars).is_zero()) return false;
  if (tbound_at(cert.den, t, v, nvars).is_zero()) return false;
  if (zeros >= 1) return true;
  return tbound_at(cert.num, t, v, nvars).is_zero();
}

// Whether F and every certificate are finite at the point (n symbolic).
bool tbound_point_finite(const TelescopingTerm& term, const std::vector<TelescopingFrac>& certs,
                         const std::vector<BigRat>& point) {
  const std::size_t nvars = term.m + 1;
  for (const TelescopingTerm::GammaFactor& g : term.gammas) {
    if (g.exponent <= 0 || g.coeffs[0] != 0) continue;
    BigRat arg = g.constant;
    for (std::size_t t = 1; t < nvars; ++t) arg += BigRat(BigInt(static_cast<long>(g.coeffs[t]))) * point[t - 1];
    if (arg.get_den() == 1 && arg <= 0) return false;
  }
  auto at_point = [&](TelescopingPoly p) {
    for (std::size_t t = 1; t < nvars && !p.is_zero(); ++t) p = tbound_at(p, t, point[t - 1], nvars);
    return p;
  };
  if (at_point(term.rational.den).is_zero()) return false;
  for (const TelescopingFrac& c : certs) {
    if (at_point(c.den).is_zero()) return false;
  }
  return true;
}

std::string tbound_point_text(const std::vector<ExprId>& indices, const std::vector<BigRat>& point,
                              const ExprPool& pool) {
  std::string text;
  for (std::size_t t = 0; t < indices.size(); ++t) {
    if (t > 0) text += ", ";
    text += display_plain(pool, indices[t]) + " = " + point[t].get_str();
  }
  return text;
}

// The interior scan: the box and its upper faces, point by point in
// lexicographic order; the reason of the first point that fails.
std::optional<std::string> tbound_interior(const TelescopingTerm& term, const std::vector<TelescopingFrac>& certs,
                                           const std::vector<ExprId>& indices, const std::vector<BigRat>& lo,
                                           const std::vector<BigRat>& hi, const ExprPool& pool) {
  const std::size_t m = indices.size();
  BigInt count = 1;
  for (std::size_t t = 0; t < m; ++t) {
    const BigRat width = hi[t] - lo[t] + 1;
    if (width <= 0) return std::nullopt;  // an empty box: the sum uses no point
    count *= width.get_num();
    if (count > BigInt(static_cast<long>(kTelescopingBoundaryMaxPoints))) {
      return std::string("the box is too large to check for interior poles");
    }
  }
  // Each coordinate runs over lo..hi + 1; a point beyond hi in more than one
  // coordinate is on no face and is skipped.
  std::vector<BigRat> point = lo;
  while (true) {
    std::size_t beyond = 0;
    for (std::size_t t = 0; t < m; ++t) {
      if (point[t] > hi[t]) ++beyond;
    }
    if (beyond <= 1 && !tbound_point_finite(term, certs, point)) {
      return "the certificate or the summand is not finite at the interior point " +
             tbound_point_text(indices, point, pool);
    }
    std::size_t t = m;
    while (t > 0) {
      --t;
      if (point[t] <= hi[t]) {
        point[t] += 1;
        break;
      }
      point[t] = lo[t];
      if (t == 0) return std::nullopt;
    }
    if (m == 0) return std::nullopt;
  }
}

}  // namespace

Result<BigRat, std::string> parse_boundary_limit(ExprId e, ExprId n, const std::vector<ExprId>& indices,
                                                 const ExprPool& pool) {
  std::optional<TelescopingAffine> f = integer_affine_form(e, n, indices, pool);
  if (!f) {
    return err("limit " + display_plain_excerpt(pool, e) +
               " is not an integer-affine expression in n and the bound indices");
  }
  for (std::int64_t c : f->coeffs) {
    if (c != 0) {
      return err("limit " + display_plain_excerpt(pool, e) +
                 " depends on n or on a bound index; this module only supports constant (n-independent) rectangular "
                 "ranges \u2014 see the module docs");
    }
  }
  if (f->constant.get_den() != 1) return err("limit " + display_plain(pool, e) + " is not an integer");
  return f->constant;
}

TelescopingBoundaryStatus telescoping_md_boundary(const std::vector<ExprId>& certs, ExprId term, ExprId n,
                                                  const std::vector<ExprId>& indices,
                                                  const std::vector<std::pair<ExprId, ExprId>>& limits,
                                                  ExprPool& pool) {
  using S = TelescopingBoundaryStatus;
  if (indices.size() != limits.size()) {
    return S::undecided(std::to_string(indices.size()) + " bound indices were supplied but " +
                        std::to_string(limits.size()) + " limit pairs");
  }
  if (limits.size() != certs.size()) {
    return S::undecided("result carries " + std::to_string(certs.size()) + " certificates but " +
                        std::to_string(indices.size()) + " bound indices were supplied");
  }
  Result<TelescopingTerm, TscErr> parsed = parse_telescoping_term(term, n, indices, pool, 0);
  if (!parsed.ok()) return S::undecided("term does not re-parse as proper hypergeometric: " + parsed.error().display());
  const TelescopingTerm& t = *parsed;
  std::vector<TelescopingFrac> fracs;
  for (std::size_t i = 0; i < certs.size(); ++i) {
    std::optional<TelescopingFrac> f = expr_to_telescoping_frac(certs[i], n, indices, pool, 0);
    if (!f) return S::undecided("certificate " + std::to_string(i + 1) + " does not parse back into Q(n,x)");
    fracs.push_back(std::move(*f));
  }
  std::vector<BigRat> lo, hi;
  for (const auto& [l, h] : limits) {
    Result<BigRat, std::string> a = parse_boundary_limit(l, n, indices, pool);
    if (!a.ok()) return S::undecided(std::move(a).error());
    Result<BigRat, std::string> b = parse_boundary_limit(h, n, indices, pool);
    if (!b.ok()) return S::undecided(std::move(b).error());
    lo.push_back(std::move(a).value());
    hi.push_back(std::move(b).value());
  }
  for (std::size_t v = 1; v <= indices.size(); ++v) {
    for (bool upper : {false, true}) {
      const BigRat value = upper ? BigRat(hi[v - 1] + 1) : lo[v - 1];
      if (!tbound_face_vanishes(t, fracs[v - 1], v, value)) {
        return S::undecided("boundary face at " + tbound_face_label(v, upper) +
                            " was not provably zero by the (deliberately conservative) pointwise criterion this "
                            "module implements");
      }
    }
  }
  if (std::optional<std::string> why = tbound_interior(t, fracs, indices, lo, hi, pool)) {
    return S::undecided(std::move(*why));
  }
  return S::proved();
}

TelescopingBoundaryStatus telescoping_md_boundary_entry(const Telescoping2dCertificate& cert, ExprId term, ExprId n,
                                                        ExprId j, ExprId k, ExprId j_lo, ExprId j_hi, ExprId k_lo,
                                                        ExprId k_hi, ExprPool& pool) {
  return telescoping_md_boundary({cert.cert1, cert.cert2}, term, n, {j, k}, {{j_lo, j_hi}, {k_lo, k_hi}}, pool);
}

std::vector<std::string> telescoping_md_boundary_text(const TelescopingBoundaryStatus& status,
                                                      const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += names[i];
  }
  if (status.vanishes) {
    return {"all " + std::to_string(2 * names.size()) + " boundary faces for " + joined +
            " were proved to vanish identically (pointwise, which is sufficient but not necessary), so the "
            "homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the " +
            std::to_string(names.size()) + "-fold sum"};
  }
  return {"the boundary for " + joined + " could not be decided (" + status.reason +
          "); the certificate proves the telescoping identity in the bound indices and NOTHING follows about the "
          "sum until this is discharged independently"};
}

std::vector<std::string> telescoping2d_boundary_text(const TelescopingBoundaryStatus& status, const std::string& j_name,
                                                     const std::string& k_name) {
  if (status.vanishes) {
    return {"all four boundary strips for " + j_name + ", " + k_name +
            " were proved to vanish identically (pointwise, which is sufficient but not necessary), so the "
            "homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the double sum"};
  }
  return {"the 2-D boundary for " + j_name + ", " + k_name + " could not be decided (" + status.reason +
          "); the certificate proves the telescoping identity in (j,k) and NOTHING follows about sum_j sum_k "
          "F(n,j,k) until this is discharged independently"};
}

}  // namespace veltrane
