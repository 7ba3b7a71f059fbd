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
#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <flint/nmod_mat.h>

#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/word_arith.hpp"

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

// The candidates of one conversion: the queue, the visited set (every
// monomial ever queued) and the new leading monomials found.
struct CandidateQueue {
  std::vector<Candidate> heap;
  MonoSet visited;
  std::vector<Mono> new_lms;

  // Queues the multiples of the idx-th accepted monomial m by each variable
  // that are new and divisible by no new leading monomial.
  void spawn(const Mono& m, std::size_t idx) {
    for (std::size_t k = 0; k < m.size(); ++k) {
      Mono c = m;
      ++c[k];
      if (idx > 0 && divisible_by_any(new_lms, c)) continue;
      if (!visited.insert(c).second) continue;
      heap.push_back(Candidate{std::move(c), idx, k});
      std::push_heap(heap.begin(), heap.end(), CandidateAfter{});
    }
  }
  bool empty() const { return heap.empty(); }
  Candidate pop() {
    std::pop_heap(heap.begin(), heap.end(), CandidateAfter{});
    Candidate c = std::move(heap.back());
    heap.pop_back();
    return c;
  }
};

// ---- the modular road ------------------------------------------------------
//
// The conversion's decisions (which candidates are independent) and its
// output coefficients are computed modulo word primes below 2^28 from the
// exact multiplication table; the coefficients are lifted by the Chinese
// remainder theorem and rational reconstruction. A result is returned only
// after an exact check over ℚ:
//   - at one prime, the lex standard monomials S found are D in number, so
//     their coordinate vectors are independent modulo p, hence over ℚ (the
//     table's entries are p-integral and reduce to the modular table);
//   - every element g = m − Σ c·s (s ∈ S lex-smaller than m, m one of the
//     minimal monomials outside S) has the coordinate vector zero over ℚ,
//     that is, g lies in the ideal.
// Then S is a basis of the quotient ring, lex reduction by the elements
// reaches span(S), so the elements generate the ideal and are its reduced
// lex basis. The residues stay below 2^28, so a sum of 255 products fits a
// word and the eliminations reduce lazily.

constexpr std::uint64_t kModPrimeTop = std::uint64_t{1} << 28;
constexpr std::size_t kLazyRounds = 255;
constexpr std::uint64_t kSolvePrimeTop = std::uint64_t{1} << 50;
// After this many primes tried without a verified result the exact road runs.
constexpr std::size_t kMaxPrimes = 4096;

// The primes below a top in descending order. The first ones are found once
// per process: a small basis is computed in tens of microseconds, and
// searching its primes afresh cost a third of that.
class FglmPrimeWalk {
 public:
  explicit FglmPrimeWalk(const std::vector<std::uint64_t>& first) : first_(first), last_(0) {}
  std::uint64_t next() {
    if (k_ < first_.size()) return last_ = first_[k_++];
    do {
      --last_;
    } while (!word_is_prime(last_));
    return last_;
  }

 private:
  const std::vector<std::uint64_t>& first_;
  std::size_t k_ = 0;
  std::uint64_t last_;
};

constexpr std::size_t kFglmCachedPrimes = 32;

std::vector<std::uint64_t> fglm_primes_below(std::uint64_t top) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t p = top - 1; out.size() < kFglmCachedPrimes; --p) {
    if (word_is_prime(p)) out.push_back(p);
  }
  return out;
}

using IntVec = std::vector<std::pair<std::uint32_t, BigInt>>;

// The table times the common denominator delta of its entries.
struct IntegerTable {
  BigInt delta{1};
  std::vector<std::vector<IntVec>> cols;  // cols[k][j]: δ · (x_k · s_j)
};

IntegerTable integer_table(const std::vector<std::vector<SparseVec>>& table) {
  IntegerTable out;
  for (const auto& var : table) {
    for (const auto& col : var) {
      for (const auto& entry : col) {
        mpz_lcm(out.delta.get_mpz_t(), out.delta.get_mpz_t(), entry.second.get_den_mpz_t());
      }
    }
  }
  out.cols.resize(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    out.cols[k].resize(table[k].size());
    for (std::size_t j = 0; j < table[k].size(); ++j) {
      for (const auto& [i, c] : table[k][j]) {
        out.cols[k][j].emplace_back(i, c.get_num() * (out.delta / c.get_den()));
      }
    }
  }
  return out;
}

