// Points inside a summation range where the telescoping breaks: poles of
// the certificate's product G = R·F or of the summand F that no endpoint
// value sees.
//
// The denominators of F's rational part and of G are factored over ℤ[n, k].
// A factor of degree 1 in k whose root is affine, k = s·n + c, is a
// candidate; it is kept when it is an integer for infinitely many n, lies
// inside the range for all large n, and G or F is not finite there. Any
// other factor that involves k may vanish at integer points nobody can
// enumerate, so it is reported as undecided rather than guessed about. The
// summand scan then walks the points near the ends of the range (and the
// slopes along which a gamma argument is constant) looking for a pole of F.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "flint/flint.hpp"
#include "flint/flint_mpoly.hpp"
#include "holonomic/boundary.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Variables of the factorisation: x0 = k, x1 = n.
struct IpFactor {
  FlintMPoly poly;
  slong deg_k = 0;
};

std::vector<IpFactor> ip_factor_znk(const ZnkPoly& q, const FlintMPolyCtx& ctx, bool& ok) {
  FlintMPoly p(ctx);
  for (std::size_t i = 0; i < q.size(); ++i) {
    for (std::size_t j = 0; j < q[i].size(); ++j) {
      if (q[i][j] == 0) continue;
      const Fmpz c = integer_to_fmpz(q[i][j]);
      ulong exps[2] = {static_cast<ulong>(i), static_cast<ulong>(j)};
      fmpz_mpoly_set_coeff_fmpz_ui(p.get(), c.get(), exps, ctx.get());
    }
  }
  std::vector<IpFactor> out;
  FlintMPolyFactor fac(ctx);
  if (fmpz_mpoly_factor(fac.get(), p.get(), ctx.get()) == 0) {
    ok = false;
    return out;
  }
  const slong len = fmpz_mpoly_factor_length(fac.get(), ctx.get());
  for (slong i = 0; i < len; ++i) {
    FlintMPoly base(ctx);
    fmpz_mpoly_factor_get_base(base.get(), fac.get(), i, ctx.get());
    const slong deg_k = fmpz_mpoly_degree_si(base.get(), 0, ctx.get());
    if (deg_k >= 1) out.push_back({std::move(base), deg_k});
  }
  return out;
}

// The factor as an expression in n and k, for the reason text.
std::string ip_factor_text(const FlintMPoly& f, ExprId n, ExprId k, ExprPool& pool) {
  const fmpz_mpoly_ctx_struct* ctx = f.ctx().get();
  std::vector<ExprId> terms;
  const slong len = fmpz_mpoly_length(f.get(), ctx);
  for (slong t = 0; t < len; ++t) {
    Fmpz c;
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), f.get(), t, ctx);
    ulong exps[2] = {0, 0};
    fmpz_mpoly_get_term_exp_ui(exps, f.get(), t, ctx);
    std::vector<ExprId> factors;
    if (exps[1] > 0) factors.push_back(pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(exps[1]))));
    if (exps[0] > 0) factors.push_back(pool.pow(k, pool.integer_i64(static_cast<std::int64_t>(exps[0]))));
    const ExprId c_id = pool.rational(fmpz_to_integer(c), BigInt(1));
    if (factors.empty()) {
      terms.push_back(c_id);
    } else {
      terms.push_back(mul_by_coefficient(pool, c_id, factors.size() == 1 ? factors[0] : pool.mul(std::move(factors))));
    }
  }
  const ExprId e = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return display_plain(pool, simplify(e, pool).value);
}

// The root of a factor A(n)·k + B(n) when it is affine in n: A constant,
// B of degree at most 1.
std::optional<RationalAffine> ip_affine_root(const FlintMPoly& f) {
  const fmpz_mpoly_ctx_struct* ctx = f.ctx().get();
  BigInt a0 = 0, b0 = 0, b1 = 0;
  const slong len = fmpz_mpoly_length(f.get(), ctx);
  for (slong t = 0; t < len; ++t) {
    Fmpz c;
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), f.get(), t, ctx);
    ulong exps[2] = {0, 0};
    fmpz_mpoly_get_term_exp_ui(exps, f.get(), t, ctx);
    const BigInt v = fmpz_to_integer(c);
    if (exps[0] == 1 && exps[1] == 0) {
      a0 = v;
    } else if (exps[0] == 0 && exps[1] <= 1) {
      (exps[1] == 0 ? b0 : b1) = v;
    } else {
      return std::nullopt;
    }
  }
  if (a0 == 0) return std::nullopt;
  RationalAffine r{BigRat(-b1, a0), BigRat(-b0, a0)};
  r.slope.canonicalize();
  r.constant.canonicalize();
  return r;
}

