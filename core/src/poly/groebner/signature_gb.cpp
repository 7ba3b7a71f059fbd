// The signature-based Gröbner basis (`f5`).
//
// Every element carries a signature: the leading term (monomial, generator
// index) of a module representation sum a_i e_i that gives it. Signatures
// are ordered position over term: the larger generator index is greater,
// and within one index the monomials compare under the run's own order, so
// the module order is compatible with the ring order.
//
// S-pairs are taken in increasing signature. The S-polynomial of a pair is
// reduced only by multiples t·g whose signature t·sig(g) is smaller than the
// pair's, so a result's signature is the pair's. Three rules discard pairs
// without reducing them:
//   - syzygy criterion: the signature is divisible by the signature of a
//     known syzygy, either one found as a reduction to zero or a Koszul
//     syzygy (for an element g of an earlier generator index, lm(g)·e_i is
//     the signature of g·e_i - f_i·(representation of g); for two elements
//     of one index the larger of lm(a)·sig(b) and lm(b)·sig(a));
//   - rewrite criterion: an element added later than the pair's generator
//     has a signature dividing the pair's signature;
//   - one pair per signature: of several pairs with one signature only the
//     first is reduced.
// What is left is a signature Gröbner basis, hence a Gröbner basis; the
// final step makes it minimal, reduces every tail and makes it monic, which
// gives the reduced basis (the same set as Buchberger's).
//
// Polynomials are kept with integer coefficients (primitive, positive
// leading coefficient) and reduced fraction-free; monomials are packed as
// (total degree, exponents) rows so that comparisons and divisibility tests
// are short loops. Rationals appear only at the input and the output.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

using Exp = std::uint32_t;

// A monomial row: w = n + 1 words, word 0 the total degree.
struct Ring {
  std::size_t n = 0;
  std::size_t w = 1;
  MonomialOrder order = kLex;

  // <0, 0, >0 as a is less than, equal to or greater than b.
  int cmp(const Exp* a, const Exp* b) const {
    if (order != kLex && a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (order == kGrevlex) {
      for (std::size_t k = n; k >= 1; --k) {
        if (a[k] != b[k]) return a[k] > b[k] ? -1 : 1;
      }
      return 0;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    }
    return 0;
  }
  bool divides(const Exp* a, const Exp* b) const {
    if (a[0] > b[0]) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (a[k] > b[k]) return false;
    }
    return true;
  }
  void mul(const Exp* a, const Exp* b, Exp* out) const {
    for (std::size_t k = 0; k < w; ++k) out[k] = a[k] + b[k];
  }
  // out = b / a (a divides b).
  void quo(const Exp* b, const Exp* a, Exp* out) const {
    for (std::size_t k = 0; k < w; ++k) out[k] = b[k] - a[k];
  }
  void lcm(const Exp* a, const Exp* b, Exp* out) const {
    Exp d = 0;
    for (std::size_t k = 1; k <= n; ++k) {
      out[k] = std::max(a[k], b[k]);
      d += out[k];
    }
    out[0] = d;
  }
  bool equal(const Exp* a, const Exp* b) const { return std::memcmp(a, b, w * sizeof(Exp)) == 0; }
};

// One bit per variable (variables past 63 share the last bit): the bits of a
// divisor's monomial are a subset of those of any multiple.
std::uint64_t mask_of(const Ring& R, const Exp* m) {
  std::uint64_t s = 0;
  for (std::size_t k = 1; k <= R.n; ++k) {
    if (m[k] != 0) s |= std::uint64_t{1} << std::min<std::size_t>(k - 1, 63);
  }
  return s;
}

// Terms in decreasing order under the run's order.
struct Poly {
  std::vector<Exp> mons;
  std::vector<mpz_class> coeffs;
  std::size_t size() const { return coeffs.size(); }
  bool empty() const { return coeffs.empty(); }
  const Exp* mon(const Ring& R, std::size_t i) const { return mons.data() + i * R.w; }
};

