// Whether the solution set of a polynomial system is finite, for homotopy
// continuation, which finds isolated solutions only.
//
// The quick proof works modulo the prime p = 2³¹ − 1 on the equations made
// homogeneous with one more variable h. A component of the complex solution
// set of dimension d ≥ 1 has a closure in projective space over ℤ that
// meets the fibre over p in dimension at least d, inside the solution set
// of the equations reduced mod p. So when the homogenized equations mod p
// cut out finitely many projective points, the system over ℚ has finitely
// many solutions (whatever p is). That is read off leading monomials: the
// quotient by a monomial ideal has Krull dimension at most 1 exactly when
// every pair of variables carries a generator in those two variables alone,
// and any elements of the ideal already give leading monomials of it, so
// Buchberger's run can stop as soon as they cover every pair. When the
// reduction mod p shows more, the exact grevlex basis over ℚ decides.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/panic.hpp"
#include "solver/homotopy_solve.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kModPrime = 2147483647U;  // 2³¹ − 1
// Every polynomial of the run stays below this degree, so that the degrees
// of pairs and the shifted exponents fit 32 bits.
constexpr std::uint32_t kModMaxDegree = 1U << 30;

std::uint32_t mod_mul(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(std::uint64_t{a} * b % kModPrime);
}

std::uint32_t mod_inverse(std::uint32_t a) {
  std::uint32_t r = 1;
  for (std::uint32_t e = kModPrime - 2; e > 0; e >>= 1U) {
    if (e & 1U) r = mod_mul(r, a);
    a = mod_mul(a, a);
  }
  return r;
}

// The grevlex comparison of two monomials of equal degree: the one with the
// smaller exponent at the last position where they differ is the larger.
bool mod_revlex_greater(const std::uint32_t* a, const std::uint32_t* b, std::size_t m) {
  for (std::size_t k = m; k-- > 0;) {
    if (a[k] != b[k]) return a[k] < b[k];
  }
  return false;
}

}  // namespace

// Buchberger's run mod p over homogeneous polynomials, the pairs by degree
// (update_pairs' criteria), every remainder fully reduced; only the
// leading monomials are read. Monomials are interned once; the polynomial
// under reduction is a hash map with a heap of its monomials.
class FinitenessTest::Run {
 public:
  // One term of a polynomial mod p: an interned monomial and its coefficient.
  struct ModTerm {
    std::uint32_t mono;
    std::uint32_t coeff;
  };
  // Terms in descending grevlex order, all of one degree.
  using ModPoly = std::vector<ModTerm>;

  explicit Run(std::size_t m) : m_(m), index_(0, IdHash{this}, IdEq{this}), covered_(m * m, 0), open_(m * (m - 1) / 2) {
    std::uint64_t seed = 0x243F6A8885A308D3ull;  // splitmix64 from a fixed seed
    for (std::size_t k = 0; k < m; ++k) {
      std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      weights_.push_back(z ^ (z >> 31));
    }
  }

  // f over m − 1 variables, made homogeneous of its total degree with the
  // last variable, its coefficients times their common denominator, mod p;
  // empty when that vanishes mod p.
  ModPoly homogenized(const GbPoly& f) {
    ModPoly out;
    if (f.is_zero()) return out;
    mpz_class den = 1;
    for (const BigRat& c : f.coeffs) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
    const std::uint32_t degree = gbpoly_total_degree(f);
    std::vector<std::uint32_t> e(m_);
    for (std::size_t k = 0; k < f.size(); ++k) {
      const mpz_class scaled = f.coeff(k).get_num() * (den / f.coeff(k).get_den());
      const auto c = static_cast<std::uint32_t>(mpz_fdiv_ui(scaled.get_mpz_t(), kModPrime));
      if (c == 0) continue;
      std::span<const std::uint32_t> x = f.exponents(k);
      std::copy(x.begin(), x.end(), e.begin());
      e[m_ - 1] = degree - gbmono::exponent_sum(x);
      out.push_back({intern(e.data()), c});
    }
    sort_terms(out);
    return out;
  }

