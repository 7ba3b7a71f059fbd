// FGLM: the change from a grevlex Gröbner basis of a zero-dimensional ideal
// to its lex basis by linear algebra in the quotient ring.
//
// The quotient ring has the grevlex standard monomials s_0 < ... < s_(D-1)
// as a basis over ℚ; a polynomial is represented by the coordinates of its
// normal form. Candidates are taken lex-smallest first starting from 1; each
// candidate's coordinates are checked against those of the lex standard
// monomials found so far. An independent candidate is a new lex standard
// monomial and spawns its multiples by each variable; a dependent one gives
// a new basis element (the candidate minus the combination) and spawns
// nothing.
//
// Coordinates of a candidate m = x_k·m' are the image of the coordinates of
// m' under multiplication by x_k. That map is fixed by the normal forms of
// the products x_k·s_j, which are computed once: a product that is standard
// is a unit vector, one that is a leading monomial of the basis reads its
// normal form off the basis element, and any other is x_l times a product
// of lower degree, whose normal form is mapped by x_l again (all the
// products needed are smaller in grevlex, so ascending order works).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

using Mono = ExpVector;

// Keyed hash of exponent vectors, seeded from the thread's hash keys.
struct MonoHash {
  HashKeys keys = next_thread_hash_keys();
  std::size_t operator()(const Mono& m) const {
    SipHasher13 h(keys);
    h.write(m.data(), m.size() * sizeof(std::uint32_t));
    return static_cast<std::size_t>(h.finish());
  }
};

template <class V>
using MonoMap = absl::flat_hash_map<Mono, V, MonoHash>;
using MonoSet = absl::flat_hash_set<Mono, MonoHash>;

// The staircase limit: a standard monomial of this total degree makes the
// conversion decline.
constexpr std::uint32_t kDegreeLimit = 50;

bool divides(const Mono& a, const Mono& b) {
  if (a.size() > b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] > b[k]) return false;
  }
  return true;
}

bool divisible_by_any(const std::vector<Mono>& lms, const Mono& m) {
  return std::any_of(lms.begin(), lms.end(), [&](const Mono& l) { return divides(l, m); });
}

std::vector<Mono> grevlex_leading_monomials(const std::vector<GbPoly>& basis) {
  std::vector<Mono> lms;
  for (const auto& g : basis) {
    if (auto lm = gbpoly_leading_monomial(g, kGrevlex)) lms.push_back(std::move(*lm));
  }
  return lms;
}

bool grevlex_less(const Mono& a, const Mono& b) { return monomial_cmp(kGrevlex, a, b) < 0; }

// The staircase under lms, degree by degree; nothing when it reaches the
// degree limit, or the budget's stop.
// The budget is polled once per degree when `poll` is set.
Result<std::optional<std::vector<Mono>>, BudgetExceeded> staircase(const std::vector<Mono>& lms, std::size_t n,
                                                                   bool poll) {
  std::vector<Mono> all;
  Mono one(n, 0);
  if (divisible_by_any(lms, one)) return std::optional<std::vector<Mono>>(std::vector<Mono>{});
  std::vector<Mono> level{one};
  MonoSet seen;
  for (std::uint32_t d = 0; !level.empty(); ++d) {
    if (d >= kDegreeLimit) return std::optional<std::vector<Mono>>();
    if (poll) {
      if (auto stop = check_budget()) return err(*stop);
    }
    all.insert(all.end(), level.begin(), level.end());
    std::vector<Mono> next;
    for (const auto& s : level) {
      for (std::size_t k = 0; k < n; ++k) {
        Mono m = s;
        ++m[k];
        if (divisible_by_any(lms, m) || !seen.insert(m).second) continue;
        next.push_back(std::move(m));
      }
    }
    level = std::move(next);
  }
  std::sort(all.begin(), all.end(), grevlex_less);
  return std::optional<std::vector<Mono>>(std::move(all));
}

using SparseVec = std::vector<std::pair<std::uint32_t, BigRat>>;

// Rows in echelon form with their expressions in the accepted vectors.
class DependenceTracker {
 public:
  explicit DependenceTracker(std::size_t dim) : dim_(dim) {}