// Divides by the content and makes the leading coefficient positive.
void make_primitive(Poly& p) {
  if (p.empty()) return;
  mpz_class g = 0;
  for (const auto& c : p.coeffs) {
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) break;
  }
  if (sgn(p.coeffs[0]) < 0) g = -g;
  if (g != 1) {
    for (auto& c : p.coeffs) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  }
}

// out = a·p[from..] + b·t·q[1..], where p[from] and t·q[0] cancel and are left
// out; p[0..from) is copied scaled by a. a == 1 skips the scaling. The
// coefficients already in `out` are overwritten in place, so their limbs are
// reused instead of allocated again.
void combine(const Ring& R, const Poly& p, std::size_t from, const mpz_class& a, const Poly& q, const Exp* t,
             const mpz_class& b, Poly& out, std::vector<Exp>& tmp) {
  out.mons.clear();
  out.mons.reserve((p.size() + q.size()) * R.w);
  std::size_t count = 0;
  const bool scale = a != 1;
  // The next coefficient slot; it becomes a term when `keep` runs.
  auto slot = [&]() -> mpz_ptr {
    if (count == out.coeffs.size()) out.coeffs.emplace_back();
    return out.coeffs[count].get_mpz_t();
  };
  auto keep = [&](const Exp* m) {
    out.mons.insert(out.mons.end(), m, m + R.w);
    ++count;
  };
  auto take_p = [&](std::size_t i) {
    if (scale) {
      mpz_mul(slot(), a.get_mpz_t(), p.coeffs[i].get_mpz_t());
    } else {
      mpz_set(slot(), p.coeffs[i].get_mpz_t());
    }
    keep(p.mon(R, i));
  };
  for (std::size_t i = 0; i < from; ++i) take_p(i);
  tmp.resize(R.w);
  std::size_t i = from + 1, j = 1;
  const std::size_t np = p.size(), nq = q.size();
  if (j < nq) R.mul(q.mon(R, j), t, tmp.data());
  while (i < np || j < nq) {
    int c;
    if (i >= np) {
      c = -1;
    } else if (j >= nq) {
      c = 1;
    } else {
      c = R.cmp(p.mon(R, i), tmp.data());
    }
    if (c > 0) {
      take_p(i);
      ++i;
    } else if (c < 0) {
      mpz_mul(slot(), b.get_mpz_t(), q.coeffs[j].get_mpz_t());
      keep(tmp.data());
      if (++j < nq) R.mul(q.mon(R, j), t, tmp.data());
    } else {
      mpz_ptr s = slot();
      mpz_mul(s, b.get_mpz_t(), q.coeffs[j].get_mpz_t());
      if (scale) {
        mpz_addmul(s, a.get_mpz_t(), p.coeffs[i].get_mpz_t());
      } else {
        mpz_add(s, s, p.coeffs[i].get_mpz_t());
      }
      if (mpz_sgn(s) != 0) keep(tmp.data());
      ++i;
      if (++j < nq) R.mul(q.mon(R, j), t, tmp.data());
    }
  }
  out.coeffs.resize(count);
}

struct Signature {
  std::vector<Exp> mon;  // w words
  std::size_t index = 0;
};

struct Element {
  Signature sig;
  Poly poly;
  std::uint64_t lm_mask = 0;
  const Exp* lm() const { return poly.mons.data(); }
};

struct Pair {
  Signature sig;
  std::size_t gen = 0;    // the element whose multiple carries the signature
  std::size_t other = 0;  // the element it is paired with; gen itself for a generator
  std::vector<Exp> mult;  // sig = mult · sig(gen)
};

class SignatureRun {
 public:
  SignatureRun(std::size_t n, MonomialOrder order) {
    R_.n = n;
    R_.w = n + 1;
    R_.order = order;
  }