  // The inputs enter by ascending degree, each reduced by those before it.
  void set_inputs(std::vector<ModPoly> inputs) {
    std::erase_if(inputs, [](const ModPoly& f) { return f.empty(); });
    std::stable_sort(inputs.begin(), inputs.end(), [this](const ModPoly& a, const ModPoly& b) {
      return degree_of(a.front().mono) < degree_of(b.front().mono);
    });
    inputs_ = std::move(inputs);
  }

  // Runs on until the verdict or until `work_limit` term operations in
  // all; a run cut short resumes where it stopped. The budget is polled
  // once per reduction.
  Result<FinitenessCheck, BudgetExceeded> run(std::uint64_t work_limit) {
    if (verdict_) return *verdict_;
    work_limit_ = work_limit;
    const std::vector<std::uint32_t> none(m_, 0);
    while (next_input_ < inputs_.size()) {
      if (open_ == 0) return *(verdict_ = FinitenessCheck::Finite);
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
      start();
      add_multiple(inputs_[next_input_], 0, none.data(), 1);
      std::optional<ModPoly> h = reduce();
      if (!h) return FinitenessCheck::Undecided;
      ++next_input_;
      if (!h->empty()) append(std::move(*h));
    }
    std::vector<std::uint32_t> qa(m_), qb(m_);
    while (open_ != 0 && !queue_.empty()) {
      const CriticalPair& pair = queue_.front();
      if (pair.degree > kModMaxDegree) return *(verdict_ = FinitenessCheck::Undecided);
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
      const std::uint32_t* la = exps_of(basis_[pair.i].front().mono);
      const std::uint32_t* lb = exps_of(basis_[pair.j].front().mono);
      for (std::size_t k = 0; k < m_; ++k) {
        qa[k] = pair.lcm[k] - la[k];
        qb[k] = pair.lcm[k] - lb[k];
      }
      start();
      add_multiple(basis_[pair.i], 1, qa.data(), 1);
      add_multiple(basis_[pair.j], 1, qb.data(), kModPrime - 1);
      std::optional<ModPoly> h = reduce();
      if (!h) return FinitenessCheck::Undecided;
      std::pop_heap(queue_.begin(), queue_.end(), CriticalPairLess{});
      queue_.pop_back();
      if (!h->empty()) append(std::move(*h));
    }
    return *(verdict_ = open_ == 0 ? FinitenessCheck::Finite : FinitenessCheck::NotShownFinite);
  }