// The table modulo p (entries below p); nothing when p divides delta.
using ModCol = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using ModCol64 = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
std::optional<std::vector<std::vector<ModCol>>> table_mod(const IntegerTable& t, std::uint64_t p) {
  const std::uint64_t d = integer_mod_word(t.delta, p);
  if (d == 0) return std::nullopt;
  const std::uint64_t dinv = word_inverse(d, p);
  std::vector<std::vector<ModCol>> out(t.cols.size());
  for (std::size_t k = 0; k < t.cols.size(); ++k) {
    out[k].resize(t.cols[k].size());
    for (std::size_t j = 0; j < t.cols[k].size(); ++j) {
      for (const auto& [i, c] : t.cols[k][j]) {
        const std::uint64_t r = word_mulmod(integer_mod_word(c, p), dinv, p);
        if (r != 0) out[k][j].emplace_back(i, static_cast<std::uint32_t>(r));
      }
    }
  }
  return out;
}

// The dependence tracker modulo p with dense rows; the working vector holds
// unreduced sums below 2^64 and is reduced every kLazyRounds updates.
class ModTracker {
 public:
  ModTracker(std::size_t dim, std::uint64_t p) : dim_(dim), p_(p) {}

  std::optional<std::vector<std::uint32_t>> insert_or_express(std::vector<std::uint64_t>& v) {
    const std::size_t a = rows_.size();
    std::vector<std::uint64_t> comb(a, 0);
    std::size_t rounds = 0;
    for (std::size_t r = 0; r < a; ++r) {
      const std::size_t piv = pivots_[r];
      const std::uint64_t c = v[piv] % p_;
      if (c == 0) continue;
      const std::uint64_t neg = p_ - c;
      const std::uint32_t* row = rows_[r].data();
      for (std::size_t k = piv; k < dim_; ++k) v[k] += neg * row[k];
      const std::uint32_t* rc = combos_[r].data();
      const std::size_t w = combos_[r].size();
      for (std::size_t j = 0; j < w; ++j) comb[j] += c * rc[j];
      if (++rounds == kLazyRounds) {
        for (auto& x : v) x %= p_;
        for (auto& x : comb) x %= p_;
        rounds = 0;
      }
    }
    for (auto& x : v) x %= p_;
    for (auto& x : comb) x %= p_;
    std::size_t piv = 0;
    while (piv < dim_ && v[piv] == 0) ++piv;
    if (piv == dim_) return std::vector<std::uint32_t>(comb.begin(), comb.end());
    const std::uint64_t inv = word_inverse(v[piv], p_);
    std::vector<std::uint32_t> row(dim_, 0);
    for (std::size_t k = piv; k < dim_; ++k) row[k] = static_cast<std::uint32_t>(word_mulmod(v[k], inv, p_));
    std::vector<std::uint32_t> combo(a + 1);
    for (std::size_t j = 0; j < a; ++j) {
      combo[j] = static_cast<std::uint32_t>(word_mulmod(comb[j] == 0 ? 0 : p_ - comb[j], inv, p_));
    }
    combo[a] = static_cast<std::uint32_t>(inv);
    rows_.push_back(std::move(row));
    pivots_.push_back(piv);
    combos_.push_back(std::move(combo));
    return std::nullopt;
  }

 private:
  std::size_t dim_;
  std::uint64_t p_;
  std::vector<std::vector<std::uint32_t>> rows_;
  std::vector<std::size_t> pivots_;
  std::vector<std::vector<std::uint32_t>> combos_;
};

// The path of one conversion: the lex standard monomials and the new
// leading monomials in the order found, each with the accepted monomial it
// multiplies and the variable; an element's coefficients are those of the
// accepted monomials found before it.
struct ModRun {
  struct Step {
    Mono mono;
    std::size_t parent;
    std::size_t var;
  };
  std::vector<Step> accepted;
  std::vector<Step> elements;
  std::vector<std::vector<std::uint32_t>> coeffs;  // per element, modulo p
};