  // Nothing when v is independent (it is then accepted), else its
  // coefficients in the accepted vectors.
  std::optional<std::vector<BigRat>> insert_or_express(std::vector<BigRat> v) {
    const std::size_t a = accepted_;
    std::vector<BigRat> comb(a + 1);  // -(multipliers x combinations), plus the new vector
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const std::size_t p = pivots_[r];
      if (sgn(v[p]) == 0) continue;
      const BigRat c = v[p];
      const auto& row = rows_[r];
      for (std::size_t k = p; k < dim_; ++k) {
        if (sgn(row[k]) != 0) v[k] -= c * row[k];
      }
      const auto& rc = combos_[r];
      for (std::size_t j = 0; j < rc.size(); ++j) {
        if (sgn(rc[j]) != 0) comb[j] += c * rc[j];
      }
    }
    std::size_t p = 0;
    while (p < dim_ && sgn(v[p]) == 0) ++p;
    if (p == dim_) {
      comb.pop_back();
      return comb;
    }
    const BigRat inv = 1 / v[p];
    for (std::size_t k = p; k < dim_; ++k) {
      if (sgn(v[k]) != 0) v[k] *= inv;
    }
    for (std::size_t j = 0; j < a; ++j) {
      if (sgn(comb[j]) != 0) comb[j] = -comb[j] * inv;
    }
    comb[a] = inv;
    rows_.push_back(std::move(v));
    pivots_.push_back(p);
    combos_.push_back(std::move(comb));
    ++accepted_;
    return std::nullopt;
  }

 private:
  std::size_t dim_;
  std::vector<std::vector<BigRat>> rows_;
  std::vector<std::size_t> pivots_;
  std::vector<std::vector<BigRat>> combos_;
  std::size_t accepted_ = 0;
};

// Normal forms of x_k·s_j for every variable k and standard monomial s_j:
// table[k][j] as a sparse coordinate vector.
std::vector<std::vector<SparseVec>> multiplication_table(const std::vector<GbPoly>& basis,
                                                         const std::vector<Mono>& stdm,
                                                         const MonoMap<std::uint32_t>& position, std::size_t n) {
  const std::size_t D = stdm.size();
  // The basis element with each leading monomial, when its tail is standard.
  MonoMap<std::size_t> by_lm;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    auto lm = gbpoly_leading_monomial(basis[i], kGrevlex);
    if (!lm) continue;
    bool tail_standard = true;
    for (std::size_t t = 0; t < basis[i].size(); ++t) {
      Mono e(basis[i].exponents(t).begin(), basis[i].exponents(t).end());
      if (e != *lm && !position.contains(e)) tail_standard = false;
    }
    if (tail_standard) by_lm.emplace(std::move(*lm), i);
  }
  std::vector<Mono> border;
  MonoSet border_seen;
  for (std::size_t k = 0; k < n; ++k) {
    for (const auto& s : stdm) {
      Mono m = s;
      ++m[k];
      if (!position.contains(m) && border_seen.insert(m).second) border.push_back(std::move(m));
    }
  }
  std::sort(border.begin(), border.end(), grevlex_less);
  MonoMap<SparseVec> nf;
  auto nf_of = [&](const Mono& m) -> SparseVec {
    if (auto it = position.find(m); it != position.end()) return SparseVec{{it->second, BigRat(1)}};
    return nf.at(m);
  };
  for (const auto& b : border) {
    SparseVec v;
    if (auto it = by_lm.find(b); it != by_lm.end()) {
      const GbPoly& g = basis[it->second];
      const BigRat lc = *g.find(b);
      for (std::size_t t = 0; t < g.size(); ++t) {
        Mono e(g.exponents(t).begin(), g.exponents(t).end());
        if (e != b) v.emplace_back(position.at(e), -g.coeff(t) / lc);
      }
    } else {
      std::optional<std::size_t> via;
      for (std::size_t l = 0; l < n && !via; ++l) {
        if (b[l] == 0) continue;
        Mono q = b;
        --q[l];
        if (!position.contains(q) && nf.contains(q)) via = l;
      }
      if (!via) {
        // Not reachable from a smaller product (the basis is not reduced):
        // reduce the monomial directly.
        const GbPoly r = gbpoly_reduce(gbpoly_monomial(b, BigRat(1)), basis, kGrevlex);
        for (std::size_t t = 0; t < r.size(); ++t) {
          Mono e(r.exponents(t).begin(), r.exponents(t).end());
          v.emplace_back(position.at(e), r.coeff(t));
        }
      } else {
        Mono q = b;
        --q[*via];
        std::vector<BigRat> acc(D);
        for (const auto& [j, c] : nf.at(q)) {
          Mono m = stdm[j];
          ++m[*via];
          for (const auto& [i, d] : nf_of(m)) acc[i] += c * d;
        }
        for (std::uint32_t i = 0; i < D; ++i) {
          if (sgn(acc[i]) != 0) v.emplace_back(i, std::move(acc[i]));
        }
      }
    }
    std::sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    nf.emplace(b, std::move(v));
  }
  std::vector<std::vector<SparseVec>> table(n, std::vector<SparseVec>(D));
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < D; ++j) {
      Mono m = stdm[j];
      ++m[k];
      table[k][j] = nf_of(m);
    }
  }
  return table;
}

struct Candidate {
  Mono mono;
  std::size_t parent;  // index of the accepted lex standard monomial it multiplies
  std::size_t var;
};

// The queue yields the lex-smallest candidate.
struct CandidateAfter {
  bool operator()(const Candidate& a, const Candidate& b) const { return monomial_cmp(kLex, a.mono, b.mono) > 0; }
};

}  // namespace

