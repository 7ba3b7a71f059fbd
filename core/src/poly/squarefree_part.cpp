// The squarefree part by repeated division by gcd(p, p′), and the squarefree
// lcm of a polynomial set.
#include "poly/squarefree_part.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace veltrane {

UniPoly squarefree_part(const UniPoly& p) {
  UniPoly out{fmpz_poly_clone(p.poly), p.var};
  if (out.degree() <= 0) return out;
  for (;;) {
    FlintPoly d = fmpz_poly_derivative(out.poly);
    if (d.length() == 0) break;
    FlintPoly g = fmpz_poly_gcd_new(out.poly, d);
    if (g.degree() < 1) break;
    // g divides out exactly and is non-zero (its degree is at least 1).
    out.poly = fmpz_poly_div_new(out.poly, g);
  }
  return out;
}

UniPoly squarefree_lcm(const std::vector<UniPoly>& polys, ExprId var) {
  std::optional<UniPoly> l;
  for (const UniPoly& p : polys) {
    if (p.is_zero()) continue;
    UniPoly s = squarefree_part(p);
    if (!l) {
      l.emplace(std::move(s));
    } else {
      l.emplace(l->lcm(s));
    }
  }
  if (!l) {
    const std::int64_t one[] = {1};
    return UniPoly{fmpz_poly_from_i64s(one), var};
  }
  return squarefree_part(*l);
}

}  // namespace veltrane