bool ip_fits(const BigRat& q) { return q.get_den() == 1 && q.get_num().fits_slong_p(); }

bool ip_finite(const EndpointValue& v) {
  return std::holds_alternative<EndpointZero>(v) || std::holds_alternative<BoundaryTerm>(v);
}

// Whether the candidate belongs to the result: integer for infinitely many
// n, inside the range for all large n, and not finite for both G and F.
bool ip_retained(const RationalAffine& p, const HolonomicTerm& term, const QFieldFrac& certificate,
                 const IntegerAffine& lo, const IntegerAffine& hi) {
  BigInt l;
  mpz_lcm(l.get_mpz_t(), p.slope.get_den_mpz_t(), p.constant.get_den_mpz_t());
  const BigInt a = p.slope.get_num() * (l / p.slope.get_den());
  const BigInt b = p.constant.get_num() * (l / p.constant.get_den());
  BigInt g;
  mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), l.get_mpz_t());
  if (!mpz_divisible_p(b.get_mpz_t(), g.get_mpz_t())) return false;
  const BigRat a_lo(BigInt(static_cast<long>(lo.slope))), b_lo(BigInt(static_cast<long>(lo.constant)));
  const BigRat a_hi(BigInt(static_cast<long>(hi.slope))), b_hi(BigInt(static_cast<long>(hi.constant)));
  if (!(p.slope > a_lo || (p.slope == a_lo && p.constant >= b_lo))) return false;
  if (!(p.slope < a_hi || (p.slope == a_hi && p.constant <= b_hi))) return false;
  if (ip_fits(p.slope) && ip_fits(p.constant)) {
    const std::int64_t s = p.slope.get_num().get_si();
    const std::int64_t c = p.constant.get_num().get_si();
    if (ip_finite(boundary_endpoint_value(certificate, term, 0, s, c)) &&
        ip_finite(boundary_endpoint_value(qfield_frac_one(), term, 0, s, c))) {
      return false;
    }
  }
  return true;
}

std::int64_t ip_sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string ip_integer_text(std::int64_t v) { return BigInt(static_cast<long>(v)).get_str(); }

std::string ip_negated_text(std::int64_t v) { return BigInt(-BigInt(static_cast<long>(v))).get_str(); }

}  // namespace

std::optional<std::vector<BigRat>> qfield_poly_at_integer_n(const QFieldPoly& p, std::uint64_t n) {
  if (p.is_zero()) return std::nullopt;
  const BigRat x(BigInt(static_cast<unsigned long>(n)));
  std::vector<BigRat> out;
  bool any = false;
  for (std::int32_t i = 0; i <= p.degree(); ++i) {
    std::optional<BigRat> v = qfield_elem_eval(p.coeffs[static_cast<std::size_t>(i)], x);
    if (!v) return std::nullopt;
    any = any || *v != 0;
    out.push_back(std::move(*v));
  }
  if (!any) return std::nullopt;
  return out;
}

BigRat rational_poly_eval(const std::vector<BigRat>& coeffs, const BigRat& x) {
  BigRat acc = 0;
  for (auto it = coeffs.rbegin(); it != coeffs.rend(); ++it) acc = acc * x + *it;
  return acc;
}

QFieldElem qfield_elem_affine(const RationalAffine& point) {
  return qfield_elem_add(qfield_elem_mul(qfield_elem_from_rational(point.slope), qfield_elem_var()),
                         qfield_elem_from_rational(point.constant));
}

ExprId affine_point_to_expr(const RationalAffine& point, ExprId n, ExprPool& pool) {
  return qfield_elem_to_expr(pool, n, qfield_elem_affine(point));
}