bool is_zero_dimensional(const std::vector<GbPoly>& basis, std::size_t n_vars) {
  std::vector<bool> pure(n_vars, false);
  for (const auto& g : basis) {
    auto lm = gbpoly_leading_monomial(g, kGrevlex);
    if (!lm) continue;
    std::size_t support = 0, at = 0;
    for (std::size_t k = 0; k < lm->size(); ++k) {
      if ((*lm)[k] != 0) {
        ++support;
        at = k;
      }
    }
    if (support == 1 && at < n_vars) pure[at] = true;
  }
  return std::all_of(pure.begin(), pure.end(), [](bool b) { return b; });
}

std::optional<std::vector<ExpVector>> standard_monomials(const std::vector<GbPoly>& basis, std::size_t n_vars) {
  const std::vector<Mono> lms = grevlex_leading_monomials(basis);
  if (!divisible_by_any(lms, Mono(n_vars, 0)) && !is_zero_dimensional(basis, n_vars)) return std::nullopt;
  auto stair = staircase(lms, n_vars, false);
  return std::move(stair).value();
}

Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm(const std::vector<GbPoly>& basis, std::size_t n_vars) {
  using Out = std::optional<std::vector<GbPoly>>;
  const std::size_t n = n_vars;
  if (n <= 1) return Out(basis);
  const std::vector<Mono> lms = grevlex_leading_monomials(basis);
  // Without a pure power of every variable the staircase is infinite and so
  // reaches the degree limit: decline without enumerating it.
  if (!divisible_by_any(lms, Mono(n, 0)) && !is_zero_dimensional(basis, n)) return Out();
  auto stair = staircase(lms, n, true);
  if (!stair) return err(stair.error());
  if (!*stair) return Out();
  const std::vector<Mono>& stdm = **stair;
  const std::size_t D = stdm.size();
  if (D == 0) return Out(std::vector<GbPoly>{gbpoly_constant(BigRat(1), n)});
  MonoMap<std::uint32_t> position;
  for (std::uint32_t j = 0; j < D; ++j) position.emplace(stdm[j], j);
  if (auto stop = check_budget()) return err(*stop);
  const auto table = multiplication_table(basis, stdm, position, n);

  DependenceTracker tracker(D);
  std::vector<Mono> lex_std;                    // accepted, lex ascending
  std::vector<std::vector<BigRat>> lex_coords;  // their coordinates
  std::vector<Mono> new_lms;
  std::vector<GbPoly> new_basis;
  std::vector<Candidate> queue;
  MonoSet visited;

  auto accept = [&](Mono m, std::vector<BigRat> coords) {
    const std::size_t idx = lex_std.size();
    lex_std.push_back(m);
    lex_coords.push_back(std::move(coords));
    for (std::size_t k = 0; k < n; ++k) {
      Mono c = m;
      ++c[k];
      if (idx > 0 && divisible_by_any(new_lms, c)) continue;
      if (!visited.insert(c).second) continue;
      queue.push_back(Candidate{std::move(c), idx, k});
      std::push_heap(queue.begin(), queue.end(), CandidateAfter{});
    }
  };

  {
    std::vector<BigRat> one(D);
    one[position.at(Mono(n, 0))] = 1;
    if (tracker.insert_or_express(one)) return Out();  // 1 is always independent
    accept(Mono(n, 0), std::move(one));
  }
  const std::size_t cap = D * (n + 2) + 200;
  std::size_t taken = 0;
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), CandidateAfter{});
    Candidate cand = std::move(queue.back());
    queue.pop_back();
    if (++taken > cap) return Out();
    if (auto stop = check_budget()) return err(*stop);
    // Coordinates of x_var · (accepted monomial).
    std::vector<BigRat> v(D);
    const auto& src = lex_coords[cand.parent];
    const auto& col = table[cand.var];
    for (std::size_t j = 0; j < D; ++j) {
      if (sgn(src[j]) == 0) continue;
      for (const auto& [i, c] : col[j]) v[i] += src[j] * c;
    }
    auto express = tracker.insert_or_express(v);
    if (!express) {
      accept(std::move(cand.mono), std::move(v));
      continue;
    }
    std::vector<std::pair<ExpVector, BigRat>> terms;
    terms.emplace_back(cand.mono, BigRat(1));
    for (std::size_t k = 0; k < express->size(); ++k) {
      if (sgn((*express)[k]) == 0) continue;
      terms.emplace_back(lex_std[k], -(*express)[k]);
    }
    GbPoly g = GbPoly::from_terms(n, std::move(terms));
    new_lms.push_back(std::move(cand.mono));
    new_basis.push_back(std::move(g));
  }
  if (lex_std.size() < D) return Out();
  return Out(interreduce(std::move(new_basis), kLex));
}

}  // namespace veltrane