 private:
  // Monomials hash linearly, Σ eₖ·wₖ with fixed random weights, so that the
  // hash of a product is the sum of the factors' hashes; the table mixes it.
  struct IdHash {
    const Run* t;
    std::size_t operator()(std::uint32_t id) const {
      const std::uint64_t h = t->hashes_[id];
      return static_cast<std::size_t>((h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull);
    }
  };
  struct IdEq {
    const Run* t;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      if (t->hashes_[a] != t->hashes_[b]) return false;
      const std::uint32_t* ea = t->exps_of(a);
      const std::uint32_t* eb = t->exps_of(b);
      for (std::size_t k = 0; k < t->m_; ++k) {
        if (ea[k] != eb[k]) return false;
      }
      return true;
    }
  };
  // The heap order of monomial ids: the grevlex-greatest on top.
  struct HeapLess {
    const Run* t;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      return mod_revlex_greater(t->exps_of(b), t->exps_of(a), t->m_);
    }
  };

  const std::uint32_t* exps_of(std::uint32_t id) const { return exps_.data() + std::size_t{id} * m_; }
  std::uint32_t degree_of(std::uint32_t id) const {
    return gbmono::exponent_sum(std::span<const std::uint32_t>(exps_of(id), m_));
  }

  std::uint64_t hash_of(const std::uint32_t* e) const {
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < m_; ++k) h += e[k] * weights_[k];
    return h;
  }

  // The id of the monomial just written at the end of exps_, whose hash is
  // h.
  std::uint32_t intern_pending(std::uint64_t h) {
    const auto id = static_cast<std::uint32_t>(masks_.size());
    hashes_.push_back(h);
    if (const auto it = index_.find(id); it != index_.end()) {
      exps_.resize(exps_.size() - m_);
      hashes_.pop_back();
      return *it;
    }
    std::uint64_t mask = 0;
    const std::uint32_t* e = exps_of(id);
    for (std::size_t k = 0; k < m_; ++k) {
      if (e[k] != 0) mask |= std::uint64_t{1} << (k % 64);
    }
    masks_.push_back(mask);
    divisor_.push_back(0);
    checked_.push_back(0);
    index_.insert(id);
    return id;
  }
  std::uint32_t intern(const std::uint32_t* e) {
    exps_.insert(exps_.end(), e, e + m_);
    return intern_pending(hash_of(e));
  }
  // x^shift · x^(monomial mono), shift_hash being the hash of x^shift.
  std::uint32_t intern_product(const std::uint32_t* shift, std::uint64_t shift_hash, std::uint32_t mono) {
    const std::size_t at = exps_.size();
    exps_.resize(at + m_);
    const std::uint32_t* src = exps_of(mono);
    std::uint32_t* dst = exps_.data() + at;
    for (std::size_t k = 0; k < m_; ++k) dst[k] = shift[k] + src[k];
    return intern_pending(shift_hash + hashes_[mono]);
  }

  void sort_terms(ModPoly& p) const {
    std::sort(p.begin(), p.end(), [this](const ModTerm& a, const ModTerm& b) {
      return mod_revlex_greater(exps_of(a.mono), exps_of(b.mono), m_);
    });
  }

  void start() {
    work_.clear();
    heap_.clear();
  }

  // The polynomial under reduction gains c·x^shift·p without p's first
  // `skip` terms.
  void add_multiple(const ModPoly& p, std::size_t skip, const std::uint32_t* shift, std::uint32_t c) {
    const std::uint64_t shift_hash = hash_of(shift);
    for (std::size_t k = skip; k < p.size(); ++k) {
      const ModTerm& t = p[k];
      const std::uint32_t id = intern_product(shift, shift_hash, t.mono);
      const std::uint32_t v = mod_mul(c, t.coeff);
      auto [it, fresh] = work_.try_emplace(id, v);
      if (fresh) {
        heap_.push_back(id);
        std::push_heap(heap_.begin(), heap_.end(), HeapLess{this});
      } else {
        it->second = static_cast<std::uint32_t>((std::uint64_t{it->second} + v) % kModPrime);
        if (it->second == 0) work_.erase(it);
      }
    }
    steps_ += p.size() - skip;
  }

  // The remainder of the polynomial under reduction by the basis (every
  // term reduced; a reduced basis stays small); nothing once the work limit
  // is passed.
  std::optional<ModPoly> reduce() {
    std::vector<std::uint32_t> q(m_);
    ModPoly out;
    while (!heap_.empty()) {
      if (steps_ > work_limit_) return std::nullopt;
      std::pop_heap(heap_.begin(), heap_.end(), HeapLess{this});
      const std::uint32_t top = heap_.back();
      heap_.pop_back();
      const auto it = work_.find(top);
      if (it == work_.end()) continue;  // cancelled
      const std::uint32_t coeff = it->second;
      work_.erase(it);
      const std::size_t found = divisor_of(top);
      if (found == basis_.size()) {
        out.push_back({top, coeff});
        continue;
      }
      const std::uint32_t* t = exps_of(top);
      const std::uint32_t* l = exps_of(basis_[found].front().mono);
      for (std::size_t v = 0; v < m_; ++v) q[v] = t[v] - l[v];
      add_multiple(basis_[found], 1, q.data(), kModPrime - coeff);
    }
    return out;
  }

  // The first basis element whose leading monomial divides the monomial,
  // or basis_.size(); remembered per monomial, which recurs from one
  // reduction to the next.
  std::size_t divisor_of(std::uint32_t mono) {
    if (divisor_[mono] != 0) return divisor_[mono] - 1;
    const std::uint32_t* t = exps_of(mono);
    for (std::size_t g = checked_[mono]; g < basis_.size(); ++g) {
      const std::uint32_t lead = basis_[g].front().mono;
      if ((masks_[lead] & ~masks_[mono]) != 0) continue;
      const std::uint32_t* l = exps_of(lead);
      bool divides = true;
      for (std::size_t v = 0; v < m_ && divides; ++v) divides = l[v] <= t[v];
      if (divides) {
        divisor_[mono] = static_cast<std::uint32_t>(g + 1);
        return g;
      }
    }
    checked_[mono] = static_cast<std::uint32_t>(basis_.size());
    return basis_.size();
  }

  void append(ModPoly f) {
    const std::uint32_t inv = mod_inverse(f.front().coeff);
    for (ModTerm& t : f) t.coeff = mod_mul(t.coeff, inv);
    const std::uint32_t* l = exps_of(f.front().mono);
    ExpVector lm(l, l + m_);
    cover(lm);
    degrees_.push_back(gbmono::exponent_sum(lm));
    lms_.push_back(std::move(lm));
    basis_.push_back(std::move(f));
    update_pairs(lms_, degrees_, queue_, basis_.size() - 1);
  }

  // Marks the pairs of variables that a leading monomial in at most two
  // variables covers.
  void cover(const ExpVector& lm) {
    std::vector<std::size_t> support;
    for (std::size_t v = 0; v < m_ && support.size() < 3; ++v) {
      if (lm[v] != 0) support.push_back(v);
    }
    auto mark = [&](std::size_t a, std::size_t b) {
      if (a > b) std::swap(a, b);
      if (covered_[a * m_ + b] == 0) {
        covered_[a * m_ + b] = 1;
        --open_;
      }
    };
    if (support.empty()) {
      open_ = 0;
    } else if (support.size() == 1) {
      for (std::size_t v = 0; v < m_; ++v) {
        if (v != support[0]) mark(support[0], v);
      }
    } else if (support.size() == 2) {
      mark(support[0], support[1]);
    }
  }

  std::size_t m_;
  std::uint64_t work_limit_ = 0;
  std::vector<ModPoly> inputs_;
  std::size_t next_input_ = 0;
  std::optional<FinitenessCheck> verdict_;
  std::uint64_t steps_ = 0;             // term operations so far
  std::vector<std::uint64_t> weights_;  // of the linear hash, one per variable
  std::vector<std::uint32_t> exps_;     // monomial id k: exps_[k·m, (k+1)·m)
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint64_t> masks_;  // bit k mod 64: an exponent at a position ≡ k is positive
  // Per monomial: its divisor in the basis plus one, or 0 and the number of
  // basis elements that do not divide it.
  std::vector<std::uint32_t> divisor_;
  std::vector<std::uint32_t> checked_;
  absl::flat_hash_set<std::uint32_t, IdHash, IdEq> index_;
  absl::flat_hash_map<std::uint32_t, std::uint32_t> work_;  // the polynomial under reduction
  std::vector<std::uint32_t> heap_;                         // its monomials (and some cancelled ones)
  std::vector<std::uint8_t> covered_;                       // (a, b), a < b
  std::size_t open_;
  std::vector<ModPoly> basis_;
  std::vector<ExpVector> lms_;
  std::vector<std::uint32_t> degrees_;
  std::vector<CriticalPair> queue_;
};

