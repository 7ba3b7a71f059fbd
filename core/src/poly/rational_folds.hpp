#pragma once
// Element-wise operations on lists of exact rationals, shared by the
// polynomial code of the integrators and of summation.

#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

// Each entry times the integer k, in lowest terms, in order.
std::vector<BigRat> scale_rationals_by_integer_fold(const std::vector<BigRat>& values, const BigInt& k);
// Each entry divided by the nonzero rational d, in lowest terms, in order;
// a zero d panics "divide_rationals_fold: zero divisor".
std::vector<BigRat> divide_rationals_fold(const std::vector<BigRat>& values, const BigRat& d);
// For each record, in order, the numerator of (its rational field)·c in
// lowest terms.
std::vector<BigInt> scale_rationals_numerators_fold(const std::vector<const BigRat*>& values, const BigInt& c);
template <class Record>
std::vector<BigInt> scale_record_rationals_fold(const std::vector<const Record*>& records, BigRat Record::*field,
                                                const BigInt& c) {
  std::vector<const BigRat*> values;
  values.reserve(records.size());
  for (const Record* r : records) values.push_back(&(r->*field));
  return scale_rationals_numerators_fold(values, c);
}

}  // namespace veltrane
