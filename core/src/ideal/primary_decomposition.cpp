// The certified primary decomposition: a recursion that splits the ideal by
// saturation at a variable or by the factors of a univariate generator, and
// certifies the pieces it reaches — monomial ideals by their irreducible
// decomposition, principal ideals by factoring the generator, and lex bases
// in shape position whose eliminant is a power of one irreducible polynomial,
// directly or through their radical. Any other piece ends the decomposition
// with a refusal; nothing uncertified is returned.
#include <algorithm>

#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

// Writes the refusal slot as well as returning the text, unlike message_failure, which leaves
// nothing in the slot for the error mapper to take.
IdealFailure decomposition_refusal(std::string_view text) {
  record_ideal_refusal(text, IdealRefusal::Kind::PrimaryDecomposition);
  return IdealError{IdealError::Kind::Message, std::string(text)};
}

IdealFailure message_failure(std::string_view text) { return IdealError{IdealError::Kind::Message, std::string(text)}; }

Result<GroebnerBasis, IdealFailure> basis_of(std::vector<GbPoly> polys, MonomialOrder order) {
  auto b = buchberger(std::move(polys), order);
  if (!b.ok()) return err(IdealFailure(b.error()));
  return GroebnerBasis{std::move(b).value(), order};
}

using Components = std::vector<PrimaryComponent>;