  // <0, 0, >0: a below, equal to or above b.
  int sig_cmp(const Exp* am, std::size_t ai, const Exp* bm, std::size_t bi) const {
    if (schreyer_) {
      R_.mul(am, glm_.data() + ai * R_.w, img_a_.data());
      R_.mul(bm, glm_.data() + bi * R_.w, img_b_.data());
      if (int c = R_.cmp(img_a_.data(), img_b_.data()); c != 0) return c;
      if (ai != bi) return ai < bi ? -1 : 1;
      return 0;
    }
    if (ai != bi) return ai < bi ? -1 : 1;
    return R_.cmp(am, bm);
  }

  Result<std::vector<Poly>, BudgetExceeded> run(std::vector<Poly> inputs) {
    // Grevlex runs position over term: each generator joins a basis of the
    // earlier ones, and their leading monomials give the Koszul syzygies.
    // Lex and grlex run the Schreyer order (t·e_i by t·lm(f_i), then the
    // index): position over term there first computes the bases of the
    // partial ideals, which in these orders can be far larger than the
    // final one.
    schreyer_ = R_.order != kGrevlex;
    img_a_.resize(R_.w);
    img_b_.resize(R_.w);
    glm_.assign(inputs.size() * R_.w, 0);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (!inputs[i].empty()) std::copy_n(inputs[i].mons.data(), R_.w, glm_.data() + i * R_.w);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      Pair p;
      p.sig.mon.assign(R_.w, 0);
      p.sig.index = i;
      p.gen = p.other = i;
      generators_.push_back(std::move(inputs[i]));
      push_pair(std::move(p));
    }
    std::optional<Signature> last;
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end(), heap_less_);
      Pair pair = std::move(queue_.back());
      queue_.pop_back();
      if (auto stop = check_budget()) return err(*stop);
      if (last && last->index == pair.sig.index && R_.equal(last->mon.data(), pair.sig.mon.data())) continue;
      const bool generator = pair.gen == pair.other && pair.mult.empty();
      if (!generator && (syzygy_divides(pair.sig) || rewritable(pair))) continue;
      last = pair.sig;
      Poly h = generator ? std::move(generators_[pair.sig.index]) : s_polynomial(pair);
      if (!h.empty()) {
        make_primitive(h);
        reduce(h, &pair.sig);
      }
      if (h.empty()) {
        add_syzygy(pair.sig);
        continue;
      }
      if (singular_top_reducible(h, pair.sig)) continue;
      add_element(std::move(pair.sig), std::move(h));
    }
    return finish();
  }

 private:
  struct HeapLess {
    const SignatureRun* run;
    // The heap yields the greatest; the smallest signature must come first.
    bool operator()(const Pair& a, const Pair& b) const {
      int c = run->sig_cmp(a.sig.mon.data(), a.sig.index, b.sig.mon.data(), b.sig.index);
      if (c != 0) return c > 0;
      if (a.gen != b.gen) return a.gen > b.gen;
      return a.other > b.other;
    }
  };

  void push_pair(Pair&& p) {
    queue_.push_back(std::move(p));
    std::push_heap(queue_.begin(), queue_.end(), heap_less_);
  }

  // Keeps the syzygy signatures minimal: a new one divisible by a known one
  // adds nothing, and known ones it divides are dropped.
  void add_syzygy(Signature z) {
    for (const auto& y : syzygies_) {
      if (y.index == z.index && R_.divides(y.mon.data(), z.mon.data())) return;
    }
    std::erase_if(syzygies_,
                  [&](const Signature& y) { return y.index == z.index && R_.divides(z.mon.data(), y.mon.data()); });
    syzygies_.push_back(std::move(z));
  }

  bool syzygy_divides(const Signature& s) const {
    const Exp* m = s.mon.data();
    for (const auto& z : syzygies_) {
      if (z.index == s.index && R_.divides(z.mon.data(), m)) return true;
    }
    if (schreyer_) return false;
    // Koszul syzygies against elements of earlier generators.
    const std::uint64_t mm = mask_of(R_, m);
    for (const auto& e : elements_) {
      if (e.sig.index < s.index && (e.lm_mask & ~mm) == 0 && R_.divides(e.lm(), m)) return true;
    }
    return false;
  }

  bool rewritable(const Pair& p) const {
    for (std::size_t r = p.gen + 1; r < elements_.size(); ++r) {
      const auto& e = elements_[r];
      if (e.sig.index == p.sig.index && R_.divides(e.sig.mon.data(), p.sig.mon.data())) return true;
    }
    return false;
  }

  Poly s_polynomial(const Pair& p) {
    const Poly& a = elements_[p.gen].poly;
    const Poly& b = elements_[p.other].poly;
    std::vector<Exp> v(R_.w), L(R_.w);
    R_.lcm(a.mon(R_, 0), b.mon(R_, 0), L.data());
    R_.quo(L.data(), b.mon(R_, 0), v.data());
    mpz_class g = gcd(a.coeffs[0], b.coeffs[0]);
    mpz_class ca = b.coeffs[0] / g;     // multiplies a
    mpz_class cb = -(a.coeffs[0] / g);  // multiplies b
    // mult·a first, then combine with -cb·v·b.
    Poly ua;
    ua.mons.resize(a.mons.size());
    for (std::size_t i = 0; i < a.size(); ++i) R_.mul(a.mon(R_, i), p.mult.data(), ua.mons.data() + i * R_.w);
    ua.coeffs = a.coeffs;
    Poly out;
    combine(R_, ua, 0, ca, b, v.data(), cb, out, tmp_);
    return out;
  }

  // The first element whose multiple t·g has leading monomial m and, when a
  // signature bound is given, a signature below it; t is left in tmp_t_.
  const Element* find_reducer(const Exp* m, const Signature* bound) {
    const std::uint64_t mm = mask_of(R_, m);
    tmp_t_.resize(R_.w);
    tmp_s_.resize(R_.w);
    for (const auto& e : elements_) {
      if ((e.lm_mask & ~mm) != 0 || !R_.divides(e.lm(), m)) continue;
      R_.quo(m, e.lm(), tmp_t_.data());
      if (bound != nullptr) {
        if (!schreyer_ && e.sig.index < bound->index) return &e;
        R_.mul(tmp_t_.data(), e.sig.mon.data(), tmp_s_.data());
        if (sig_cmp(tmp_s_.data(), e.sig.index, bound->mon.data(), bound->index) >= 0) continue;
      }
      return &e;
    }
    return nullptr;
  }

  // Reduces the terms of h from position `from` on by the elements
  // (signature-safe when bound is given), keeping h primitive.
  void reduce(Poly& h, const Signature* bound, std::size_t from = 0) {
    std::size_t pos = from;
    Poly next;
    while (pos < h.size()) {
      const Element* g = find_reducer(h.mon(R_, pos), bound);
      if (g == nullptr) {
        ++pos;
        continue;
      }
      const mpz_class& lg = g->poly.coeffs[0];
      // d, a and b live in the run, so their limbs are reused step to step.
      mpz_class& d = red_d_;
      mpz_class& a = red_a_;
      mpz_class& b = red_b_;
      mpz_gcd(d.get_mpz_t(), lg.get_mpz_t(), h.coeffs[pos].get_mpz_t());
      mpz_divexact(a.get_mpz_t(), lg.get_mpz_t(), d.get_mpz_t());
      mpz_divexact(b.get_mpz_t(), h.coeffs[pos].get_mpz_t(), d.get_mpz_t());
      mpz_neg(b.get_mpz_t(), b.get_mpz_t());
      combine(R_, h, pos, a, g->poly, tmp_t_.data(), b, next, tmp_);
      std::swap(h, next);
      // Scaling by a keeps growing the coefficients: take the content out.
      if (a != 1) make_primitive(h);
    }
    make_primitive(h);
  }

  bool singular_top_reducible(const Poly& h, const Signature& s) {
    const Exp* m = h.mon(R_, 0);
    const std::uint64_t mm = mask_of(R_, m);
    tmp_t_.resize(R_.w);
    tmp_s_.resize(R_.w);
    for (const auto& e : elements_) {
      if (e.sig.index != s.index || (e.lm_mask & ~mm) != 0 || !R_.divides(e.lm(), m)) continue;
      R_.quo(m, e.lm(), tmp_t_.data());
      R_.mul(tmp_t_.data(), e.sig.mon.data(), tmp_s_.data());
      if (R_.equal(tmp_s_.data(), s.mon.data())) return true;
    }
    return false;
  }

  void add_element(Signature&& sig, Poly&& h) {
    const std::size_t k = elements_.size();
    Element e;
    e.sig = std::move(sig);
    e.poly = std::move(h);
    e.lm_mask = mask_of(R_, e.lm());
    elements_.push_back(std::move(e));
    const Element& nk = elements_[k];
    std::vector<Exp> L(R_.w), u(R_.w), v(R_.w), su(R_.w), sv(R_.w), zb(R_.w);
    for (std::size_t l = 0; l < k; ++l) {
      const Element& el = elements_[l];
      R_.lcm(nk.lm(), el.lm(), L.data());
      R_.quo(L.data(), nk.lm(), u.data());
      R_.quo(L.data(), el.lm(), v.data());
      R_.mul(u.data(), nk.sig.mon.data(), su.data());
      R_.mul(v.data(), el.sig.mon.data(), sv.data());
      const int c = sig_cmp(su.data(), nk.sig.index, sv.data(), el.sig.index);
      if (schreyer_ || nk.sig.index == el.sig.index) {
        // Koszul syzygy of the two: lm(l)·sig(k) against lm(k)·sig(l).
        Signature z;
        z.index = nk.sig.index;
        z.mon.resize(R_.w);
        R_.mul(el.lm(), nk.sig.mon.data(), z.mon.data());
        R_.mul(nk.lm(), el.sig.mon.data(), zb.data());
        const int zc = sig_cmp(z.mon.data(), nk.sig.index, zb.data(), el.sig.index);
        if (zc != 0) {
          if (zc < 0) {
            z.mon = zb;
            z.index = el.sig.index;
          }
          add_syzygy(std::move(z));
        }
      }
      if (c == 0) continue;
      Pair p;
      if (c > 0) {
        p.sig.mon = su;
        p.sig.index = nk.sig.index;
        p.gen = k;
        p.other = l;
        p.mult = u;
      } else {
        p.sig.mon = sv;
        p.sig.index = el.sig.index;
        p.gen = l;
        p.other = k;
        p.mult = v;
      }
      if (syzygy_divides(p.sig)) continue;
      push_pair(std::move(p));
    }
  }

  // Minimal basis, tails reduced by the other survivors.
  std::vector<Poly> finish() {
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      bool redundant = false;
      for (std::size_t j = 0; j < elements_.size() && !redundant; ++j) {
        if (j == i || !R_.divides(elements_[j].lm(), elements_[i].lm())) continue;
        // Of equal leading monomials the first stays.
        redundant = !R_.equal(elements_[j].lm(), elements_[i].lm()) || j < i;
      }
      if (!redundant) keep.push_back(i);
    }
    // Tails are reduced in ascending order of leading monomials: a tail term
    // is smaller than its leading monomial, so only elements already reduced
    // can divide it.
    std::vector<std::size_t> by_lm = keep;
    std::sort(by_lm.begin(), by_lm.end(),
              [&](std::size_t a, std::size_t b) { return R_.cmp(elements_[a].lm(), elements_[b].lm()) < 0; });
    std::vector<Element> all = std::move(elements_);
    elements_.clear();
    std::vector<std::size_t> slot(all.size());
    for (std::size_t i : by_lm) {
      reduce(all[i].poly, nullptr, 1);  // the leading monomial is divisible by no survivor
      slot[i] = elements_.size();
      elements_.push_back(std::move(all[i]));
    }
    // Listed by the generator each element descends from, then in the order
    // found.
    std::stable_sort(keep.begin(), keep.end(), [&](std::size_t a, std::size_t b) {
      return elements_[slot[a]].sig.index < elements_[slot[b]].sig.index;
    });
    std::vector<Poly> out;
    for (std::size_t i : keep) out.push_back(std::move(elements_[slot[i]].poly));
    return out;
  }

  bool schreyer_ = false;
  std::vector<Exp> glm_;  // the leading monomial of each generator
  mutable std::vector<Exp> img_a_, img_b_;
  Ring R_;
  std::vector<Poly> generators_;
  std::vector<Element> elements_;
  std::vector<Signature> syzygies_;
  std::vector<Pair> queue_;
  HeapLess heap_less_{this};
  std::vector<Exp> tmp_, tmp_t_, tmp_s_;
  mpz_class red_d_, red_a_, red_b_;
};