// One conversion modulo p: nothing when fewer than D monomials are accepted
// or the candidate cap is passed (the prime is then useless), or the
// budget's stop.
Result<std::optional<ModRun>, BudgetExceeded> fglm_mod_p(const std::vector<std::vector<ModCol>>& table,
                                                         std::uint32_t one_at, std::size_t D, std::size_t n,
                                                         std::uint64_t p) {
  using Out = std::optional<ModRun>;
  ModRun run;
  ModTracker tracker(D, p);
  std::vector<std::vector<std::uint32_t>> coords;  // of the accepted monomials
  CandidateQueue queue;
  auto accept = [&](Mono m, std::size_t parent, std::size_t var, std::vector<std::uint32_t> v) {
    queue.spawn(m, run.accepted.size());
    run.accepted.push_back(ModRun::Step{std::move(m), parent, var});
    coords.push_back(std::move(v));
  };
  {
    std::vector<std::uint64_t> one(D, 0);
    one[one_at] = 1;
    if (tracker.insert_or_express(one)) return Out();
    std::vector<std::uint32_t> v(D, 0);
    v[one_at] = 1;
    accept(Mono(n, 0), 0, 0, std::move(v));
  }
  const std::size_t cap = D * (n + 2) + 200;
  std::size_t taken = 0;
  std::vector<std::uint64_t> v(D);
  while (!queue.empty()) {
    Candidate cand = queue.pop();
    if (++taken > cap) return Out();
    if (auto stop = check_budget()) return err(*stop);
    std::fill(v.begin(), v.end(), 0);
    const auto& src = coords[cand.parent];
    const auto& col = table[cand.var];
    std::size_t rounds = 0;
    for (std::size_t j = 0; j < D; ++j) {
      const std::uint64_t s = src[j];
      if (s == 0) continue;
      for (const auto& [i, c] : col[j]) v[i] += s * c;
      if (++rounds == kLazyRounds) {
        for (auto& x : v) x %= p;
        rounds = 0;
      }
    }
    for (auto& x : v) x %= p;
    std::vector<std::uint32_t> reduced(v.begin(), v.end());
    auto express = tracker.insert_or_express(v);
    if (!express) {
      accept(std::move(cand.mono), cand.parent, cand.var, std::move(reduced));
      continue;
    }
    queue.new_lms.push_back(cand.mono);
    run.elements.push_back(ModRun::Step{std::move(cand.mono), cand.parent, cand.var});
    run.coeffs.push_back(std::move(*express));
  }
  if (run.accepted.size() < D) return Out();
  // A candidate queued before a divisor of it turned up is an element too,
  // but not a minimal one: the reduced basis keeps the minimal ones.
  ModRun minimal;
  minimal.accepted = std::move(run.accepted);
  std::vector<bool> redundant(run.elements.size());
  for (std::size_t e = 0; e < run.elements.size(); ++e) {
    const Mono& m = run.elements[e].mono;
    redundant[e] = std::any_of(run.elements.begin(), run.elements.end(),
                               [&](const ModRun::Step& o) { return o.mono != m && divides(o.mono, m); });
  }
  for (std::size_t e = 0; e < run.elements.size(); ++e) {
    if (redundant[e]) continue;
    minimal.elements.push_back(std::move(run.elements[e]));
    minimal.coeffs.push_back(std::move(run.coeffs[e]));
  }
  return Out(std::move(minimal));
}

// Checks over ℚ that every element lies in the ideal: with W(m) = δ^|m| times
// the coordinates of m (integers, built along the parents), and the element
// m − Σ c_j s_j, L·δ^(E−|m|)·W(m) = Σ L·c_j·δ^(E−|s_j|)·W(s_j) where L clears
// the denominators of the c_j and E is the largest degree met.
bool elements_in_ideal(const IntegerTable& t, const ModRun& run, const std::vector<std::vector<BigRat>>& coeffs,
                       std::uint32_t one_at, std::size_t D) {
  using Dense = std::vector<BigInt>;
  auto times = [&](const Dense& w, std::size_t var) {
    Dense out(D);
    for (std::size_t j = 0; j < D; ++j) {
      if (sgn(w[j]) == 0) continue;
      for (const auto& [i, c] : t.cols[var][j]) mpz_addmul(out[i].get_mpz_t(), w[j].get_mpz_t(), c.get_mpz_t());
    }
    return out;
  };
  std::vector<Dense> acc(run.accepted.size());
  acc[0].assign(D, BigInt(0));
  acc[0][one_at] = 1;
  for (std::size_t k = 1; k < run.accepted.size(); ++k)
    acc[k] = times(acc[run.accepted[k].parent], run.accepted[k].var);
  std::uint32_t top = 0;
  std::vector<std::uint32_t> deg(run.accepted.size());
  for (std::size_t k = 0; k < run.accepted.size(); ++k) {
    deg[k] = gbmono::exponent_sum(run.accepted[k].mono);
    top = std::max(top, deg[k]);
  }
  for (const auto& e : run.elements) top = std::max(top, gbmono::exponent_sum(e.mono));
  std::vector<BigInt> power(top + 1);
  power[0] = 1;
  for (std::uint32_t d = 1; d <= top; ++d) power[d] = power[d - 1] * t.delta;
  for (std::size_t e = 0; e < run.elements.size(); ++e) {
    if (check_budget()) return false;  // the caller's own poll reports the stop
    const auto& step = run.elements[e];
    BigInt L(1);
    for (const BigRat& c : coeffs[e]) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.get_den_mpz_t());
    Dense lhs = times(acc[step.parent], step.var);
    const BigInt scale = L * power[top - gbmono::exponent_sum(step.mono)];
    for (auto& x : lhs) x *= scale;
    BigInt f;
    for (std::size_t j = 0; j < coeffs[e].size(); ++j) {
      const BigRat& c = coeffs[e][j];
      if (sgn(c) == 0) continue;
      f = c.get_num() * (L / c.get_den()) * power[top - deg[j]];
      for (std::size_t i = 0; i < D; ++i) {
        if (sgn(acc[j][i]) != 0) mpz_submul(lhs[i].get_mpz_t(), f.get_mpz_t(), acc[j][i].get_mpz_t());
      }
    }
    for (const auto& x : lhs) {
      if (sgn(x) != 0) return false;
    }
  }
  return true;
}

