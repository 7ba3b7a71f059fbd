// Normal forms by a list of divisors over one monomial table.
#include "poly/groebner/normal_form.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <memory>

#include "base/panic.hpp"

namespace veltrane {

// Holds the monomial table and the divisors that reduce works on. Each distinct exponent vector
// gets one id, so equal monomials have equal ids and the working polynomial can be keyed by
// integers. make_divisor turns a GbPoly into integer terms over such ids, and reduce interns its
// input and each shifted tail term into the same table, which keeps growing over the object's
// life. Growth may move the exponent storage, so pointers and spans into it must not be used after
// another monomial is interned.
struct NormalForm::Impl {
  struct Divisor {
    bool zero = true;
    std::uint32_t lead = 0;
    // The divisor cleared of denominators and content: lead_coeff · x^lead
    // plus the tail terms, all integers.
    BigInt lead_coeff;
    // Parallel to tail_coeffs: entry t of both describes one term other than the leading one.
    std::vector<std::uint32_t> tail;
    std::vector<BigInt> tail_coeffs;
  };

  struct IdHash {
    // The hash and equality functors read exponents through this pointer, so an Impl must stay at
    // the address where it was built.
    const Impl* t;
    std::size_t operator()(std::uint32_t id) const {
      std::uint64_t h = 0x9E3779B97F4A7C15ull;
      for (std::uint32_t e : t->exps_of(id)) h = (h ^ e) * 0x100000001B3ull + (h >> 29);
      return static_cast<std::size_t>(h);
    }
  };
  struct IdEq {
    const Impl* t;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      const auto ea = t->exps_of(a);
      const auto eb = t->exps_of(b);
      return std::equal(ea.begin(), ea.end(), eb.begin());
    }
  };

  std::size_t n;
  MonomialOrder order;
  std::vector<std::uint32_t> exps;  // monomial id k: exps[k·n, (k+1)·n)
  std::vector<std::uint32_t> degrees;
  std::vector<std::uint64_t> masks;  // bit k mod 64: some exponent at a position ≡ k is positive
  std::uint32_t count = 0;
  absl::flat_hash_set<std::uint32_t, IdHash, IdEq> index;
  std::vector<Divisor> divisors;

  Impl(std::size_t n_vars, MonomialOrder o) : n(n_vars), order(o), index(0, IdHash{this}, IdEq{this}) {}

  std::span<const std::uint32_t> exps_of(std::uint32_t id) const {
    return std::span<const std::uint32_t>(exps.data() + static_cast<std::size_t>(id) * n, n);
  }

  // The id of the monomial just written at the end of `exps` (n entries).
  std::uint32_t intern_pending() {
    // The pending vector already sits where id count would live, so the set can hash and compare
    // it like any stored monomial. If an equal one exists, the copy is cut off again and the old
    // id returned; otherwise degree and mask are added before the id is handed out.
    const std::uint32_t id = count;
    if (const auto it = index.find(id); it != index.end()) {
      exps.resize(exps.size() - n);
      return *it;
    }
    std::uint32_t d = 0;
    std::uint64_t mask = 0;
    const auto e = exps_of(id);
    for (std::size_t k = 0; k < n; ++k) {
      d += e[k];
      if (e[k] != 0) mask |= std::uint64_t{1} << (k % 64);
    }
    degrees.push_back(d);
    masks.push_back(mask);
    ++count;
    index.insert(id);
    return id;
  }

  // The range must not point into exps itself, since the insert may reallocate that vector.
  std::uint32_t intern(std::span<const std::uint32_t> e) {
    exps.insert(exps.end(), e.begin(), e.end());
    return intern_pending();
  }

  // x^shift · x^e.
  std::uint32_t intern_product(std::span<const std::uint32_t> shift, std::uint32_t e) {
    const std::size_t at = exps.size();
    // The resize comes before the pointers are taken, as it may move the storage that src points
    // into.
    exps.resize(at + n);
    const std::uint32_t* src = exps.data() + static_cast<std::size_t>(e) * n;
    std::uint32_t* dst = exps.data() + at;
    for (std::size_t k = 0; k < n; ++k) dst[k] = shift[k] + src[k];
    return intern_pending();
  }

  // a < b under the run's order.
  bool less(std::uint32_t a, std::uint32_t b) const {
    if (order != kLex && degrees[a] != degrees[b]) return degrees[a] < degrees[b];
    const std::uint32_t* ea = exps.data() + static_cast<std::size_t>(a) * n;
    const std::uint32_t* eb = exps.data() + static_cast<std::size_t>(b) * n;
    // With degrees equal, grevlex looks at the last position that differs, and the larger exponent
    // there makes the smaller monomial: x·y (1,1) is below x^2 (2,0) because 1 > 0 in the second
    // place.
    if (order == kGrevlex) {
      for (std::size_t k = n; k-- > 0;) {
        if (ea[k] != eb[k]) return ea[k] > eb[k];
      }
      return false;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (ea[k] != eb[k]) return ea[k] < eb[k];
    }
    return false;
  }