std::string display_integer_affine(const IntegerAffine& point) {
  const std::int64_t c = point.slope;
  const std::int64_t d = point.constant;
  if (c == 0) return ip_integer_text(d);
  const std::string head = c == 1 ? std::string("n") : ip_integer_text(c) + "*n";
  if (d == 0) return head;
  if (d > 0) return head + " + " + ip_integer_text(d);
  return head + " - " + ip_negated_text(d);
}

std::string display_rational_affine(const RationalAffine& point) {
  if (point.slope == 0) return point.constant.get_str();
  if (point.constant == 0) return point.slope.get_str() + "*n";
  return point.slope.get_str() + "*n + " + point.constant.get_str();
}

InteriorPoles find_interior_poles(const HolonomicTerm& term, const QFieldFrac& certificate,
                                  const QFieldFrac& telescoped, const IntegerAffine& k_lo, const IntegerAffine& k_hi,
                                  ExprId n, ExprId k, ExprPool& pool) {
  InteriorPoles out;
  const FlintMPolyCtx ctx(2, ORD_LEX);
  for (const QFieldPoly* q : {&term.rational.den, &telescoped.den}) {
    if (q->is_zero() || q->degree() <= 0 || k_lo.slope > k_hi.slope) continue;
    bool ok = true;
    std::vector<IpFactor> factors = ip_factor_znk(qfield_poly_int_form(*q).coeffs, ctx, ok);
    if (!ok) {
      if (!out.undecided)
        out.undecided = "a denominator factor of degree " + std::to_string(q->degree()) +
                        " in k may vanish at integers k inside the range";
      continue;
    }
    std::vector<RationalAffine> candidates;
    for (const IpFactor& f : factors) {
      std::optional<RationalAffine> root;
      if (f.deg_k == 1) root = ip_affine_root(f.poly);
      if (!root) {
        if (!out.undecided) {
          out.undecided = "a denominator factor " + ip_factor_text(f.poly, n, k, pool) +
                          " may vanish at integers k inside the range";
        }
        continue;
      }
      if (std::find(candidates.begin(), candidates.end(), *root) == candidates.end()) candidates.push_back(*root);
    }
    for (const RationalAffine& c : candidates) {
      if (std::find(out.points.begin(), out.points.end(), c) != out.points.end()) continue;
      if (ip_retained(c, term, certificate, k_lo, k_hi)) out.points.push_back(c);
    }
  }
  return out;
}

std::optional<IntegerAffine> find_undefined_summand_point(const HolonomicTerm& term, const IntegerAffine& k_lo,
                                                          const IntegerAffine& k_hi) {
  IntegerAffine lo = k_lo, hi = k_hi;
  if (k_hi.slope < k_lo.slope || (k_hi.slope == k_lo.slope && k_hi.constant < k_lo.constant)) {
    lo = {k_hi.slope, ip_sat_add(k_hi.constant, 1)};
    hi = {k_lo.slope, ip_sat_add(k_lo.constant, -1)};
  }
  const bool every_slope = term.rational.den.degree() >= 1;
  const QFieldFrac one = qfield_frac_one();
  for (std::int64_t sigma = lo.slope;; ++sigma) {
    bool scanned = every_slope;
    for (const GammaFactor& g : term.gammas) {
      if (scanned) break;
      std::int64_t bs = 0, sum = 0;
      if (g.e < 1 || g.b == 0 || __builtin_mul_overflow(g.b, sigma, &bs) || __builtin_add_overflow(g.a, bs, &sum)) {
        continue;
      }
      scanned = sum == 0;
    }
    if (scanned) {
      std::int64_t from = -64, to = 64;
      if (sigma == lo.slope && sigma == hi.slope) {
        from = lo.constant;
        to = std::min(ip_sat_add(lo.constant, 64), hi.constant);
      } else if (sigma == lo.slope) {
        from = lo.constant;
        to = ip_sat_add(lo.constant, 64);
      } else if (sigma == hi.slope) {
        from = ip_sat_add(hi.constant, -64);
        to = hi.constant;
      }
      for (std::int64_t w = from; w <= to; ++w) {
        if (std::holds_alternative<EndpointPole>(boundary_endpoint_value(one, term, 0, sigma, w))) {
          return IntegerAffine{sigma, w};
        }
        if (w == std::numeric_limits<std::int64_t>::max()) break;
      }
    }
    if (sigma >= hi.slope) break;
  }
  return std::nullopt;
}

}  // namespace veltrane