namespace {

// The fewest variables that meet every support (each a sorted list of
// variables, the smaller supports first), by branching on the first support
// not met yet; `best` bounds the search.
std::size_t monomial_min_cover(const std::vector<std::vector<std::size_t>>& supports, std::vector<std::uint8_t>& chosen,
                               std::size_t size, std::size_t best) {
  const std::vector<std::size_t>* open = nullptr;
  for (const std::vector<std::size_t>& s : supports) {
    bool met = false;
    for (std::size_t v : s) met = met || chosen[v] != 0;
    if (!met) {
      open = &s;
      break;
    }
  }
  if (open == nullptr) return size;
  if (size + 1 >= best) return best;
  for (std::size_t v : *open) {
    chosen[v] = 1;
    best = std::min(best, monomial_min_cover(supports, chosen, size + 1, best));
    chosen[v] = 0;
  }
  return best;
}

}  // namespace

FinitenessTest::FinitenessTest(std::span<const GbPoly> polys, std::size_t n) : run_(std::make_unique<Run>(n + 1)) {
  std::vector<Run::ModPoly> inputs;
  inputs.reserve(polys.size());
  for (const GbPoly& f : polys) {
    if (f.n_vars != n) panic("FinitenessTest: polynomial over another variable count");
    if (gbpoly_total_degree(f) > kModMaxDegree) {
      out_of_range_ = true;
      return;
    }
    inputs.push_back(run_->homogenized(f));
  }
  run_->set_inputs(std::move(inputs));
}

