// Buchberger's algorithm with sugar selection, the product and chain
// criteria and the Gebauer–Möller removal of old pairs, followed by the
// inter-reduction of the basis it found.
#include <algorithm>

#include "base/panic.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/normal_form.hpp"

namespace veltrane {
namespace {

using gbmono::divides;
using gbmono::exp_lcm;
using gbmono::exponent_sum;

// Tests whether two leading monomials have a common variable. Exponents beyond the shorter span
// count as absent.
bool gb_share_variable(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  const std::size_t w = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < w; ++k) {
    if (a[k] > 0 && b[k] > 0) return true;
  }
  return false;
}

// How far the element's recorded degree exceeds that of its leading monomial, clamped at 0 to
// avoid unsigned wraparound. If x leads x + y^3, the offset is 3 - 1 = 2.
std::uint32_t gb_offset(std::span<const ExpVector> lms, std::span<const std::uint32_t> degrees, std::size_t i) {
  const std::uint32_t lead = exponent_sum(lms[i]);
  return degrees[i] > lead ? degrees[i] - lead : 0;
}

}  // namespace

// Expects lms and degrees to hold element n already, and queue to be a heap under
// CriticalPairLess; it leaves the queue a heap again.
void update_pairs(std::span<const ExpVector> lms, std::span<const std::uint32_t> degrees,
                  std::vector<CriticalPair>& queue, std::size_t n) {
  const ExpVector& t = lms[n];
  const std::uint32_t off_n = gb_offset(lms, degrees, n);
  struct Candidate {
    ExpVector lcm;
    std::size_t i;
  };
  std::vector<Candidate> cands;
  for (std::size_t i = 0; i < n; ++i) {
    // Product criterion: with coprime leading monomials the S-polynomial reduces to zero, so such
    // a pair is not formed.
    if (gb_share_variable(lms[i], t)) cands.push_back({exp_lcm(lms[i], t), i});
  }
  std::vector<bool> keep(cands.size(), true);
  for (std::size_t a = 0; a < cands.size(); ++a) {
    for (std::size_t b = 0; b < cands.size(); ++b) {
      if (cands[b].i == cands[a].i) continue;
      // Only a strictly smaller lcm eliminates a candidate. With t = xy, the lcm x^2·y from x^2
      // removes x^2·y·z from x^2·z; candidates with equal lcms do not remove each other.
      if (divides(cands[b].lcm, cands[a].lcm) && cands[b].lcm != cands[a].lcm) {
        keep[a] = false;
        break;
      }
    }
  }
  const std::size_t before = queue.size();
  std::erase_if(queue, [&](const CriticalPair& p) {
    if (!divides(t, p.lcm)) return false;
    // An old pair goes only if both lcms with t differ from its own. For x^2·z and y^2·z with t =
    // xyz, the lcm x^2·y^2·z is divisible by t, while the new ones are x^2·y·z and x·y^2·z, so the
    // pair is dropped.
    return exp_lcm(lms[p.i], t) != p.lcm && exp_lcm(lms[p.j], t) != p.lcm;
  });
  // Erasing can break the heap order, which the push_heap calls below rely on.
  if (queue.size() != before) std::make_heap(queue.begin(), queue.end(), CriticalPairLess{});
  for (std::size_t a = 0; a < cands.size(); ++a) {
    if (!keep[a]) continue;
    const std::uint32_t deg = exponent_sum(cands[a].lcm);
    // The sugar is the lcm's degree plus the larger offset: degree 4 with offsets 2 and 0 gives 6.
    const std::uint32_t sugar = deg + std::max(gb_offset(lms, degrees, cands[a].i), off_n);
    queue.push_back(CriticalPair{std::move(cands[a].lcm), cands[a].i, n, sugar, deg});
    std::push_heap(queue.begin(), queue.end(), CriticalPairLess{});
  }
}

std::vector<GbPoly> interreduce(std::vector<GbPoly> basis, MonomialOrder order) {
  if (basis.empty()) return basis;
  const std::size_t n = basis.front().n_vars;
  NormalForm nf(n, order);
  // live[k]: the divisor slot of the k-th current element.
  std::vector<std::size_t> live;
  for (const GbPoly& g : basis) live.push_back(nf.add_divisor(g.n_vars == n ? g : GbPoly(n)));
  std::vector<std::size_t> others;
  std::size_t k = 0;
  while (k < basis.size()) {
    others.clear();
    for (std::size_t j = 0; j < live.size(); ++j) {
      if (j != k) others.push_back(live[j]);
    }
    GbPoly r = std::move(nf.reduce(basis[k], others, false)).value();
    if (r.is_zero()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(k));
      // Erasing from both vectors keeps live[k] matched to basis[k]. k stays put because the next
      // element has moved into its place.
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      basis[k] = gbpoly_monic(r, order);
      // Later elements are reduced by the new form; reusing the slot keeps the indices in live
      // valid.
      nf.set_divisor(live[k], basis[k].n_vars == n ? basis[k] : GbPoly(n));
      ++k;
    }
  }
  return basis;
}

Result<std::vector<GbPoly>, BudgetExceeded> buchberger(std::vector<GbPoly> polys, MonomialOrder order,
                                                       BuchbergerTrace* trace) {
  std::vector<GbPoly> g;
  std::vector<std::uint32_t> degrees;
  std::vector<ExpVector> lms;
  std::vector<CriticalPair> queue;
  // If every input is zero, n stays 0, no pair is formed and the result is empty.
  std::size_t n = 0;
  for (const GbPoly& p : polys) {
    if (!p.is_zero()) {
      n = p.n_vars;
      break;
    }
  }
  NormalForm nf(n, order);
  std::vector<std::size_t> slots;
  // The element must be in degrees, lms, slots and g before update_pairs runs, since that reads
  // the entries at index g.size() - 1. p must be non-zero, as its leading monomial is
  // dereferenced.
  auto append = [&](GbPoly p) {
    degrees.push_back(gbpoly_total_degree(p));
    lms.push_back(*gbpoly_leading_monomial(p, order));
    slots.push_back(nf.add_divisor(p.n_vars == n ? p : GbPoly(n)));
    g.push_back(std::move(p));
    update_pairs(lms, degrees, queue, g.size() - 1);
  };
  for (GbPoly& p : polys) {
    if (!p.is_zero()) append(gbpoly_monic(p, order));
  }
  while (!queue.empty()) {
    if (auto stop = check_budget()) return err(*stop);
    std::pop_heap(queue.begin(), queue.end(), CriticalPairLess{});
    // The pair is moved out before append can push to the queue and reorder it.
    const CriticalPair pair = std::move(queue.back());
    queue.pop_back();
    if (pair.i >= pair.j || pair.j >= g.size()) panic("buchberger: pair index out of range");
    if (trace != nullptr) trace->pairs.emplace_back(pair.i, pair.j);
    auto h = nf.reduce(s_polynomial(g[pair.i], g[pair.j], order), slots, true);
    if (!h.ok()) return err(h.error());
    // A non-zero remainder joins the basis and brings new pairs; a zero one adds nothing. The loop
    // ends once no pair is left.
    if (!h->is_zero()) append(gbpoly_monic(*h, order));
  }
  return interreduce(std::move(g), order);
}

}  // namespace veltrane