// The fraction a/b ≡ x (mod m) with |a|, b ≤ √(m/2), by FLINT's half-gcd
// reconstruction; 0 ≤ x < m.
std::optional<BigRat> reconstruct(const BigInt& x, const BigInt& m) {
  fmpz_t fx, fm;
  fmpq_t q;
  fmpz_init(fx);
  fmpz_init(fm);
  fmpq_init(q);
  fmpz_set_mpz(fx, x.get_mpz_t());
  fmpz_set_mpz(fm, m.get_mpz_t());
  std::optional<BigRat> out;
  if (fmpq_reconstruct_fmpz(q, fx, fm) != 0) {
    out.emplace();
    fmpz_get_mpz(out->get_num_mpz_t(), fmpq_numref(q));
    fmpz_get_mpz(out->get_den_mpz_t(), fmpq_denref(q));
  }
  fmpz_clear(fx);
  fmpz_clear(fm);
  fmpq_clear(q);
  return out;
}

// The coefficients of every element of the path over all the accepted
// monomials, modulo p (element-major), or nothing when the accepted
// monomials are dependent modulo p or p divides delta. The coordinates of
// the accepted monomials are built along their parents and the elements'
// coefficients solve one linear system.
std::optional<std::vector<std::uint64_t>> solve_at(const IntegerTable& t, const ModRun& path, std::uint32_t one_at,
                                                   std::size_t D, std::uint64_t p) {
  __extension__ typedef unsigned __int128 U128;
  const std::uint64_t d = integer_mod_word(t.delta, p);
  if (d == 0) return std::nullopt;
  const std::uint64_t dinv = word_inverse(d, p);
  std::vector<std::optional<std::vector<ModCol64>>> cols(t.cols.size());
  auto column = [&](std::size_t var) -> const std::vector<ModCol64>& {
    if (!cols[var]) {
      cols[var].emplace(D);
      for (std::size_t j = 0; j < D; ++j) {
        for (const auto& [i, c] : t.cols[var][j]) {
          const std::uint64_t r = word_mulmod(integer_mod_word(c, p), dinv, p);
          if (r != 0) (*cols[var])[j].emplace_back(i, r);
        }
      }
    }
    return *cols[var];
  };
  std::vector<U128> acc(D);
  auto times = [&](const std::vector<std::uint64_t>& src, std::size_t var) {
    const auto& col = column(var);
    std::fill(acc.begin(), acc.end(), U128{0});
    for (std::size_t j = 0; j < D; ++j) {
      if (src[j] == 0) continue;
      for (const auto& [i, c] : col[j]) acc[i] += static_cast<U128>(src[j]) * c;
    }
    std::vector<std::uint64_t> out(D);
    for (std::size_t i = 0; i < D; ++i) out[i] = static_cast<std::uint64_t>(acc[i] % p);
    return out;
  };
  std::vector<std::vector<std::uint64_t>> coords(path.accepted.size());
  coords[0].assign(D, 0);
  coords[0][one_at] = 1;
  for (std::size_t k = 1; k < coords.size(); ++k)
    coords[k] = times(coords[path.accepted[k].parent], path.accepted[k].var);
  const std::size_t E = path.elements.size();
  nmod_mat_t A, B, X;
  nmod_mat_init(A, static_cast<slong>(D), static_cast<slong>(D), p);
  nmod_mat_init(B, static_cast<slong>(D), static_cast<slong>(E), p);
  nmod_mat_init(X, static_cast<slong>(D), static_cast<slong>(E), p);
  for (std::size_t k = 0; k < D; ++k) {
    for (std::size_t i = 0; i < D; ++i) nmod_mat_entry(A, i, k) = coords[k][i];
  }
  for (std::size_t e = 0; e < E; ++e) {
    const auto w = times(coords[path.elements[e].parent], path.elements[e].var);
    for (std::size_t i = 0; i < D; ++i) nmod_mat_entry(B, i, e) = w[i];
  }
  std::optional<std::vector<std::uint64_t>> out;
  if (nmod_mat_solve(X, A, B) != 0) {
    out.emplace(E * D);
    for (std::size_t e = 0; e < E; ++e) {
      for (std::size_t k = 0; k < D; ++k) (*out)[e * D + k] = nmod_mat_entry(X, k, e);
    }
  }
  nmod_mat_clear(A);
  nmod_mat_clear(B);
  nmod_mat_clear(X);
  return out;
}

