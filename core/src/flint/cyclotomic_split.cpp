// Factorisation over ℤ of the binomials a·xⁿ ± b whose coefficients are n-th
// powers once their content is taken out (a = αⁿ, b = βⁿ), by their
// cyclotomic factors instead of a general factorisation:
//
//   αⁿxⁿ − βⁿ = ∏_{m | n} Φ̃_m,   αⁿxⁿ + βⁿ = ∏_{m | 2n, m ∤ n} Φ̃_m,
//   Φ̃_m = β^φ(m)·Φ_m(αx/β),
//
// each Φ̃_m primitive (gcd(α, β) = 1), irreducible and with the positive
// leading coefficient α^φ(m). FLINT builds Φ_m (fmpz_poly_cyclotomic).
//
// The factors come out in the order FLINT's fmpz_poly_factor gives them.
// That factoriser deflates the binomial to a·x ± b, inflates it back and
// factors the primitive binomial f = A·xⁿ + C by Zassenhaus's method: of the
// first three primes p that divide none of n, A and C it keeps the one with
// the fewest factors of f mod p (the later one on a tie), and it recombines
// those modular factors by subsets of rising size when there are at most 8
// of them, by van Hoeij's lattice reduction otherwise. Everything that fixes
// the order is known here without the expensive steps:
//
// - The modular factors of Φ̃_m have degree ord_m(p), so their number, and
//   the prime FLINT keeps, follow from multiplicative orders.
// - FLINT lists the modular factors by their degree (its distinct-degree
//   split), each degree's product split by nmod_poly_factor_equal_deg. When
//   a degree holds the factors of one Φ̃_m only, their inner order does not
//   matter; otherwise that product is split here by the same call, which is
//   deterministic for a given polynomial and degree, so it gives FLINT's
//   order.
// - Subset recombination finds each factor when it first meets the set of
//   its own modular factors; the search is replayed on the labels of the
//   modular factors instead of on lifted polynomials.
// - Van Hoeij's method first tries the unreduced lattice: when every Φ̃_m
//   stays irreducible mod p and the starting precision holds every
//   coefficient, each modular factor is a factor, and FLINT orders them by
//   degree, equal degrees in the order of the hash of their lattice column.
//
// When the lattice has to be reduced, FLINT still returns the factors by
// degree, but orders equal degrees by the rows the reduction ends with; that
// cannot be known without running the reduction, which is where almost all
// of FLINT's time goes for xⁿ − 1. There equal degrees are given by their
// order m, lowest first.
//
// Anything else (a binomial of degree below 4, coefficients that are not
// n-th powers, a replay that does not end as FLINT's search must) is left to
// FLINT: the caller gets nothing.
#include "flint/cyclotomic_split.hpp"

#include <flint/fmpz_poly_factor.h>
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "flint/binomial_irreducibility.hpp"
#include "flint/flint_nmod.hpp"

