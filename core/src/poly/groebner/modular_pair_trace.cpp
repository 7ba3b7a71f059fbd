// The parametric pair loop rehearsed over ℤ/p with the parameters fixed.
#include "poly/groebner/modular_pair_trace.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

using gbmono::divides;
using gbmono::exponent_sum;

// Runs a Buchberger-style pair loop on images of the inputs modulo p = 2^61 − 1 and records the
// outcome of each pair. modular_pair_trace builds a parameter point and hands it to mpt_run, which
// turns the inputs into monic images, pops critical pairs, reduces each S-polynomial with
// mpt_reduce and appends the non-zero remainders as new elements. The arithmetic helpers need
// residues in [0, p) and return them there. Working maps hold no zero coefficient, so their last
// entry is the true leading term.
constexpr std::uint64_t kMptPrime = (std::uint64_t{1} << 61) - 1;

__extension__ typedef unsigned __int128 MptU128;

// As 2^61 ≡ 1 modulo p, the bits above the low 61 are simply added to them: a product of 2^61 + 5
// folds to 5 + 1 = 6. Reduced operands keep the first sum below 2^62, so one more fold and one
// subtraction finish.
std::uint64_t mpt_mul(std::uint64_t a, std::uint64_t b) {
  const MptU128 x = static_cast<MptU128>(a) * b;
  std::uint64_t s = static_cast<std::uint64_t>(x & kMptPrime) + static_cast<std::uint64_t>(x >> 61);
  s = (s & kMptPrime) + (s >> 61);
  return s >= kMptPrime ? s - kMptPrime : s;
}

// Operands must already be reduced: 3 − 5 becomes 3 + (p − 5) = p − 2 without wrapping.
std::uint64_t mpt_sub(std::uint64_t a, std::uint64_t b) { return a >= b ? a - b : a + (kMptPrime - b); }

std::uint64_t mpt_pow(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  while (e != 0) {
    if ((e & 1u) != 0) r = mpt_mul(r, a);
    a = mpt_mul(a, a);
    e >>= 1;
  }
  return r;
}

// Fermat's little theorem gives a^(p−2) as the inverse of a non-zero a. Zero would yield zero, so
// mpt_image tests a denominator before inverting it.
std::uint64_t mpt_inverse(std::uint64_t a) { return mpt_pow(a, kMptPrime - 2); }

std::uint64_t mpt_eval(const ParamIntPoly& p, std::span<const std::uint64_t> point) {
  std::uint64_t sum = 0;
  for (const auto& [e, c] : p.terms) {
    BigInt r;
    // The floor remainder is non-negative even for a negative coefficient: −3 becomes p − 3.
    mpz_fdiv_r_ui(r.get_mpz_t(), c.get_mpz_t(), static_cast<unsigned long>(kMptPrime));
    std::uint64_t t = r.get_ui();
    for (std::size_t k = 0; k < e.size() && k < point.size(); ++k) {
      if (e[k] != 0) t = mpt_mul(t, mpt_pow(point[k], e[k]));
    }
    sum += t;
    if (sum >= kMptPrime) sum -= kMptPrime;
  }
  return sum;
}

// A monic element: terms in descending order, the leading one first.
struct MptPoly {
  std::vector<std::pair<ExpVector, std::uint64_t>> terms;
  // Total degree of the leading monomial alone, not of the whole element.
  std::uint32_t lead_degree = 0;
};

struct MptLess {
  MonomialOrder order;
  bool operator()(const ExpVector& a, const ExpVector& b) const { return monomial_cmp(order, a, b) < 0; }
};
using MptWorking = std::map<ExpVector, std::uint64_t, MptLess>;

// Subtracts q · x^shift · g from m, leaving out g's leading term: the callers have already taken
// out the term it would cancel. Entries that reach zero are erased at once, because mpt_reduce
// takes the map's last entry as a term still to be reduced.
void mpt_sub_shifted(MptWorking& m, const MptPoly& g, const ExpVector& shift, std::uint64_t q) {
  for (std::size_t t = 1; t < g.terms.size(); ++t) {
    const ExpVector& e = g.terms[t].first;
    ExpVector key(e.size());
    for (std::size_t k = 0; k < e.size(); ++k) key[k] = e[k] + shift[k];
    const std::uint64_t x = mpt_mul(g.terms[t].second, q);
    auto [it, fresh] = m.try_emplace(std::move(key), 0);
    it->second = mpt_sub(it->second, x);
    if (it->second == 0) m.erase(it);
  }
}

