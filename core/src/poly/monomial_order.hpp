#pragma once
// Monomial orders on exponent vectors: lex, grlex and grevlex, chosen by a
// one-byte code. The comparison allocates nothing; total degrees are summed
// in 64 bits, so vectors whose exponents add up past 2^32 - 1 still compare
// by their true degrees.
#include <compare>
#include <cstdint>
#include <span>
#include <string_view>

namespace veltrane {

using MonomialOrder = std::uint8_t;
inline constexpr MonomialOrder kLex = 0;
inline constexpr MonomialOrder kGrlex = 1;
inline constexpr MonomialOrder kGrevlex = 2;
inline constexpr MonomialOrder kUnknownOrder = 255;

// "lex" 0, "grlex" 1, "grevlex" and "degrevlex" 2, anything else 255
// (callers refuse 255 before comparing).
constexpr MonomialOrder parse_monomial_order(std::string_view name) {
  if (name == "lex") return kLex;
  if (name == "grlex") return kGrlex;
  if (name == "grevlex" || name == "degrevlex") return kGrevlex;
  return kUnknownOrder;
}

namespace monomial_detail {

constexpr std::uint64_t degree(std::span<const std::uint32_t> v) {
  std::uint64_t s = 0;
  for (std::uint32_t e : v) s += e;
  return s;
}

// From entry 0: the smaller entry is less; on a common prefix the shorter
// vector is less.
constexpr std::strong_ordering lex(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  return a.size() <=> b.size();
}

}  // namespace monomial_detail

// The order of a relative to b. Codes above 2 compare as grevlex.
constexpr std::strong_ordering monomial_cmp(const MonomialOrder& order, std::span<const std::uint32_t> a,
                                            std::span<const std::uint32_t> b) {
  using monomial_detail::degree;
  if (order == kLex) return monomial_detail::lex(a, b);
  if (auto d = degree(a) <=> degree(b); d != 0) return d;
  if (order == kGrlex) return monomial_detail::lex(a, b);
  // grevlex: from the last entries towards the first, in step; the larger
  // entry is less. Running out, or no difference, is equal.
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const std::uint32_t x = a[a.size() - k];
    const std::uint32_t y = b[b.size() - k];
    if (x != y) return y <=> x;
  }
  return std::strong_ordering::equal;
}

}  // namespace veltrane