// The shape the certificate needs: the accepted monomials form an order
// ideal (every divisor of one is accepted), the elements' leading monomials
// are exactly its minimal non-members, and every coefficient sits on an
// accepted monomial lex-below its element's leading monomial.
bool path_is_staircase(const ModRun& path, const std::vector<std::vector<BigRat>>& coeffs, std::size_t n) {
  MonoSet inside;
  for (const auto& a : path.accepted) inside.insert(a.mono);
  MonoSet corners;
  for (const auto& e : path.elements) corners.insert(e.mono);
  auto below_all_inside = [&](const Mono& m) {
    for (std::size_t k = 0; k < n; ++k) {
      if (m[k] == 0) continue;
      Mono q = m;
      --q[k];
      if (!inside.contains(q)) return false;
    }
    return true;
  };
  for (const auto& a : path.accepted) {
    if (!below_all_inside(a.mono)) return false;
    for (std::size_t k = 0; k < n; ++k) {
      Mono m = a.mono;
      ++m[k];
      if (inside.contains(m)) continue;
      // Outside the staircase: some corner divides it.
      bool covered = false;
      for (const auto& e : path.elements) covered = covered || divides(e.mono, m);
      if (!covered) return false;
    }
  }
  for (std::size_t e = 0; e < path.elements.size(); ++e) {
    const Mono& m = path.elements[e].mono;
    if (inside.contains(m) || !below_all_inside(m)) return false;
    for (std::size_t k = 0; k < coeffs[e].size(); ++k) {
      if (sgn(coeffs[e][k]) != 0 && monomial_cmp(kLex, path.accepted[k].mono, m) >= 0) return false;
    }
  }
  return true;
}