// The remainder (descending terms) of m by the elements tried cyclically
// from the one that divided last, as the exact reduction does; nothing
// when the poll asks to stop.
std::optional<std::vector<std::pair<ExpVector, std::uint64_t>>> mpt_reduce(MptWorking& m, std::span<const MptPoly> g,
                                                                           MonomialOrder order) {
  const bool graded = order == kGrlex || order == kGrevlex;
  std::vector<std::pair<ExpVector, std::uint64_t>> r;
  std::size_t start = 0;
  std::uint64_t steps = 0;
  const std::size_t n = g.size();
  while (!m.empty()) {
    if ((++steps & 255u) == 0 && poll_budget()) return std::nullopt;
    auto top = std::prev(m.end());
    const ExpVector& alpha = top->first;
    const std::uint32_t d = graded ? exponent_sum(alpha) : 0;
    std::size_t found = n;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t idx = (start + i) % n;
      // A monomial of larger total degree cannot divide alpha, so this skips the exponent
      // comparison without changing which element is found.
      if (graded && g[idx].lead_degree > d) continue;
      if (!divides(g[idx].terms.front().first, alpha)) continue;
      found = idx;
      break;
    }
    if (found == n) {
      r.emplace_back(alpha, top->second);
      m.erase(top);
      continue;
    }
    start = found;
    const ExpVector& beta = g[found].terms.front().first;
    ExpVector shift(alpha.size());
    for (std::size_t k = 0; k < alpha.size(); ++k) shift[k] = alpha[k] - beta[k];
    // The divisor is monic, so the term's own coefficient is the quotient. Shift and q must be
    // taken before the erase, since alpha refers into the erased node.
    const std::uint64_t q = top->second;
    m.erase(top);
    mpt_sub_shifted(m, g[found], shift, q);
  }
  return r;
}

std::uint32_t mpt_total_degree(const std::vector<std::pair<ExpVector, std::uint64_t>>& terms) {
  std::uint32_t d = 0;
  for (const auto& t : terms) d = std::max(d, exponent_sum(t.first));
  return d;
}

// The element made monic (terms descending, non-empty).
MptPoly mpt_monic(std::vector<std::pair<ExpVector, std::uint64_t>> terms) {
  const std::uint64_t inv = mpt_inverse(terms.front().second);
  for (auto& t : terms) t.second = mpt_mul(t.second, inv);
  MptPoly out;
  out.lead_degree = exponent_sum(terms.front().first);
  out.terms = std::move(terms);
  return out;
}

// The image of a monic exact element at the point; nothing at a pole or
// when the leading monomial or the total degree changes.
std::optional<MptPoly> mpt_image(const ParametricGbPoly& p, std::span<const std::uint64_t> point, MonomialOrder order) {
  std::vector<std::pair<ExpVector, std::uint64_t>> terms;
  for (const auto& [e, c] : p.terms) {
    const std::uint64_t den = mpt_eval(c.den, point);
    if (den == 0) return std::nullopt;
    const std::uint64_t v = mpt_mul(mpt_eval(c.num, point), mpt_inverse(den));
    if (v != 0) terms.emplace_back(e, v);
  }
  std::sort(terms.begin(), terms.end(),
            [&](const auto& a, const auto& b) { return monomial_cmp(order, a.first, b.first) > 0; });
  const auto lm = param_gbpoly_leading_monomial(p, order);
  // A monic input must keep its leading monomial and coefficient 1 at the point, otherwise the
  // pairs built from it would differ from those of the exact loop.
  if (terms.empty() || !lm || terms.front().first != *lm || terms.front().second != 1) return std::nullopt;
  // A vanishing lower term can change the degree alone: under lex, x + a·y^2 at a = 0 drops from
  // degree 2 to 1.
  if (mpt_total_degree(terms) != param_gbpoly_total_degree(p)) return std::nullopt;
  return mpt_monic(std::move(terms));
}