  bool divides(std::uint32_t d, std::uint32_t m) const {
    // A bit set in d but not in m means d has a positive exponent where m has only zeros, so it
    // cannot divide. A passed test proves nothing, and the exponents are still compared.
    if ((masks[d] & ~masks[m]) != 0) return false;
    const std::uint32_t* ed = exps.data() + static_cast<std::size_t>(d) * n;
    const std::uint32_t* em = exps.data() + static_cast<std::size_t>(m) * n;
    for (std::size_t k = 0; k < n; ++k) {
      if (ed[k] > em[k]) return false;
    }
    return true;
  }

  Divisor make_divisor(const GbPoly& p) {
    Divisor d;
    if (p.n_vars != n) panic("NormalForm: divisor over another number of variables");
    const auto lead = gbpoly_leading_index(p, order);
    if (!lead) return d;
    d.zero = false;
    d.lead = intern(p.exponents(*lead));
    BigInt den(1);
    for (const BigRat& c : p.coeffs) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
    BigInt content(0);
    std::vector<BigInt> ints;
    ints.reserve(p.size());
    for (const BigRat& c : p.coeffs) {
      // For 2/3·x + 4/5 the common denominator is 15, giving integers 10 and 12. Their gcd 2 is
      // then divided out, leaving 5·x + 6. Scaling a divisor by a constant does not change the
      // remainder.
      ints.push_back(c.get_num() * (den / c.get_den()));
      mpz_gcd(content.get_mpz_t(), content.get_mpz_t(), ints.back().get_mpz_t());
    }
    for (std::size_t t = 0; t < p.size(); ++t) {
      mpz_divexact(ints[t].get_mpz_t(), ints[t].get_mpz_t(), content.get_mpz_t());
      if (t == *lead) {
        d.lead_coeff = std::move(ints[t]);
        continue;
      }
      d.tail.push_back(intern(p.exponents(t)));
      d.tail_coeffs.push_back(std::move(ints[t]));
    }
    return d;
  }
};

namespace {

using WorkTerms = absl::flat_hash_map<std::uint32_t, BigInt>;
using RestTerms = std::vector<std::pair<std::uint32_t, BigInt>>;

// Divides out the gcd of all coefficients in work and rest, and scale with them, so the values
// they stand for are unchanged. The scan stops as soon as the gcd falls to 1; a gcd of 0 means
// both are empty.
void remove_content(WorkTerms& work, RestTerms& rest, BigRat& scale) {
  BigInt content(0);
  for (const auto& entry : work) {
    mpz_gcd(content.get_mpz_t(), content.get_mpz_t(), entry.second.get_mpz_t());
    if (content == 1) return;
  }
  for (const auto& entry : rest) {
    mpz_gcd(content.get_mpz_t(), content.get_mpz_t(), entry.second.get_mpz_t());
    if (content == 1) return;
  }
  if (content <= 1) return;
  for (auto& entry : work) mpz_divexact(entry.second.get_mpz_t(), entry.second.get_mpz_t(), content.get_mpz_t());
  for (auto& entry : rest) mpz_divexact(entry.second.get_mpz_t(), entry.second.get_mpz_t(), content.get_mpz_t());
  scale /= content;
}

}  // namespace

NormalForm::NormalForm(std::size_t n_vars, MonomialOrder order) : impl_(new Impl(n_vars, order)) {}
NormalForm::~NormalForm() { delete impl_; }

std::size_t NormalForm::add_divisor(const GbPoly& p) {
  impl_->divisors.push_back(impl_->make_divisor(p));
  return impl_->divisors.size() - 1;
}

// An index outside the existing slots throws from at(). The old divisor's monomials stay in the
// table.
void NormalForm::set_divisor(std::size_t k, const GbPoly& p) { impl_->divisors.at(k) = impl_->make_divisor(p); }

std::size_t NormalForm::size() const { return impl_->divisors.size(); }

