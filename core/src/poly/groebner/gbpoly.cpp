// GbPoly arithmetic: sums, products, scaling, leading terms, S-polynomials
// and the normal form by a list of divisors.
//
// Terms live in two flat arrays (exponents, coefficients) in ascending
// lexicographic order of their exponent vectors, so a sum is one merge and a
// product one sort of its term products. Leading terms under the run's order
// are found by a scan.
#include "poly/groebner/gbpoly.hpp"

#include <algorithm>
#include <numeric>

#include "base/panic.hpp"
#include "poly/groebner/normal_form.hpp"

namespace veltrane {
namespace {

using gbmono::exponent_sum;

// Storage order, fixed to lex whatever order a run uses: the binary search in find, the sort in
// from_terms and the merge in gbpoly_add all rely on this one comparison.
std::strong_ordering gb_lex_cmp(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  return monomial_cmp(kLex, a, b);
}

// Builds a polynomial from terms already in ascending lex order with
// distinct monomials, dropping zero coefficients.
struct GbTermSink {
  GbPoly out;
  explicit GbTermSink(std::size_t n) : out(n) {}
  // Order and distinctness are the caller's duty; the sink only tests for zero, so 1/2 + (-1/2)
  // leaves no term behind.
  void add(std::span<const std::uint32_t> e, BigRat c) {
    if (sgn(c) != 0) out.push_term(e, std::move(c));
  }
};

}  // namespace

// Binary search over the half-open range [lo, hi), valid only while the terms are in ascending lex
// order. Returns null for an absent monomial; otherwise the pointer goes into coeffs, and a later
// push_term may invalidate it.
const BigRat* GbPoly::find(std::span<const std::uint32_t> e) const {
  std::size_t lo = 0;
  std::size_t hi = size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto c = gb_lex_cmp(exponents(mid), e);
    if (c == 0) return &coeffs[mid];
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

void GbPoly::push_term(std::span<const std::uint32_t> e, BigRat c) {
  // Exponents are packed with a stride of n_vars, so one vector of another length would shift the
  // exponents of all terms after it.
  if (e.size() != n_vars) panic("GbPoly: exponent vector of the wrong length");
  exps.insert(exps.end(), e.begin(), e.end());
  coeffs.push_back(std::move(c));
}

// Accepts terms in any order and with repeated monomials. Sorting puts equal monomials side by
// side, and each such run is summed into one term: 2x, 3y, -2x gives just 3y.
GbPoly GbPoly::from_terms(std::size_t n, std::vector<std::pair<ExpVector, BigRat>> terms) {
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return gb_lex_cmp(a.first, b.first) < 0; });
  GbPoly out(n);
  std::size_t k = 0;
  while (k < terms.size()) {
    // Only the coefficient is moved out; the exponent vector of terms[k] is still needed to find
    // the end of the run and to store the sum.
    BigRat sum = std::move(terms[k].second);
    std::size_t next = k + 1;
    while (next < terms.size() && terms[next].first == terms[k].first) sum += terms[next++].second;
    if (sgn(sum) != 0) out.push_term(terms[k].first, std::move(sum));
    k = next;
  }
  return out;
}

MonomialOrder parse_order_name(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return parse_monomial_order(lower);
}

GbPoly gbpoly_constant(const BigRat& c, std::size_t n) {
  GbPoly out(n);
  if (sgn(c) != 0) out.push_term(ExpVector(n, 0), c);
  return out;
}

GbPoly gbpoly_monomial(ExpVector e, const BigRat& c) {
  GbPoly out(e.size());
  if (sgn(c) != 0) out.push_term(e, c);
  return out;
}

// One merge step takes the smaller head, or adds both heads when the monomials are equal. The
// tests for an exhausted side come first because exponents() may not be asked for an index past
// the end. Both operands need the same n_vars, or push_term panics on a term of b.
GbPoly gbpoly_add(const GbPoly& a, const GbPoly& b) {
  GbTermSink sink(a.n_vars);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size()) {
      sink.add(a.exponents(i), a.coeff(i));
      ++i;
    } else if (i == a.size()) {
      sink.add(b.exponents(j), b.coeff(j));
      ++j;
    } else {
      const auto c = gb_lex_cmp(a.exponents(i), b.exponents(j));
      if (c < 0) {
        sink.add(a.exponents(i), a.coeff(i));
        ++i;
      } else if (c > 0) {
        sink.add(b.exponents(j), b.coeff(j));
        ++j;
      } else {
        sink.add(a.exponents(i), a.coeff(i) + b.coeff(j));
        ++i;
        ++j;
      }
    }
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole
  // polynomial would be copied.
  return std::move(sink.out);
}