// The reduced lex basis by the modular road, or nothing when it gives up
// (the exact road then runs), or the budget's stop. The path comes from a
// run modulo a prime below 2^28; the coefficients from solves modulo primes
// below 2^50, whose products of residues sum in 128 bits without reduction.
Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm_modular(
    const std::vector<std::vector<SparseVec>>& table, std::uint32_t one_at, std::size_t D, std::size_t n) {
  using Out = std::optional<std::vector<GbPoly>>;
  const IntegerTable t = integer_table(table);
  static const std::vector<std::uint64_t> path_primes = fglm_primes_below(kModPrimeTop);
  static const std::vector<std::uint64_t> solve_primes = fglm_primes_below(kSolvePrimeTop);
  FglmPrimeWalk path_walk(path_primes);
  FglmPrimeWalk solve_walk(solve_primes);
  for (std::size_t restart = 0; restart < 3; ++restart) {
    std::optional<ModRun> path;
    for (std::size_t tried = 0; tried < 20 && !path; ++tried) {
      const std::uint64_t path_prime = path_walk.next();
      auto tp = table_mod(t, path_prime);
      if (!tp) continue;
      auto got = fglm_mod_p(*tp, one_at, D, n, path_prime);
      if (!got.ok()) return err(got.error());
      path = std::move(*got);
    }
    if (!path) return Out();
    const std::size_t flat = path->elements.size() * D;
    std::vector<BigInt> crt(flat, BigInt(0));
    std::vector<std::optional<BigRat>> rec(flat);
    BigInt modulus(1);
    std::size_t used = 0;
    std::size_t next_attempt = 1;
    for (std::size_t tried = 0; tried < kMaxPrimes; ++tried) {
      const std::uint64_t p = solve_walk.next();
      if (auto stop = check_budget()) return err(*stop);
      auto residues = solve_at(t, *path, one_at, D, p);
      if (!residues) continue;
      ++used;
      // A reconstructed value that disagrees with the new prime is dropped.
      bool stable = true;
      for (std::size_t k = 0; k < flat; ++k) {
        if (!rec[k]) {
          stable = false;
          continue;
        }
        const std::uint64_t num = integer_mod_word(rec[k]->get_num(), p);
        const std::uint64_t den = integer_mod_word(rec[k]->get_den(), p);
        if (den == 0 || word_mulmod((*residues)[k], den, p) != num) {
          rec[k].reset();
          stable = false;
        }
      }
      // Chinese remainders: x ≡ crt (mod modulus) and x ≡ r (mod p).
      const std::uint64_t minv = word_inverse(integer_mod_word(modulus, p), p);
      for (std::size_t k = 0; k < flat; ++k) {
        const std::uint64_t have = integer_mod_word(crt[k], p);
        const std::uint64_t lift = word_mulmod(word_sub_reduced((*residues)[k], have, p), minv, p);
        if (lift != 0) mpz_addmul_ui(crt[k].get_mpz_t(), modulus.get_mpz_t(), lift);
      }
      modulus *= p;
      if (stable) {
        std::vector<std::vector<BigRat>> coeffs(path->elements.size());
        for (std::size_t e = 0; e < coeffs.size(); ++e) {
          for (std::size_t k = 0; k < D; ++k) coeffs[e].push_back(*rec[e * D + k]);
        }
        if (!path_is_staircase(*path, coeffs, n)) break;  // a wrong path: find another
        if (elements_in_ideal(t, *path, coeffs, one_at, D)) {
          std::vector<GbPoly> out;
          for (std::size_t e = 0; e < coeffs.size(); ++e) {
            std::vector<std::pair<ExpVector, BigRat>> terms;
            terms.emplace_back(path->elements[e].mono, BigRat(1));
            for (std::size_t k = 0; k < D; ++k) {
              if (sgn(coeffs[e][k]) != 0) terms.emplace_back(path->accepted[k].mono, -coeffs[e][k]);
            }
            out.push_back(GbPoly::from_terms(n, std::move(terms)));
          }
          return Out(std::move(out));
        }
        if (auto stop = check_budget()) return err(*stop);
        for (auto& r : rec) r.reset();
      }
      // Reconstruction is tried after 1, 2, ... 16 primes, then each time
      // the count has grown by a sixteenth, up to the first value that
      // fails; values found stay until a prime disagrees.
      if (used < next_attempt) continue;
      next_attempt = used + std::max<std::size_t>(1, used / 16);
      for (std::size_t k = 0; k < flat; ++k) {
        if (rec[k]) continue;
        auto q = reconstruct(crt[k], modulus);
        if (!q) break;
        rec[k] = std::move(*q);
      }
    }
  }
  return Out();
}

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

namespace {

// The standard monomials of a grevlex basis; nothing when the ideal is not
// zero-dimensional (or the staircase reaches the degree limit), or the
// budget's stop.
Result<std::optional<std::vector<Mono>>, BudgetExceeded> fglm_standard_monomials(const std::vector<GbPoly>& basis,
                                                                                 std::size_t n) {
  const std::vector<Mono> lms = grevlex_leading_monomials(basis);
  // Without a pure power of every variable the staircase is infinite and so
  // reaches the degree limit: decline without enumerating it.
  if (!divisible_by_any(lms, Mono(n, 0)) && !is_zero_dimensional(basis, n)) return std::optional<std::vector<Mono>>();
  return staircase(lms, n, true);
}

}  // namespace

Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm(const std::vector<GbPoly>& basis, std::size_t n_vars) {
  using Out = std::optional<std::vector<GbPoly>>;
  const std::size_t n = n_vars;
  if (n <= 1) return Out(basis);
  auto stair = fglm_standard_monomials(basis, n);
  if (!stair) return err(stair.error());
  if (!*stair) return Out();
  const std::vector<Mono>& stdm = **stair;
  const std::size_t D = stdm.size();
  if (D == 0) return Out(std::vector<GbPoly>{gbpoly_constant(BigRat(1), n)});
  MonoMap<std::uint32_t> position;
  for (std::uint32_t j = 0; j < D; ++j) position.emplace(stdm[j], j);
  if (auto stop = check_budget()) return err(*stop);
  const auto table = multiplication_table(basis, stdm, position, n);
  {
    auto fast = fglm_modular(table, position.at(Mono(n, 0)), D, n);
    if (!fast.ok()) return err(fast.error());
    if (*fast) return fast;
  }

  DependenceTracker tracker(D);
  std::vector<Mono> lex_std;                    // accepted, lex ascending
  std::vector<std::vector<BigRat>> lex_coords;  // their coordinates
  std::vector<GbPoly> new_basis;
  CandidateQueue queue;

  auto accept = [&](Mono m, std::vector<BigRat> coords) {
    queue.spawn(m, lex_std.size());
    lex_std.push_back(std::move(m));
    lex_coords.push_back(std::move(coords));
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
    Candidate cand = queue.pop();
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
    queue.new_lms.push_back(std::move(cand.mono));
    new_basis.push_back(std::move(g));
  }
  if (lex_std.size() < D) return Out();
  return Out(interreduce(std::move(new_basis), kLex));
}