Result<GbPoly, BudgetExceeded> NormalForm::reduce(const GbPoly& p, std::span<const std::size_t> slots, bool poll) {
  Impl& s = *impl_;
  if (p.n_vars != s.n) {
    // Divisibility needs equal lengths: nothing divides, p is its own remainder.
    return p;
  }
  // Fraction-free: the true remainder is (rest) / scale, the working
  // polynomial (work) / scale. A step by a divisor with leading coefficient
  // L at a term c multiplies both by L / gcd(c, L) and subtracts
  // (c / gcd) · x^shift · divisor, which cancels the term exactly.
  BigRat scale(1);
  // The lcm of the denominators makes every starting coefficient an integer: 1/2 and 1/3 give
  // scale 6 and coefficients 3 and 2.
  for (const BigRat& c : p.coeffs) {
    mpz_lcm(scale.get_num_mpz_t(), scale.get_num_mpz_t(), c.get_den_mpz_t());
  }
  WorkTerms work;
  std::vector<std::uint32_t> heap;
  auto heap_less = [&s](std::uint32_t a, std::uint32_t b) { return s.less(a, b); };
  work.reserve(p.size() * 2);
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t id = s.intern(p.exponents(t));
    work.emplace(id, p.coeff(t).get_num() * (scale.get_num() / p.coeff(t).get_den()));
    heap.push_back(id);
  }
  std::make_heap(heap.begin(), heap.end(), heap_less);
  RestTerms rest;
  std::vector<std::uint32_t> shift(s.n);
  const std::size_t k = slots.size();
  std::size_t start = 0;
  std::uint64_t steps = 0;
  std::uint64_t scaled = 0;
  BigInt g;
  BigInt a;
  BigInt b;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), heap_less);
    const std::uint32_t m = heap.back();
    heap.pop_back();
    const auto it = work.find(m);
    if (it == work.end()) continue;  // cancelled, or a copy already taken
    // The term leaves work before any scaling, so c keeps its unscaled value for the quotient
    // below.
    BigInt c = std::move(it->second);
    work.erase(it);
    const std::uint32_t dm = s.degrees[m];
    const Impl::Divisor* hit = nullptr;
    std::size_t hit_at = 0;
    for (std::size_t step = 0; step < k; ++step) {
      const std::size_t at = start + step < k ? start + step : start + step - k;
      const Impl::Divisor& d = s.divisors[slots[at]];
      if (d.zero) continue;
      // Under a degree order a divisor whose leading monomial has a higher degree cannot divide,
      // so this is only a cheaper rejection.
      if (s.order != kLex && s.degrees[d.lead] > dm) continue;
      if (s.divides(d.lead, m)) {
        hit = &d;
        hit_at = at;
        break;
      }
    }
    if (hit == nullptr) {
      rest.emplace_back(m, std::move(c));
      continue;
    }
    start = hit_at;
    mpz_gcd(g.get_mpz_t(), c.get_mpz_t(), hit->lead_coeff.get_mpz_t());
    mpz_divexact(a.get_mpz_t(), hit->lead_coeff.get_mpz_t(), g.get_mpz_t());
    mpz_divexact(b.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
    // Keeps the multiplier, and with it scale, positive. For c = 6 and L = −4 the gcd 2 gives a =
    // −2, b = 3, flipped to 2 and −3; then 2·6 − (−3)·(−4) = 0.
    if (a < 0) {
      a = -a;
      b = -b;
    }
    // Terms already in rest are scaled as well, because they share the one scale with work.
    if (a != 1) {
      for (auto& entry : work) entry.second *= a;
      for (auto& entry : rest) entry.second *= a;
      scale *= a;
    }
    const auto em = s.exps_of(m);
    const auto eg = s.exps_of(hit->lead);
    // The shift is copied into its own vector here, since intern_product below may move the
    // storage behind em and eg.
    for (std::size_t v = 0; v < s.n; ++v) shift[v] = em[v] - eg[v];
    for (std::size_t t = 0; t < hit->tail.size(); ++t) {
      const std::uint32_t id = s.intern_product(shift, hit->tail[t]);
      auto [slot, fresh] = work.try_emplace(id);
      mpz_submul(slot->second.get_mpz_t(), b.get_mpz_t(), hit->tail_coeffs[t].get_mpz_t());
      // Only a monomial new to work is pushed. One that cancelled and came back can thus be in the
      // heap twice, which the lookup after the pop allows for.
      if (fresh) {
        heap.push_back(id);
        std::push_heap(heap.begin(), heap.end(), heap_less);
      } else if (sgn(slot->second) == 0) {
        work.erase(slot);
      }
    }
    // Every eighth scaling step, the common content of the working terms
    // and the remainder is divided out (a constant factor of both, which
    // the scale absorbs), so the coefficients stay small.
    if (a != 1 && (++scaled & 7u) == 0) remove_content(work, rest, scale);
    // Counts division steps only, as terms moved to rest skip this point. A stop drops the partial
    // result.
    if (poll && (++steps & 4095u) == 0) {
      if (auto stop = poll_budget()) return err(*stop);
    }
  }
  // Terms were collected in descending run order but are output in ascending lex order, whatever
  // the run's order.
  std::sort(rest.begin(), rest.end(), [&s](const auto& x, const auto& y) {
    const auto ex = s.exps_of(x.first);
    const auto ey = s.exps_of(y.first);
    return std::lexicographical_compare(ex.begin(), ex.end(), ey.begin(), ey.end());
  });
  GbPoly out(s.n);
  out.exps.reserve(rest.size() * s.n);
  out.coeffs.reserve(rest.size());
  for (auto& [id, c] : rest) {
    // Dividing by scale turns the shared integers back into the true rational coefficients.
    out.push_term(s.exps_of(id), BigRat(c) / scale);
  }
  return out;
}

}  // namespace veltrane