GbPoly gbpoly_neg(const GbPoly& a) {
  GbPoly out = a;
  for (BigRat& c : out.coeffs) c = -c;
  return out;
}

namespace {

// The product of a and b; a stop of `poll`, asked once per term of a,
// ends it with nothing.
template <class Poll>
std::optional<GbPoly> gbpoly_product(const GbPoly& a, const GbPoly& b, Poll poll) {
  const std::size_t n = a.n_vars;
  if (a.is_zero() || b.is_zero()) return GbPoly(n);
  // Exponents are added over the shared variables only: the result has a's variables, and any
  // further ones of b are ignored.
  const std::size_t w = std::min(n, b.n_vars);
  std::vector<std::pair<ExpVector, BigRat>> terms;
  terms.reserve(a.size() * b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (poll()) return std::nullopt;
    const auto ea = a.exponents(i);
    for (std::size_t j = 0; j < b.size(); ++j) {
      const auto eb = b.exponents(j);
      ExpVector e(ea.begin(), ea.end());
      for (std::size_t k = 0; k < w; ++k) e[k] += eb[k];
      terms.emplace_back(std::move(e), a.coeff(i) * b.coeff(j));
    }
  }
  // Different pairs can give the same monomial, as xy and -xy do in (x + y)(x - y); from_terms
  // merges or cancels them.
  return GbPoly::from_terms(n, std::move(terms));
}

std::uint64_t largest_coefficient_limbs(const GbPoly& a) {
  // The floor of 1 shows only for the zero polynomial; a stored coefficient counts at least 2, one
  // limb each for numerator and denominator.
  std::uint64_t limbs = 1;
  for (const BigRat& c : a.coeffs) {
    limbs = std::max<std::uint64_t>(limbs, mpz_size(c.get_num_mpz_t()) + mpz_size(c.get_den_mpz_t()));
  }
  return limbs;
}

}  // namespace

GbPoly gbpoly_mul(const GbPoly& a, const GbPoly& b) {
  // The poll never asks for a stop, so the optional is always filled.
  return *gbpoly_product(a, b, [] { return false; });
}

Result<GbPoly, BudgetExceeded> gbpoly_mul_within_budget(const GbPoly& a, const GbPoly& b) {
  // The charge comes before the product because gbpoly_product reserves room for all pairs at
  // once, before its first poll.
  const std::uint64_t pairs = static_cast<std::uint64_t>(a.size()) * b.size();
  if (std::optional<BudgetExceeded> stop =
          charge_polynomial_product(pairs, largest_coefficient_limbs(a), largest_coefficient_limbs(b))) {
    return err(*stop);
  }
  std::optional<BudgetExceeded> stop;
  // The lambda keeps the stop it saw, so whenever the product comes back empty, stop holds the
  // reason to return.
  std::optional<GbPoly> p = gbpoly_product(a, b, [&] { return (stop = poll_budget()).has_value(); });
  if (!p) return err(*stop);
  return std::move(*p);
}

// c must be non-zero: the scaled coefficients are stored without a zero test, and the other
// functions count on every stored term being non-zero.
GbPoly gbpoly_mul_term(const GbPoly& a, std::span<const std::uint32_t> m, const BigRat& c) {
  const std::size_t n = a.n_vars;
  const std::size_t w = std::min(n, m.size());
  // Adding a fixed vector keeps the lex order of the terms.
  GbPoly out(n);
  out.exps = a.exps;
  for (std::size_t t = 0; t < a.size(); ++t) {
    for (std::size_t k = 0; k < w; ++k) out.exps[t * n + k] += m[k];
  }
  out.coeffs.reserve(a.size());
  for (const BigRat& v : a.coeffs) out.coeffs.push_back(v * c);
  return out;
}

std::optional<std::size_t> gbpoly_leading_index(const GbPoly& a, MonomialOrder order) {
  if (a.is_zero()) return std::nullopt;
  // Ascending lex storage puts the lex leader last. Other orders need the scan: x + y^2 is stored
  // as y^2, x, so lex picks index 1 while a graded order picks index 0.
  if (order == kLex) return a.size() - 1;
  std::size_t best = 0;
  for (std::size_t k = 1; k < a.size(); ++k) {
    if (monomial_cmp(order, a.exponents(k), a.exponents(best)) > 0) best = k;
  }
  return best;
}

