// The irreducible decomposition of a monomial ideal by splitting on one
// variable of a mixed generator: (J + (x_i^a·m′)) = (J + (x_i^a)) ∩ (J + (m′)).
// Each leaf is an ideal of pure powers of distinct variables.
#include <algorithm>

#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

// Sorted, without duplicates, and only the vectors no other one divides.
std::vector<ExpVector> minimal_monomials(std::vector<ExpVector> m) {
  std::sort(m.begin(), m.end());
  m.erase(std::unique(m.begin(), m.end()), m.end());
  std::vector<ExpVector> out;
  for (std::size_t a = 0; a < m.size(); ++a) {
    bool divisible = false;
    for (std::size_t b = 0; b < m.size() && !divisible; ++b) divisible = b != a && gbmono::divides(m[b], m[a]);
    if (!divisible) out.push_back(m[a]);
  }
  return out;
}

}  // namespace

bool monomial_irreducible_decomposition(std::vector<ExpVector> m, std::size_t n,
                                        std::vector<std::vector<ExpVector>>& out) {
  if (out.size() >= kMonomialComponentCeiling) return false;
  m = minimal_monomials(std::move(m));
  for (std::size_t k = 0; k < m.size(); ++k) {
    const ExpVector& v = m[k];
    const auto support = std::count_if(v.begin(), v.end(), [](std::uint32_t x) { return x != 0; });
    if (support < 2) continue;
    std::size_t i = 0;
    while (v[i] == 0) ++i;
    ExpVector pure(v.size(), 0);
    pure[i] = v[i];
    ExpVector rest = v;
    rest[i] = 0;
    std::vector<ExpVector> m1 = m;
    m1[k] = std::move(pure);
    std::vector<ExpVector> m2 = std::move(m);
    m2[k] = std::move(rest);
    if (!monomial_irreducible_decomposition(std::move(m1), n, out)) return false;
    return monomial_irreducible_decomposition(std::move(m2), n, out);
  }
  out.push_back(std::move(m));
  return true;
}

}  // namespace veltrane