// --- the boundary: GbPoly in, GbPoly out ----------------------------------

Poly poly_from_gbpoly(const Ring& R, const GbPoly& p) {
  // Clear denominators: multiply by the lcm of the denominators.
  mpz_class den = 1;
  for (const auto& c : p.coeffs) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
  std::vector<std::size_t> order(p.size());
  std::vector<Exp> rows(p.size() * R.w, 0);
  for (std::size_t k = 0; k < p.size(); ++k) {
    order[k] = k;
    const auto e = p.exponents(k);
    Exp* m = rows.data() + k * R.w;
    Exp d = 0;
    for (std::size_t i = 0; i < R.n && i < e.size(); ++i) {
      m[i + 1] = e[i];
      d += e[i];
    }
    m[0] = d;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return R.cmp(rows.data() + a * R.w, rows.data() + b * R.w) > 0; });
  Poly out;
  out.mons.reserve(rows.size());
  out.coeffs.reserve(p.size());
  for (std::size_t k : order) {
    out.mons.insert(out.mons.end(), rows.begin() + static_cast<std::ptrdiff_t>(k * R.w),
                    rows.begin() + static_cast<std::ptrdiff_t>((k + 1) * R.w));
    out.coeffs.push_back(den / p.coeffs[k].get_den() * p.coeffs[k].get_num());
  }
  make_primitive(out);
  return out;
}

