/*
 * Builds the polynomials that the Gröbner tests use as input and as expected results, from text or
 * as the cyclic and katsura systems. Each builder collects pairs of exponent vector and
 * coefficient and hands them to GbPoly::from_terms in no particular order. The katsura builder
 * also emits the same monomial more than once, so it depends on from_terms adding like terms
 * together.
 */
#pragma once
// Polynomials written as text for the Gröbner tests: "x^2 + 2*x*y - 3/2"
// over a variable alphabet such as "xyz" (one letter per variable, position
// by position). Sums of terms; a term is an optional sign, an optional
// rational coefficient and '*'-separated factors "v" or "v^k".
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "base/panic.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane::gbtest {

// A single index walks the text, and the two lambdas advance it. Empty text gives no terms, hence
// the zero polynomial over vars.size() variables. Malformed factors panic, so a typing error in a
// test is not taken for a polynomial.
inline GbPoly parse(std::string_view text, std::string_view vars) {
  std::vector<std::pair<ExpVector, BigRat>> terms;
  std::size_t at = 0;
  auto skip = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  auto number = [&] {
    std::size_t from = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return std::string(text.substr(from, at - from));
  };
  skip();
  while (at < text.size()) {
    int sign = 1;
    if (text[at] == '+' || text[at] == '-') {
      sign = text[at] == '-' ? -1 : 1;
      ++at;
      skip();
    }
    BigRat c(1);
    ExpVector e(vars.size(), 0);
    bool first = true;
    // The term ends at the next sign, which the outer loop then reads as the sign of the following
    // term.
    while (at < text.size() && text[at] != '+' && text[at] != '-') {
      if (!first) {
        // Factors need an explicit '*': "2x" panics at the x.
        if (text[at] != '*') panic("gbtest::parse: expected '*'");
        ++at;
        skip();
      }
      first = false;
      if (std::isdigit(static_cast<unsigned char>(text[at]))) {
        std::string num = number();
        if (at < text.size() && text[at] == '/') {
          ++at;
          num += "/" + number();
        }
        BigRat q(num);
        // GMP does not reduce a fraction read from text, and its comparisons expect lowest terms,
        // so 2/4 must become 1/2 here.
        q.canonicalize();
        c *= q;
      } else {
        const std::size_t v = vars.find(text[at]);
        if (v == std::string_view::npos) panic("gbtest::parse: unknown variable");
        ++at;
        std::uint32_t k = 1;
        if (at < text.size() && text[at] == '^') {
          ++at;
          k = static_cast<std::uint32_t>(std::stoul(number()));
        }
        // Added, not assigned, so x*x^2 gives the exponent 3.
        e[v] += k;
      }
      skip();
    }
    terms.emplace_back(std::move(e), sign * c);
  }
  return GbPoly::from_terms(vars.size(), std::move(terms));
}

inline std::vector<GbPoly> parse_list(const std::vector<std::string_view>& texts, std::string_view vars) {
  std::vector<GbPoly> out;
  for (std::string_view t : texts) out.push_back(parse(t, vars));
  return out;
}

// cyclic-n in the variables a, b, c, ...
inline std::vector<GbPoly> cyclic(std::size_t n) {
  std::vector<GbPoly> out;
  for (std::size_t d = 1; d < n; ++d) {
    std::vector<std::pair<ExpVector, BigRat>> terms;
    for (std::size_t s = 0; s < n; ++s) {
      ExpVector e(n, 0);
      // Marks d neighbouring variables starting at s and wrapping round; for n = 3 and d = 2 the
      // terms are ab, bc and ca.
      for (std::size_t k = 0; k < d; ++k) e[(s + k) % n] = 1;
      terms.emplace_back(std::move(e), BigRat(1));
    }
    out.push_back(GbPoly::from_terms(n, std::move(terms)));
  }
  ExpVector all(n, 1);
  // The full product is handled apart from the loop, where d = n would give the same monomial n
  // times. For n = 3 this is abc - 1.
  out.push_back(GbPoly::from_terms(n, {{all, BigRat(1)}, {ExpVector(n, 0), BigRat(-1)}}));
  return out;
}

// katsura-n in n + 1 variables u_0 ... u_n (u_{-k} = u_k, u_k = 0 beyond n).
inline std::vector<GbPoly> katsura(std::size_t n) {
  const std::size_t nv = n + 1;
  auto var = [&](long k) -> long { return k < 0 ? -k : k; };
  std::vector<GbPoly> out;
  for (long m = 0; m < static_cast<long>(n); ++m) {
    std::vector<std::pair<ExpVector, BigRat>> terms;
    for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) {
      const long a = var(l);
      const long b = var(m - l);
      // Products with an index beyond n are zero. For n = 2 and m = 1, l = -2 is skipped and the
      // rest give 2*u_0*u_1 + 2*u_1*u_2, from which u_1 is subtracted below.
      if (a > static_cast<long>(n) || b > static_cast<long>(n)) continue;
      ExpVector e(nv, 0);
      e[static_cast<std::size_t>(a)] += 1;
      // A second increment, so that a == b yields a square.
      e[static_cast<std::size_t>(b)] += 1;
      terms.emplace_back(std::move(e), BigRat(1));
    }
    ExpVector e(nv, 0);
    e[static_cast<std::size_t>(m)] = 1;
    terms.emplace_back(std::move(e), BigRat(-1));
    out.push_back(GbPoly::from_terms(nv, std::move(terms)));
  }
  std::vector<std::pair<ExpVector, BigRat>> terms;
  for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) {
    ExpVector e(nv, 0);
    // l and -l meet at the same variable, so the sum is u_0 + 2*(u_1 + ... + u_n), and the
    // constant -1 below sets it equal to 1.
    e[static_cast<std::size_t>(var(l))] = 1;
    terms.emplace_back(std::move(e), BigRat(1));
  }
  terms.emplace_back(ExpVector(nv, 0), BigRat(-1));
  out.push_back(GbPoly::from_terms(nv, std::move(terms)));
  return out;
}

}  // namespace veltrane::gbtest