// Appends the decomposition of each piece in turn; the first failure ends it.
Result<Components, IdealFailure> decompose_pieces(std::vector<std::vector<GbPoly>> pieces, MonomialOrder order,
                                                  unsigned depth) {
  Components out;
  for (auto& piece : pieces) {
    // The pieces of one split share the same depth + 1, so the limit bounds nesting and not the
    // number of pieces.
    auto part = decompose_ideal(std::move(piece), order, depth + 1);
    if (!part.ok()) return err(std::move(part).error());
    for (auto& c : *part) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

Result<Components, IdealFailure> decompose_ideal(std::vector<GbPoly> g, MonomialOrder order, unsigned depth) {
  if (depth > kIdealMaxDepth) return err(IdealFailure(IdealError{IdealError::Kind::RecursionDepth, {}}));
  if (auto stop = poll_budget()) return err(IdealFailure(*stop));
  // The whole ring is the empty intersection, so it has no components.
  if (contains_unit(g)) return Components{};
  // An empty list passes too, so g.front() below is valid. The zero ideal of a polynomial ring
  // over a field is prime, hence its own primary component and its own associated prime.
  if (std::all_of(g.begin(), g.end(), [](const GbPoly& p) { return p.is_zero(); })) {
    return Components{PrimaryComponent{GroebnerBasis{g, order}, GroebnerBasis{g, order}}};
  }
  const std::size_t n = g.front().n_vars;

  if (std::optional<std::vector<ExpVector>> m = monomial_generators(g)) {
    std::vector<std::vector<ExpVector>> leaves;
    if (!monomial_irreducible_decomposition(std::move(*m), n, leaves)) {
      return err(decomposition_refusal(kMonomialCeilingText));
    }
    // Pure powers of distinct variables (and the variables themselves) are
    // already a reduced basis in any order, listed as Buchberger lists them.
    Components out;
    out.reserve(leaves.size());
    for (const auto& leaf : leaves) {
      std::vector<GbPoly> powers, supports;
      for (const ExpVector& e : leaf) {
        // The primary keeps the powers and the prime takes their supports: the leaf (x², y³) gives
        // the prime (x, y).
        powers.push_back(gbpoly_unit_monomial(e));
        supports.push_back(support_monomial(e));
      }
      out.push_back(
          PrimaryComponent{GroebnerBasis{std::move(powers), order}, GroebnerBasis{std::move(supports), order}});
    }
    return out;
  }

  if (g.size() == 1) {
    // The length check has to precede the factoring call, which nothing interrupts once it has
    // started.
    if (std::optional<IdealFailure> refused = factorisation_refusal(g.front())) return err(std::move(*refused));
    std::optional<IdealFactorList> factors = multivariate_factor_split(g.front(), order);
    if (!factors || factors->empty()) return err(decomposition_refusal(kPrincipalFactorText));
    Components out;
    for (const auto& [f, e] : *factors) {
      // A power of an irreducible polynomial f generates a primary ideal with the prime (f): (x −
      // y)²(x + y) gives the primaries ((x − y)²) and (x + y), with the primes (x − y) and (x +
      // y).
      auto q = basis_of({gbpoly_pow(f, e)}, order);
      if (!q.ok()) return err(std::move(q).error());
      auto p = basis_of({f}, order);
      if (!p.ok()) return err(std::move(p).error());
      out.push_back(PrimaryComponent{std::move(q).value(), std::move(p).value()});
    }
    return out;
  }

  // G = (G : x_i^∞) ∩ (G + (x_i)), accepted only once the intersection is
  // checked to give G back.
  for (std::size_t i = 0; i < n; ++i) {
    auto s = saturate_by_variable(g, i, order);
    if (!s.ok()) return err(IdealFailure(s.error()));
    std::vector<GbPoly> with_var = g;
    with_var.push_back(gbpoly_variable(n, i));
    auto j = buchberger(std::move(with_var), order);
    if (!j.ok()) return err(IdealFailure(j.error()));
    // A unit in the saturation means some power of x_i lies in G; a unit in the sum means x_i is
    // invertible modulo G. Neither case gives a split.
    if (contains_unit(s->polys) || contains_unit(*j)) continue;
    // Both pieces must be strictly larger than G, or the recursion would meet the same ideal
    // again.
    if (ideals_equal(s->polys, order, g, order) || ideals_equal(*j, order, g, order)) continue;
    // The identity is certain for a high enough power of x_i but not for x_i itself, hence the
    // check. For G = (xy, x² − x) and the variable x the pieces are (x − 1, y) and (x), whose
    // intersection is G.
    auto k = ideal_intersection(s->polys, *j, order);
    if (!k.ok()) return err(IdealFailure(k.error()));
    if (!ideals_equal(k->polys, order, g, order)) continue;
    std::vector<std::vector<GbPoly>> pieces;
    pieces.push_back(std::move(s->polys));
    pieces.push_back(std::move(j).value());
    return decompose_pieces(std::move(pieces), order, depth);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const GbPoly* uni = nullptr;
    for (const GbPoly& p : g) {
      if (!p.is_zero() && p.n_vars == n && gbpoly_is_univariate_in(p, i)) {
        uni = &p;
        break;
      }
    }
    if (uni == nullptr) continue;
    if (std::optional<IdealFailure> refused = factorisation_refusal(*uni)) return err(std::move(*refused));
    auto factors = univariate_factor_split(*uni, i, n);
    if (!factors.ok()) return err(message_failure(factors.error()));
    if (factors->size() < 2) continue;
    std::vector<std::vector<GbPoly>> pieces;
    for (const auto& [f, e] : *factors) {
      // Powers of distinct irreducible factors in one variable are coprime and their product lies
      // in G, so G is the intersection of the pieces without a further check. (x − y, y² − 1)
      // splits by y − 1 and y + 1 into (x − 1, y − 1) and (x + 1, y + 1).
      std::vector<GbPoly> h = g;
      h.push_back(gbpoly_pow(f, e));
      auto b = buchberger(std::move(h), order);
      if (!b.ok()) return err(IdealFailure(b.error()));
      pieces.push_back(std::move(b).value());
    }
    return decompose_pieces(std::move(pieces), order, depth);
  }

  auto shape = shape_position_component(g, n, order);
  if (!shape.ok()) return err(std::move(shape).error());
  if (shape->has_value()) return Components{std::move(**shape)};

  auto r = certified_radical_basis(g, order);
  if (!r.ok()) return err(IdealFailure(r.error()));
  if (r->has_value()) {
    auto c2 = shape_position_component((*r)->polys, n, order);
    if (!c2.ok()) return err(std::move(c2).error());
    // When primary and prime coincide, the radical is itself prime, and being zero-dimensional it
    // is maximal. An ideal with a maximal radical is primary, so G is returned whole with that
    // radical as its prime.
    if (c2->has_value() && ideals_equal((*c2)->primary.polys, order, (*c2)->associated_prime.polys, order)) {
      return Components{PrimaryComponent{GroebnerBasis{std::move(g), order}, std::move(**r)}};
    }
  }
  return err(decomposition_refusal(kCannotCertifyText));
}

Result<Components, IdealFailure> primary_decomposition(std::vector<GbPoly> generators, MonomialOrder order) {
  if (generators.empty()) return err(IdealFailure(IdealError{IdealError::Kind::NoGenerators, {}}));
  for (const GbPoly& p : generators) {
    if (p.n_vars != generators.front().n_vars) {
      return err(IdealFailure(IdealError{IdealError::Kind::InconsistentVars, {}}));
    }
  }
  // Cleared before the work starts, so a refusal left on this thread by an earlier call cannot be
  // taken for one of this call.
  clear_ideal_refusal();
  auto g = buchberger(std::move(generators), order);
  if (!g.ok()) return err(IdealFailure(g.error()));
  if (contains_unit(*g)) return Components{};
  auto decomposed = decompose_ideal(std::move(g).value(), order, 0);
  if (!decomposed.ok()) return err(std::move(decomposed).error());
  Components comps = std::move(decomposed).value();

  // The monomial generators of each primary, found once: membership in a
  // monomial ideal is divisibility of every term.
  std::vector<std::optional<std::vector<ExpVector>>> monomials;
  monomials.reserve(comps.size());
  for (const PrimaryComponent& c : comps) {
    auto m = monomial_generators(c.primary.polys);
    if (m && m->size() != c.primary.polys.size()) m.reset();
    monomials.push_back(std::move(m));
  }
  // True when the ideal of component inner lies inside that of outer. Indices refer to comps and
  // monomials alike, which is why erase_at removes from both.
  auto contains = [&](std::size_t outer, std::size_t inner) {
    const std::vector<GbPoly>& polys = comps[inner].primary.polys;
    if (!monomials[outer]) return basis_contains_all(comps[outer].primary.polys, comps[outer].primary.order, polys);
    for (const GbPoly& p : polys) {
      for (std::size_t t = 0; t < p.size(); ++t) {
        const auto e = p.exponents(t);
        if (std::none_of(monomials[outer]->begin(), monomials[outer]->end(),
                         [&](const ExpVector& m) { return gbmono::divides(m, e); })) {
          return false;
        }
      }
    }
    return true;
  };
  auto erase_at = [&](std::size_t k) {
    comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(k));
    monomials.erase(monomials.begin() + static_cast<std::ptrdiff_t>(k));
  };
  // Equal components keep their first copy: (xy, xz, yz) splits into (x, y), (y, z), (x, z) and
  // (y, z) again, and the fourth goes. After an erase k stays, as the next component has moved
  // into its place.
  for (std::size_t k = 1; k < comps.size();) {
    bool duplicate = false;
    for (std::size_t j = 0; j < k && !duplicate; ++j) duplicate = contains(j, k) && contains(k, j);
    if (duplicate) {
      erase_at(k);
    } else {
      ++k;
    }
  }
  // A component that contains another adds nothing to the intersection: (x, y) goes when (x) is
  // present. Duplicates have to go first, or this pass would drop the earlier copy and keep the
  // later.
  for (std::size_t k = 0; k < comps.size();) {
    bool redundant = false;
    for (std::size_t l = 0; l < comps.size() && !redundant; ++l) redundant = l != k && contains(k, l);
    if (redundant) {
      erase_at(k);
    } else {
      ++k;
    }
  }
  return comps;
}

}  // namespace veltrane
