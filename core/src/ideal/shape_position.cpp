// The recognition of a lex basis in shape position,
// {x_0 − h_0(x_{n−1}), …, x_{n−2} − h_{n−2}(x_{n−1}), h(x_{n−1})}, certified
// primary when its eliminant h is a power of one irreducible polynomial p:
// its radical is then the prime (x_0 − h_0, …, x_{n−2} − h_{n−2}, p).
#include <algorithm>

#include "ideal/ideal.hpp"

namespace veltrane {

Result<std::optional<PrimaryComponent>, IdealFailure> shape_position_component(std::span<const GbPoly> gens,
                                                                               std::size_t n, MonomialOrder order) {
  using Out = std::optional<PrimaryComponent>;
  if (n == 0 || gens.size() != n) return Out();
  const std::size_t last = n - 1;
  const GbPoly* eliminant = nullptr;
  std::vector<std::pair<std::size_t, const GbPoly*>> linear;
  for (const GbPoly& g : gens) {
    if (g.is_zero() || g.n_vars != n) return Out();
    if (gbpoly_is_univariate_in(g, last)) {
      if (eliminant != nullptr) return Out();
      eliminant = &g;
      continue;
    }
    std::optional<std::size_t> var;
    for (std::size_t t = 0; t < g.size(); ++t) {
      const auto e = g.exponents(t);
      std::size_t support = 0, at = 0;
      for (std::size_t k = 0; k < last; ++k) {
        if (e[k] != 0) {
          ++support;
          at = k;
        }
      }
      if (support == 0) continue;
      // The one term in a variable other than x_{n−1}: exactly x_c.
      if (var || support != 1 || e[at] != 1 || e[last] != 0) return Out();
      var = at;
    }
    if (!var) return Out();
    linear.emplace_back(*var, &g);
  }
  if (eliminant == nullptr) return Out();
  std::vector<std::size_t> seen;
  for (const auto& [c, g] : linear) seen.push_back(c);
  std::sort(seen.begin(), seen.end());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    if (seen[k] != k) return Out();
  }
  if (seen.size() != last) return Out();

  auto factors = univariate_factor_split(*eliminant, last, n);
  if (!factors.ok()) return err(IdealFailure(IdealError{IdealError::Kind::Message, std::string(factors.error())}));
  if (factors->size() != 1) return Out();
  auto primary = buchberger(std::vector<GbPoly>(gens.begin(), gens.end()), order);
  if (!primary.ok()) return err(IdealFailure(primary.error()));
  std::vector<GbPoly> prime_gens;
  for (const auto& [c, g] : linear) prime_gens.push_back(*g);
  prime_gens.push_back(factors->front().first);
  auto prime = buchberger(std::move(prime_gens), order);
  if (!prime.ok()) return err(IdealFailure(prime.error()));
  return Out(PrimaryComponent{GroebnerBasis{std::move(primary).value(), order},
                              GroebnerBasis{std::move(prime).value(), order}});
}

}  // namespace veltrane