// ---- eliminants --------------------------------------------------------------------
//
// The eliminant of x_i, the monic generator of I ∩ ℚ[x_i], is the minimal
// polynomial of multiplication by x_i on the quotient ring, and also of the
// vector of 1 under it (1 generates the quotient as a module): the first
// power of x_i whose coordinates depend on those of the lower powers gives it.
// The dependence is found modulo word primes and lifted by the Chinese
// remainder theorem and rational reconstruction; a lifted candidate q is
// returned only after the exact check q(x_i)·1 = 0 in the quotient. Modulo a
// prime not dividing the table's denominators the minimal polynomial divides
// the reduction of the true one, so the degree a prime finds is at most the
// true degree; a verified candidate of that degree is the eliminant itself.

namespace {

// The monic dependence of the powers of x_var applied to 1, modulo p:
// coefficients constant first, the last one 1.
std::vector<std::uint64_t> eliminant_mod_p(const std::vector<ModCol>& col, std::uint32_t one_at, std::size_t D,
                                           std::uint64_t p) {
  ModTracker tracker(D, p);
  std::vector<std::uint64_t> cur(D, 0);
  cur[one_at] = 1;
  for (std::size_t k = 0;; ++k) {
    std::vector<std::uint64_t> w = cur;
    if (auto ex = tracker.insert_or_express(w)) {
      std::vector<std::uint64_t> out(k + 1, 0);
      for (std::size_t j = 0; j < ex->size(); ++j) out[j] = (*ex)[j] == 0 ? 0 : p - (*ex)[j];
      out[k] = 1;
      return out;
    }
    std::vector<std::uint64_t> next(D, 0);
    for (std::size_t j = 0; j < D; ++j) {
      if (cur[j] == 0) continue;
      for (const auto& [i, c] : col[j]) next[i] = (next[i] + cur[j] * c) % p;
    }
    cur = std::move(next);
  }
}

// q(x_var)·1 = 0 in the quotient, exactly: with the integer table T = δ·M
// and the integers Q = L·q, Horner's scheme on δ-scaled vectors,
// W ← T·W + δ^(d−j)·Q_j·e_1, ends at zero.
bool eliminant_vanishes(const IntegerTable& t, std::size_t var, std::uint32_t one_at, std::size_t D,
                        const std::vector<BigRat>& q) {
  BigInt l(1);
  for (const BigRat& c : q) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  const std::size_t d = q.size() - 1;
  std::vector<BigInt> w(D, BigInt(0));
  std::vector<BigInt> next(D, BigInt(0));
  w[one_at] = q[d].get_num() * (l / q[d].get_den());
  BigInt scale(1);
  const auto& cols = t.cols[var];
  for (std::size_t j = d; j-- > 0;) {
    for (BigInt& x : next) x = 0;
    for (std::size_t s = 0; s < D; ++s) {
      if (sgn(w[s]) == 0) continue;
      for (const auto& [i, c] : cols[s]) mpz_addmul(next[i].get_mpz_t(), w[s].get_mpz_t(), c.get_mpz_t());
    }
    scale *= t.delta;
    next[one_at] += scale * (q[j].get_num() * (l / q[j].get_den()));
    std::swap(w, next);
  }
  return std::all_of(w.begin(), w.end(), [](const BigInt& x) { return sgn(x) == 0; });
}

// The exact road: the dependence over ℚ.
std::vector<BigRat> eliminant_exact(const std::vector<SparseVec>& col, std::uint32_t one_at, std::size_t D) {
  DependenceTracker tracker(D);
  std::vector<BigRat> cur(D);
  cur[one_at] = 1;
  for (std::size_t k = 0;; ++k) {
    if (auto ex = tracker.insert_or_express(cur)) {
      std::vector<BigRat> out(k + 1);
      for (std::size_t j = 0; j < ex->size(); ++j) out[j] = -(*ex)[j];
      out[k] = 1;
      return out;
    }
    std::vector<BigRat> next(D);
    for (std::size_t j = 0; j < D; ++j) {
      if (sgn(cur[j]) == 0) continue;
      for (const auto& [i, c] : col[j]) next[i] += cur[j] * c;
    }
    cur = std::move(next);
  }
}

Result<std::vector<BigRat>, BudgetExceeded> eliminant_of(const std::vector<std::vector<SparseVec>>& table,
                                                         const IntegerTable& t, std::size_t var, std::uint32_t one_at,
                                                         std::size_t D) {
  std::uint64_t p = kModPrimeTop;
  std::size_t degree = 0;
  std::vector<BigInt> crt;
  BigInt modulus(1);
  for (std::size_t tried = 0; tried < 64; ++tried) {
    do {
      --p;
    } while (!word_is_prime(p));
    if (auto stop = check_budget()) return err(*stop);
    // Only the column block of x_var is needed modulo p.
    const std::uint64_t dmod = integer_mod_word(t.delta, p);
    if (dmod == 0) continue;
    const std::uint64_t dinv = word_inverse(dmod, p);
    std::vector<ModCol> col(D);
    for (std::size_t j = 0; j < D; ++j) {
      for (const auto& [i, c] : t.cols[var][j]) {
        const std::uint64_t v = word_mulmod(integer_mod_word(c, p), dinv, p);
        if (v != 0) col[j].emplace_back(i, static_cast<std::uint32_t>(v));
      }
    }
    const std::vector<std::uint64_t> r = eliminant_mod_p(col, one_at, D, p);
    const std::size_t deg = r.size() - 1;
    if (deg < degree) continue;  // an unlucky prime
    if (deg > degree) {
      degree = deg;
      crt.assign(r.size(), BigInt(0));
      modulus = 1;
    }
    // crt ← the residue mod modulus·p that is crt mod modulus and r mod p.
    const BigInt bp(static_cast<unsigned long>(p));
    const std::uint64_t minv = word_inverse(integer_mod_word(modulus, p), p);
    for (std::size_t k = 0; k < r.size(); ++k) {
      const std::uint64_t have = integer_mod_word(crt[k], p);
      const std::uint64_t delta = word_mulmod(word_sub_reduced(r[k], have, p), minv, p);
      crt[k] += modulus * BigInt(static_cast<unsigned long>(delta));
    }
    modulus *= bp;
    std::vector<BigRat> q(r.size());
    bool ok = true;
    for (std::size_t k = 0; k < r.size() && ok; ++k) {
      auto c = reconstruct(crt[k], modulus);
      if (!c)
        ok = false;
      else
        q[k] = std::move(*c);
    }
    if (ok && eliminant_vanishes(t, var, one_at, D, q)) return q;
  }
  return eliminant_exact(table[var], one_at, D);
}

}  // namespace