std::optional<std::vector<PairTraceStep>> mpt_run(std::span<const ParametricGbPoly> monic, MonomialOrder order,
                                                  std::span<const std::uint64_t> point) {
  std::vector<MptPoly> g;
  std::vector<ExpVector> lms;
  std::vector<std::uint32_t> degrees;
  std::vector<CriticalPair> queue;
  // The three lists grow in step before update_pairs runs, as it is given the index of the newest
  // element in them.
  auto append = [&](MptPoly p, std::uint32_t degree) {
    lms.push_back(p.terms.front().first);
    degrees.push_back(degree);
    g.push_back(std::move(p));
    update_pairs(lms, degrees, queue, g.size() - 1);
  };
  for (const ParametricGbPoly& p : monic) {
    std::optional<MptPoly> image = mpt_image(p, point, order);
    if (!image) return std::nullopt;
    append(std::move(*image), param_gbpoly_total_degree(p));
  }
  std::vector<PairTraceStep> steps;
  while (!queue.empty()) {
    if (poll_budget()) return std::nullopt;
    std::pop_heap(queue.begin(), queue.end(), CriticalPairLess{});
    const CriticalPair pair = std::move(queue.back());
    queue.pop_back();
    const MptPoly& a = g[pair.i];
    const MptPoly& b = g[pair.j];
    const ExpVector& l = pair.lcm;
    ExpVector ga(l.size());
    ExpVector gb(l.size());
    for (std::size_t k = 0; k < l.size(); ++k) {
      // The cofactors lift both leading monomials to the lcm: for x^2 and x·y the lcm is x^2·y, so
      // ga is y and gb is x.
      ga[k] = l[k] - a.terms.front().first[k];
      gb[k] = l[k] - b.terms.front().first[k];
    }
    MptWorking m(MptLess{order});
    // Both elements are monic, so their lifted leading terms cancel exactly and only the tails
    // enter the map.
    for (std::size_t t = 1; t < a.terms.size(); ++t) {
      const ExpVector& e = a.terms[t].first;
      ExpVector key(e.size());
      for (std::size_t k = 0; k < e.size(); ++k) key[k] = e[k] + ga[k];
      m.emplace(std::move(key), a.terms[t].second);
    }
    mpt_sub_shifted(m, b, gb, 1);
    auto r = mpt_reduce(m, g, order);
    if (!r) return std::nullopt;
    PairTraceStep step{pair.i, pair.j, r->empty(), {}, 0};
    if (!r->empty()) {
      step.lm = r->front().first;
      step.degree = mpt_total_degree(*r);
    }
    const std::uint32_t degree = step.degree;
    steps.push_back(step);
    // Appending may reallocate g and so invalidate a and b, hence it comes last. A zero remainder
    // is recorded as a step but adds no element.
    if (!r->empty()) append(mpt_monic(std::move(*r)), degree);
  }
  return steps;
}

}  // namespace

std::optional<std::vector<PairTraceStep>> modular_pair_trace(std::span<const ParametricGbPoly> monic,
                                                             MonomialOrder order) {
  if (monic.empty()) return std::nullopt;
  const std::size_t np = monic.front().n_params;
  // Fixed points, so that a run is reproducible; the second is tried when
  // the first is a pole of an input.
  for (std::uint64_t seed : {std::uint64_t{0x3c6ef372fe94f82bu}, std::uint64_t{0x5be0cd19137e2179u}}) {
    std::vector<std::uint64_t> point(np);
    for (std::size_t k = 0; k < np; ++k) point[k] = mpt_pow(seed % kMptPrime, k + 1) | 1u;
    // Setting the low bit can turn p − 1 into p itself, which this brings back into range as 0.
    for (std::uint64_t& v : point) v %= kMptPrime;
    if (auto t = mpt_run(monic, order, point)) return t;
  }
  return std::nullopt;
}

}  // namespace veltrane
