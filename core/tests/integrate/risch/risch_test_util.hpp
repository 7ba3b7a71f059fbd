#pragma once
// Small builders and random inputs for the Risch field tests.
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

#include "base/panic.hpp"

#include "integrate/risch/field_poly.hpp"

namespace veltrane::risch_test {

inline QPoly qp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

inline RatFn rf(std::initializer_list<long> num, std::initializer_list<long> den = {1}) {
  return RatFn::make(qp(num), qp(den));
}

inline const QPoly kX = {BigRat(0), BigRat(1)};

// A random rational: biased to 0, ±1 and occasional huge values.
inline BigRat random_rat(std::mt19937_64& rng) {
  const std::uint64_t pick = rng() % 8;
  if (pick == 0) return 0;
  if (pick == 1) return (rng() & 1) ? 1 : -1;
  BigInt n(static_cast<long>(rng() % 19) - 9);
  if (pick == 7) {
    n = 1;
    n <<= 120;
    n += static_cast<long>(rng() % 1000);
  }
  BigInt d(static_cast<long>(rng() % 5 + 1));
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

inline QPoly random_qpoly(std::mt19937_64& rng, std::size_t max_len) {
  QPoly p(rng() % (max_len + 1));
  for (BigRat& c : p) c = random_rat(rng);
  qpoly_trim(p);
  return p;
}

// The message of the Panic that f raises; empty when it raises none.
template <class Fn>
std::string panic_message(Fn&& f) {
  try {
    f();
  } catch (const Panic& p) {
    return p.what();
  }
  return "";
}

}  // namespace veltrane::risch_test