GbPoly gbpoly_monic(const GbPoly& a, MonomialOrder order) {
  const auto lead = gbpoly_leading_index(a, order);
  if (!lead) return a;
  // Division is defined because zero coefficients are not stored. Example: 2x + 3 becomes x + 3/2.
  const BigRat inv = 1 / a.coeff(*lead);
  GbPoly out = a;
  for (BigRat& c : out.coeffs) c *= inv;
  return out;
}

std::optional<ExpVector> gbpoly_leading_monomial(const GbPoly& a, MonomialOrder order) {
  const auto lead = gbpoly_leading_index(a, order);
  if (!lead) return std::nullopt;
  const auto e = a.exponents(*lead);
  return ExpVector(e.begin(), e.end());
}

// Refers into a instead of copying, so the result must not outlive a or a change to its terms;
// gbpoly_leading_monomial returns a copy.
std::optional<GbTermRef> gbpoly_leading_term(const GbPoly& a, MonomialOrder order) {
  const auto lead = gbpoly_leading_index(a, order);
  if (!lead) return std::nullopt;
  return GbTermRef{a.exponents(*lead), &a.coeff(*lead)};
}

std::optional<BigRat> gbpoly_leading_coeff(const GbPoly& a, MonomialOrder order) {
  const auto lead = gbpoly_leading_index(a, order);
  if (!lead) return std::nullopt;
  return a.coeff(*lead);
}

bool gbpoly_is_one(const GbPoly& a) {
  if (a.size() != 1 || a.coeff(0) != 1) return false;
  const auto e = a.exponents(0);
  return std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; });
}

// Folds over the terms [begin, end) starting from d0, so a scan can be split: the result for one
// range is the d0 of the next. An empty range returns d0.
std::uint32_t max_total_degree_fold(const GbPoly& a, std::size_t begin, std::size_t end, std::uint32_t d0) {
  std::uint32_t d = d0;
  for (std::size_t k = begin; k < end; ++k) d = std::max(d, exponent_sum(a.exponents(k)));
  return d;
}

std::uint32_t gbpoly_total_degree(const GbPoly& a) { return max_total_degree_fold(a, 0, a.size(), 0); }

// Both leading terms are scaled to the lcm of their monomials with coefficient 1, so they cancel
// in the final sum. With lex, 2x^2 + y and 3xy + 1 meet at x^2y: the first is multiplied by y/2,
// the second by x/3, leaving y^2/2 - x/3.
GbPoly s_polynomial(const GbPoly& a, const GbPoly& b, MonomialOrder order) {
  if (a.is_zero() || b.is_zero()) return GbPoly(a.n_vars);
  const std::size_t ia = *gbpoly_leading_index(a, order);
  const std::size_t ib = *gbpoly_leading_index(b, order);
  const auto la = a.exponents(ia);
  const auto lb = b.exponents(ib);
  const std::size_t w = std::min(la.size(), lb.size());
  ExpVector ma(w);
  ExpVector mb(w);
  for (std::size_t k = 0; k < w; ++k) {
    // The maximum is at least as large as either exponent, so the unsigned subtractions below
    // cannot wrap.
    const std::uint32_t l = std::max(la[k], lb[k]);
    ma[k] = l - la[k];
    mb[k] = l - lb[k];
  }
  const GbPoly pa = gbpoly_mul_term(a, ma, 1 / a.coeff(ia));
  const GbPoly pb = gbpoly_mul_term(b, mb, 1 / b.coeff(ib));
  return gbpoly_add(pa, gbpoly_neg(pb));
}

// Sets up a NormalForm for this single call. The slots keep the order of the divisors, with one
// entry for each, including those replaced by zero.
GbPoly gbpoly_reduce(const GbPoly& p, std::span<const GbPoly> divisors, MonomialOrder order) {
  NormalForm nf(p.n_vars, order);
  std::vector<std::size_t> slots;
  slots.reserve(divisors.size());
  for (const GbPoly& g : divisors) {
    // Divisors over another number of variables never divide.
    slots.push_back(nf.add_divisor(g.n_vars == p.n_vars ? g : GbPoly(p.n_vars)));
  }
  return std::move(nf.reduce(p, slots, false)).value();
}

}  // namespace veltrane