FinitenessTest::~FinitenessTest() = default;

Result<FinitenessCheck, BudgetExceeded> FinitenessTest::run(std::uint64_t work_limit) {
  if (out_of_range_) return FinitenessCheck::Undecided;
  return run_->run(work_limit);
}

std::size_t monomial_ideal_dimension(std::span<const ExpVector> monomials, std::size_t n) {
  std::vector<std::vector<std::size_t>> supports;
  for (const ExpVector& e : monomials) {
    std::vector<std::size_t> s;
    for (std::size_t v = 0; v < n && v < e.size(); ++v) {
      if (e[v] != 0) s.push_back(v);
    }
    if (s.empty()) panic("monomial_ideal_dimension: the unit ideal has no dimension");
    supports.push_back(std::move(s));
  }
  std::sort(supports.begin(), supports.end(),
            [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
  supports.erase(std::unique(supports.begin(), supports.end()), supports.end());
  std::vector<std::uint8_t> chosen(n, 0);
  return n - monomial_min_cover(supports, chosen, 0, n + 1);
}

namespace {

// The exact grevlex basis without its zero elements; nothing for the unit
// ideal (no solution).
Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> homotopy_grevlex_basis(std::span<const GbPoly> polys) {
  Result<GroebnerBasis, BudgetExceeded> basis =
      groebner_buchberger_entry(std::vector<GbPoly>(polys.begin(), polys.end()), kGrevlex);
  if (!basis.ok()) return err(basis.error());
  std::vector<GbPoly> out;
  for (GbPoly& g : basis.value().polys) {
    std::optional<ExpVector> lm = gbpoly_leading_monomial(g, kGrevlex);
    if (!lm) continue;
    if (std::all_of(lm->begin(), lm->end(), [](std::uint32_t e) { return e == 0; })) {
      return std::optional<std::vector<GbPoly>>();
    }
    out.push_back(std::move(g));
  }
  return std::optional<std::vector<GbPoly>>(std::move(out));
}

}  // namespace

Result<std::optional<std::size_t>, BudgetExceeded> polynomial_system_dimension(std::span<const GbPoly> polys,
                                                                               std::size_t n) {
  Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> basis = homotopy_grevlex_basis(polys);
  if (!basis.ok()) return err(basis.error());
  if (!basis.value()) return std::optional<std::size_t>();
  std::vector<ExpVector> lms;
  for (const GbPoly& g : *basis.value()) lms.push_back(*gbpoly_leading_monomial(g, kGrevlex));
  return std::optional<std::size_t>(monomial_ideal_dimension(lms, n));
}

Result<std::optional<std::uint64_t>, BudgetExceeded> polynomial_system_root_count(std::span<const GbPoly> polys,
                                                                                  std::size_t n) {
  Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> basis = homotopy_grevlex_basis(polys);
  if (!basis.ok()) return err(basis.error());
  if (!basis.value()) return std::optional<std::uint64_t>(0);
  if (!is_zero_dimensional(*basis.value(), n)) return std::optional<std::uint64_t>();
  std::optional<std::vector<ExpVector>> standard = standard_monomials(*basis.value(), n);
  if (!standard) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(standard->size());
}

}  // namespace veltrane