Result<std::optional<Eliminants>, BudgetExceeded> zero_dimensional_eliminants(const std::vector<GbPoly>& basis,
                                                                              std::size_t n_vars,
                                                                              const std::vector<bool>& wanted) {
  using Out = std::optional<Eliminants>;
  const std::size_t n = n_vars;
  auto stair = fglm_standard_monomials(basis, n);
  if (!stair) return err(stair.error());
  if (!*stair) return Out();
  const std::vector<Mono>& stdm = **stair;
  const std::size_t D = stdm.size();
  Eliminants out;
  out.dimension = D;
  out.polys.resize(n);
  if (D == 0) return Out(std::move(out));  // the unit ideal
  MonoMap<std::uint32_t> position;
  for (std::uint32_t j = 0; j < D; ++j) position.emplace(stdm[j], j);
  if (auto stop = check_budget()) return err(*stop);
  const auto table = multiplication_table(basis, stdm, position, n);
  const IntegerTable t = integer_table(table);
  const std::uint32_t one_at = position.at(Mono(n, 0));
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= wanted.size() || !wanted[i]) continue;
    auto e = eliminant_of(table, t, i, one_at, D);
    if (!e.ok()) return err(e.error());
    out.polys[i] = std::move(e).value();
  }
  return Out(std::move(out));
}

}  // namespace veltrane
