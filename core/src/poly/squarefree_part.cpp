// The squarefree part by repeated division by gcd(p, p′), and the squarefree
// lcm of a polynomial set. Each gcd, quotient and product is one FLINT call
// that no poll reaches (on a polynomial of degree 10^6 it runs for most of a
// second), so each is weighed and charged before it starts.
#include "poly/squarefree_part.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace veltrane {

Result<UniPoly, BudgetExceeded> squarefree_part(const UniPoly& p) {
  UniPoly out{fmpz_poly_clone(p.poly), p.var};
  if (out.degree() <= 0) return out;
  for (;;) {
    FlintPoly d = fmpz_poly_derivative(out.poly);
    if (d.length() == 0) break;
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    if (fmpz_poly_gcd_is_constant_modular(out.poly, d)) break;
    if (std::optional<BudgetExceeded> stop = charge_flint_gcd(out.poly, d)) return err(*stop);
    FlintPoly g = fmpz_poly_gcd_new(out.poly, d);
    if (g.degree() < 1) break;
    // g divides out exactly and is non-zero (its degree is at least 1).
    if (std::optional<BudgetExceeded> stop = charge_flint_gcd(out.poly, g)) return err(*stop);
    out.poly = fmpz_poly_div_new(out.poly, g);
  }
  return out;
}

Result<UniPoly, BudgetExceeded> squarefree_lcm(const std::vector<UniPoly>& polys, ExprId var) {
  std::optional<UniPoly> l;
  for (const UniPoly& p : polys) {
    if (p.is_zero()) continue;
    Result<UniPoly, BudgetExceeded> s = squarefree_part(p);
    if (!s.ok()) return err(s.error());
    if (!l) {
      l.emplace(std::move(s).value());
      continue;
    }
    // lcm(l, s) = l·(s / gcd(l, s)), the lcm of two squarefree polynomials
    // and so squarefree itself.
    if (std::optional<BudgetExceeded> stop = charge_flint_gcd(l->poly, s.value().poly)) return err(*stop);
    const FlintPoly g = fmpz_poly_gcd_new(l->poly, s.value().poly);
    if (std::optional<BudgetExceeded> stop = charge_flint_gcd(s.value().poly, g)) return err(*stop);
    const UniPoly cofactor{fmpz_poly_div_new(s.value().poly, g), var};
    if (std::optional<BudgetExceeded> stop = charge_flint_gcd(l->poly, cofactor.poly)) return err(*stop);
    l.emplace(l->mul(cofactor));
  }
  if (!l) {
    const std::int64_t one[] = {1};
    return UniPoly{fmpz_poly_from_i64s(one), var};
  }
  return std::move(*l);
}

}  // namespace veltrane