// The monic polynomial of p.
GbPoly poly_to_gbpoly(const Ring& R, const Poly& p) {
  std::vector<std::size_t> order(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Exp* x = p.mon(R, a);
    const Exp* y = p.mon(R, b);
    return std::lexicographical_compare(x + 1, x + R.w, y + 1, y + R.w);
  });
  GbPoly out(R.n);
  const mpz_class& lc = p.coeffs[0];
  for (std::size_t k : order) {
    const Exp* m = p.mon(R, k);
    BigRat c(p.coeffs[k], lc);
    c.canonicalize();
    out.push_term(std::span<const std::uint32_t>(m + 1, R.n), std::move(c));
  }
  return out;
}

}  // namespace

Result<std::vector<GbPoly>, BudgetExceeded> f5(std::vector<GbPoly> polys, MonomialOrder order) {
  std::vector<GbPoly> out;
  if (polys.empty()) return out;
  Ring R;
  R.n = polys.front().n_vars;
  R.w = R.n + 1;
  R.order = order;
  std::vector<Poly> inputs;
  for (const auto& p : polys) {
    // A zero input keeps its generator index: it is an empty generator,
    // whose reduction to zero is recorded as a syzygy.
    inputs.push_back(poly_from_gbpoly(R, p));
  }
  SignatureRun run(R.n, order);
  auto basis = run.run(std::move(inputs));
  if (!basis) return err(basis.error());
  for (const auto& p : *basis) out.push_back(poly_to_gbpoly(R, p));
  return out;
}

}  // namespace veltrane