namespace veltrane {
namespace {

// FLINT's fmpz_poly_factor recombines by subsets up to this many modular
// factors and by van Hoeij's method beyond.
constexpr slong kSubsetCutoff = 8;

struct CyclotomicFactor {
  ulong m = 0;
  ulong phi = 0;
  ulong local_degree = 0;  // the degree of its factors mod p: ord_m(p)
  FlintPoly poly;          // Φ̃_m
};

// The divisors of n, ascending.
std::vector<ulong> divisors(ulong n) {
  n_factor_t fac;
  n_factor_init(&fac);
  n_factor(&fac, n, 1);
  std::vector<ulong> out{1};
  for (int i = 0; i < fac.num; ++i) {
    const std::size_t size = out.size();
    ulong power = 1;
    for (int e = 0; e < fac.exp[i]; ++e) {
      power *= fac.p[i];
      for (std::size_t j = 0; j < size; ++j) out.push_back(out[j] * power);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The multiplicative order of p modulo m (gcd(p, m) = 1); 1 for m ≤ 2.
ulong multiplicative_order(ulong p, ulong m) {
  if (m <= 2) return 1;
  ulong order = n_euler_phi(m);
  n_factor_t fac;
  n_factor_init(&fac);
  n_factor(&fac, order, 1);
  const ulong base = p % m;
  for (int i = 0; i < fac.num; ++i) {
    while (order % fac.p[i] == 0 && n_powmod2(base, order / fac.p[i], m) == 1) order /= fac.p[i];
  }
  return order;
}

// The degree of the factors of Φ_m mod p. For p = 2 (n odd, the + case)
// Φ_m with m = 2m' is Φ_m'(−x), which is Φ_m' mod 2.
ulong local_degree(ulong p, ulong m) {
  if (p == 2 && m % 2 == 0) m /= 2;
  return multiplicative_order(p, m);
}

// β^φ·Φ_m(αx/β): the coefficient of xⁱ of Φ_m times αⁱ·β^(φ−i).
FlintPoly homogenised_cyclotomic(ulong m, const Fmpz& alpha, const Fmpz& beta) {
  FlintPoly out;
  fmpz_poly_cyclotomic(out.get(), m);
  if (fmpz_is_one(alpha.get()) && fmpz_is_one(beta.get())) return out;
  const slong len = out.length();
  Fmpz a_power;
  fmpz_one(a_power.get());
  std::vector<Fmpz> b_powers(static_cast<std::size_t>(len));
  fmpz_one(b_powers[0].get());
  for (slong i = 1; i < len; ++i) fmpz_mul(b_powers[i].get(), b_powers[i - 1].get(), beta.get());
  for (slong i = 0; i < len; ++i) {
    fmpz* c = out.get()->coeffs + i;
    fmpz_mul(c, c, a_power.get());
    fmpz_mul(c, c, b_powers[len - 1 - i].get());
    fmpz_mul(a_power.get(), a_power.get(), alpha.get());
  }
  return out;
}

// The exact n-th root of x > 0, if it has one.
bool exact_root(Fmpz& root, const fmpz* x, ulong n) {
  if (fmpz_is_one(x)) {
    fmpz_one(root.get());
    return true;
  }
  if (static_cast<ulong>(fmpz_bits(x)) < n + 1) return false;  // 1 < x < 2ⁿ
  fmpz_root(root.get(), x, static_cast<slong>(n));
  Fmpz back;
  fmpz_pow_ui(back.get(), root.get(), n);
  return fmpz_equal(back.get(), x) != 0;
}

// The prime FLINT's Zassenhaus step keeps: of the first three primes that
// divide none of n, A and C, the one whose count of modular factors is
// smallest, the later one on a tie. Sets `count` to that number.
ulong chosen_prime(const std::vector<CyclotomicFactor>& factors, ulong n, const fmpz* a, const fmpz* c, ulong& count) {
  ulong best = n + 1;  // FLINT starts from the length of the polynomial
  ulong chosen = 0;
  ulong p = 2;
  for (int found = 0; found < 3; p = n_nextprime(p, 0)) {
    if (n % p == 0 || fmpz_fdiv_ui(a, p) == 0 || fmpz_fdiv_ui(c, p) == 0) continue;
    ++found;
    ulong r = 0;
    for (const CyclotomicFactor& f : factors) r += f.phi / local_degree(p, f.m);
    if (r <= best) {
      best = r;
      chosen = p;
    }
  }
  count = best;
  return chosen;
}

FlintNmodPoly reduce_mod(const FlintPoly& f, ulong p) {
  FlintNmodPoly out(p);
  fmpz_poly_get_nmod_poly(out.get(), f.get());
  return out;
}

// The degree of the factor that the baby-step giant-step distinct-degree
// split of Kaltofen and Shoup leaves over, or 0. It catches the factors
// degree by degree from 1, l degrees a step, while twice the degree reached
// is at most the degree of what is left; what is left then is one factor,
// which the split lists first. (l = ⌈n^β⌉, β = (1 − log 2/log n)/2, as
// FLINT's nmod_poly_factor_distinct_deg takes it.)
ulong distinct_degree_leftover(const std::map<ulong, ulong>& count_by_degree, ulong n) {
  const double beta = 0.5 * (1. - std::log(2) / std::log(static_cast<double>(n)));
  const auto l = static_cast<ulong>(std::ceil(std::pow(static_cast<double>(n), beta)));
  const auto steps = static_cast<ulong>(std::ceil(0.5 * static_cast<double>(n) / static_cast<double>(l)));
  ulong left = n;
  ulong d = 1;
  for (ulong j = 0; j < steps; ++j) {
    const ulong from = d;
    for (ulong i = 0; i < l && 2 * d <= left; ++i) ++d;
    for (auto it = count_by_degree.lower_bound(from); it != count_by_degree.end() && it->first < d; ++it)
      left -= it->first * it->second;
    if (left < 2 * d) break;
  }
  return left;
}

// For each modular factor of f at p, in FLINT's order, the index in
// `factors` of the Φ̃_m it divides. nmod_poly_factor splits f mod p by
// degrees (Cantor–Zassenhaus's split below 10 + 50/bits(p), ascending;
// Kaltofen–Shoup's above, ascending after the factor it leaves over), then
// each degree's product by nmod_poly_factor_equal_deg.
std::vector<std::size_t> modular_factor_labels(const std::vector<CyclotomicFactor>& factors, ulong p, ulong n) {
  std::map<ulong, std::vector<std::size_t>> by_degree;
  std::map<ulong, ulong> count_by_degree;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    by_degree[factors[i].local_degree].push_back(i);
    count_by_degree[factors[i].local_degree] += factors[i].phi / factors[i].local_degree;
  }
  std::vector<ulong> degrees;
  if (n >= 10 + 50 / static_cast<ulong>(FLINT_BIT_COUNT(p))) {
    if (const ulong leftover = distinct_degree_leftover(count_by_degree, n)) degrees.push_back(leftover);
  }
  for (const auto& [degree, members] : by_degree) {
    if (degrees.empty() || degree != degrees.front()) degrees.push_back(degree);
  }
  std::vector<std::size_t> labels;
  for (ulong degree : degrees) {
    const std::vector<std::size_t>& members = by_degree[degree];
    if (members.size() == 1) {
      const CyclotomicFactor& f = factors[members[0]];
      labels.insert(labels.end(), f.phi / degree, members[0]);
      continue;
    }
    std::vector<FlintNmodPoly> reduced;
    FlintNmodPoly product(p);
    nmod_poly_one(product.get());
    for (std::size_t i : members) {
      reduced.push_back(reduce_mod(factors[i].poly, p));
      nmod_poly_mul(product.get(), product.get(), reduced.back().get());
    }
    nmod_poly_make_monic(product.get(), product.get());
    FlintNmodPolyFactor split;
    nmod_poly_factor_equal_deg(split.get(), product.get(), static_cast<slong>(degree));
    FlintNmodPoly rem(p);
    for (slong j = 0; j < split.get()->num; ++j) {
      std::size_t label = factors.size();
      for (std::size_t k = 0; k < members.size() && label == factors.size(); ++k) {
        nmod_poly_rem(rem.get(), reduced[k].get(), split.get()->p + j);
        if (nmod_poly_is_zero(rem.get())) label = members[k];
      }
      if (label == factors.size()) return {};
      labels.push_back(label);
    }
  }
  return labels;
}

// The subset search of FLINT's Zassenhaus recombination, replayed on the
// labels of the modular factors. A subset is a list of the factors still in
// play, each entry either chosen (the index itself) or not (−index − 1);
// sizes grow from 1 while they are at most half of what is left, and a
// subset is a factor exactly when it is all the modular factors of one
// Φ̃_m. Returns the indices into `factors` in the order they are found,
// then the factor left over; nothing when the search does not end with
// every factor found.
class SubsetReplay {
 public:
  SubsetReplay(const std::vector<std::size_t>& labels, const std::vector<CyclotomicFactor>& factors)
      : labels_(labels), factors_(factors) {}

  std::vector<std::size_t> run() {
    const auto r = static_cast<slong>(labels_.size());
    std::vector<slong> s(static_cast<std::size_t>(r));
    for (slong i = 0; i < r; ++i) s[i] = i;
    std::vector<std::size_t> order;
    slong len = r;
    for (slong k = 1; k <= len / 2; ++k) {
      first(s, len, k);
      for (;;) {
        if (const std::optional<std::size_t> hit = factor_of(s, len, k)) {
          order.push_back(*hit);
          len -= k;
          if (!next_disjoint(s, len + k)) break;
        } else if (!next(s, len)) {
          break;
        }
      }
    }
    // What is left is one factor: all the remaining modular factors carry
    // its label.
    std::optional<std::size_t> rest;
    for (slong i = 0; i < len; ++i) {
      const std::size_t label = labels_[static_cast<std::size_t>(index(s[i]))];
      if (rest && *rest != label) return {};
      rest = label;
    }
    if (rest) order.push_back(*rest);
    if (order.size() != factors_.size()) return {};
    return order;
  }

 private:
  static slong index(slong entry) { return entry >= 0 ? entry : -entry - 1; }
  static void choose(slong& entry) { entry = index(entry); }
  static void drop(slong& entry) { entry = -index(entry) - 1; }

  // The first k entries chosen, the rest not.
  static void first(std::vector<slong>& s, slong len, slong k) {
    for (slong i = 0; i < len; ++i) (i < k) ? choose(s[i]) : drop(s[i]);
  }

  // The next subset of the same size: the lowest chosen run [j, e) moves
  // its last member up one place and its others back to the start.
  static bool next(std::vector<slong>& s, slong len) {
    slong i = 0;
    while (i < len && s[i] < 0) ++i;
    const slong j = i;
    while (i < len && s[i] >= 0) ++i;
    const slong e = i;
    if (e == 0 || e >= len) return false;
    choose(s[e]);
    drop(s[e - 1]);
    if (j > 0) {
      for (i = 0; i < e - j - 1; ++i) choose(s[i]);
      for (i = e - j - 1; i < e - 1; ++i) drop(s[i]);
    }
    return true;
  }

  // Removes the chosen entries and chooses the next subset of the same size
  // among those left, past the last removed one.
  static bool next_disjoint(std::vector<slong>& s, slong len) {
    slong total = 0;
    slong last = len - 1;
    for (slong i = 0; i < len; ++i) {
      if (s[i] >= 0) {
        ++total;
        last = i;
      }
    }
    slong j = 0;
    for (slong i = 0; i < len; ++i) {
      if (s[i] < 0) s[j++] = s[i];
    }
    if (len - total < total || total < 1 || last == len - 1) return false;
    const slong low = std::min(total - 1, last - total + 1);
    for (slong i = 0; i < low; ++i) choose(s[i]);
    for (slong i = last - total + 1; i < last - low + 1; ++i) choose(s[i]);
    return true;
  }

  // The factor whose modular factors are exactly the chosen ones.
  std::optional<std::size_t> factor_of(const std::vector<slong>& s, slong len, slong k) const {
    std::optional<std::size_t> label;
    for (slong i = 0; i < len; ++i) {
      if (s[i] < 0) continue;
      const std::size_t l = labels_[static_cast<std::size_t>(s[i])];
      if (label && *label != l) return std::nullopt;
      label = l;
    }
    const CyclotomicFactor& f = factors_[*label];
    if (static_cast<slong>(f.phi / f.local_degree) != k) return std::nullopt;
    return label;
  }

  const std::vector<std::size_t>& labels_;
  const std::vector<CyclotomicFactor>& factors_;
};

// The starting precision (a power of p) of FLINT's van Hoeij step for the
// primitive f with r modular factors: the smaller of the exponent that the
// Mignotte bound asks and its heuristic one.
slong van_hoeij_start_exponent(const FlintPoly& f, slong r, ulong p) {
  const slong len = f.length();
  Fmpz lead_bound;
  Fmpz trail_bound;
  fmpz_poly_CLD_bound(lead_bound.get(), f.get(), len - 2);
  fmpz_poly_CLD_bound(trail_bound.get(), f.get(), 0);
  const slong min_bits = std::min(fmpz_bits(lead_bound.get()), fmpz_bits(trail_bound.get()));
  const auto heuristic =
      static_cast<slong>(((2.5 * static_cast<double>(r) + static_cast<double>(min_bits)) * std::log(2) +
                          std::log(static_cast<double>(len)) / 2.0) /
                         std::log(static_cast<double>(p)));
  // The Mignotte bound of a polynomial of degree d holds the central
  // binomial coefficient of d − 1, at least 2^(d−1)/d: past the heuristic
  // exponent it need not be computed.
  const double degree = static_cast<double>(len - 1);
  if ((degree - 1.0 - std::log2(degree)) * std::log(2) / std::log(static_cast<double>(p)) >=
      static_cast<double>(heuristic) + 1.0)
    return heuristic;
  Fmpz bound;
  fmpz_poly_factor_mignotte(bound.get(), f.get());
  fmpz_mul(bound.get(), bound.get(), f.get()->coeffs + len - 1);
  fmpz_abs(bound.get(), bound.get());
  fmpz_mul_ui(bound.get(), bound.get(), 2);
  fmpz_add_ui(bound.get(), bound.get(), 1);
  return std::min(static_cast<slong>(fmpz_clog_ui(bound.get(), p)), heuristic);
}

// Whether van Hoeij's first test, on the unreduced lattice, can succeed:
// every Φ̃_m stays irreducible mod p, so that each modular factor is a
// factor, and there are at most 64 of them (beyond, their column hashes
// collide).
bool unreduced_lattice_may_suffice(const std::vector<CyclotomicFactor>& factors) {
  if (factors.size() > 64) return false;
  return std::all_of(factors.begin(), factors.end(), [](const CyclotomicFactor& c) { return c.local_degree == c.phi; });
}

// The answer of van Hoeij's first test, when it factors f. Each modular
// factor is a lattice column; the factors are numbered by the hash of their
// column, 2^((U + r − k) mod 64) for the factor at position k (U the bit
// count of max(r, 20)), lowest first. The candidate of each in turn is the
// lifted modular factor times the content of the candidate before it (A for
// the first), reduced into the symmetric range of p^a; with the exponent
// e_i = n − φ₁ − … − φ_i that is α^e_i·Φ̃_m when its coefficients lie in the
// range, and only then is it a factor. The candidates are then sorted by
// degree, a stable sort. Nothing when some candidate is out of range.
std::optional<std::vector<std::size_t>> unreduced_lattice_order(const std::vector<std::size_t>& labels,
                                                                const std::vector<CyclotomicFactor>& factors,
                                                                const FlintPoly& f, const Fmpz& alpha, ulong n,
                                                                ulong p) {
  const auto r = static_cast<ulong>(labels.size());
  const auto shift = static_cast<ulong>(FLINT_BIT_COUNT(std::max<ulong>(r, 20)));
  std::vector<std::pair<ulong, std::size_t>> keyed;
  for (ulong k = 0; k < r; ++k) keyed.emplace_back((shift + r - k) % 64, labels[k]);
  std::sort(keyed.begin(), keyed.end());

  Fmpz modulus;
  fmpz_set_ui(modulus.get(), p);
  fmpz_pow_ui(modulus.get(), modulus.get(), static_cast<ulong>(van_hoeij_start_exponent(f, static_cast<slong>(r), p)));
  Fmpz scale;
  Fmpz twice;
  ulong exponent = n;
  std::vector<std::size_t> order;
  for (const auto& [key, label] : keyed) {
    const CyclotomicFactor& c = factors[label];
    exponent -= c.phi;
    fmpz_pow_ui(scale.get(), alpha.get(), exponent);
    for (slong i = 0; i < c.poly.length(); ++i) {
      fmpz_mul(twice.get(), c.poly.get()->coeffs + i, scale.get());
      fmpz_mul_2exp(twice.get(), twice.get(), 1);
      // −P/2 < coefficient ≤ P/2
      if (fmpz_cmp(twice.get(), modulus.get()) > 0) return std::nullopt;
      fmpz_neg(twice.get(), twice.get());
      if (fmpz_cmp(twice.get(), modulus.get()) >= 0) return std::nullopt;
    }
    order.push_back(label);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return factors[a].phi < factors[b].phi; });
  return order;
}

}  // namespace

std::optional<FlintFactorList> binomial_cyclotomic_factor_list(const FlintPoly& p) {
  if (p.length() < 5) return std::nullopt;  // FLINT's own quadratic and cubic steps
  // Content with the sign of the leading coefficient; the primitive
  // A·xⁿ + C with A > 0.
  std::optional<PrimitiveBinomial> binomial = primitive_binomial(p);
  if (!binomial) return std::nullopt;
  const auto n = static_cast<ulong>(binomial->n);
  FlintFactorList out;
  fmpz_swap(out.content.get(), binomial->content.get());
  const Fmpz& a = binomial->a;
  const Fmpz& c = binomial->c;
  const bool plus = fmpz_sgn(c.get()) > 0;
  Fmpz abs_c;
  fmpz_abs(abs_c.get(), c.get());
  Fmpz alpha;
  Fmpz beta;
  if (!exact_root(alpha, a.get(), n) || !exact_root(beta, abs_c.get(), n)) return std::nullopt;

  std::vector<CyclotomicFactor> factors;
  for (ulong m : divisors(plus ? 2 * n : n)) {
    if (plus && n % m == 0) continue;
    CyclotomicFactor f;
    f.m = m;
    f.phi = n_euler_phi(m);
    factors.push_back(std::move(f));
  }

  ulong r = 0;
  const ulong prime = chosen_prime(factors, n, a.get(), c.get(), r);
  for (CyclotomicFactor& f : factors) {
    f.local_degree = local_degree(prime, f.m);
    f.poly = homogenised_cyclotomic(f.m, alpha, beta);
  }

  std::vector<std::size_t> order;
  if (static_cast<slong>(r) <= kSubsetCutoff) {
    const std::vector<std::size_t> labels = modular_factor_labels(factors, prime, n);
    if (labels.size() != r) return std::nullopt;
    order = SubsetReplay(labels, factors).run();
    if (order.empty()) return std::nullopt;
  } else {
    std::optional<std::vector<std::size_t>> unreduced;
    if (unreduced_lattice_may_suffice(factors)) {
      const std::vector<std::size_t> labels = modular_factor_labels(factors, prime, n);
      if (labels.size() != r) return std::nullopt;
      FlintPoly primitive;
      fmpz_poly_set_coeff_fmpz(primitive.get(), static_cast<slong>(n), a.get());
      fmpz_poly_set_coeff_fmpz(primitive.get(), 0, c.get());
      unreduced = unreduced_lattice_order(labels, factors, primitive, alpha, n, prime);
    }
    if (unreduced) {
      order = std::move(*unreduced);
    } else {
      for (std::size_t i = 0; i < factors.size(); ++i) order.push_back(i);
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t x, std::size_t y) { return factors[x].phi < factors[y].phi; });
    }
  }

  out.factors.reserve(order.size());
  for (std::size_t i : order) out.factors.emplace_back(std::move(factors[i].poly), 1);
  return out;
}

}  // namespace veltrane
