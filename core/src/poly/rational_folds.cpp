// Element-wise scaling and division of rational lists (see the header).

#include "poly/rational_folds.hpp"

#include "base/panic.hpp"

namespace veltrane {

// Each fold here makes one pass, forming an exact rational per entry and reducing it before
// storing, so results match the input's order and length.
std::vector<BigRat> scale_rationals_by_integer_fold(const std::vector<BigRat>& values, const BigInt& k) {
  std::vector<BigRat> out;
  out.reserve(values.size());
  for (const BigRat& v : values) {
    BigRat q = v * BigRat(k);
    q.canonicalize();
    out.push_back(std::move(q));
  }
  return out;
}

std::vector<BigRat> divide_rationals_fold(const std::vector<BigRat>& values, const BigRat& d) {
  // Tested before the loop, so a zero d panics even for an empty list.
  if (sgn(d) == 0) panic("divide_rationals_fold: zero divisor");
  std::vector<BigRat> out;
  out.reserve(values.size());
  for (const BigRat& v : values) {
    BigRat q = v / d;
    q.canonicalize();
    out.push_back(std::move(q));
  }
  return out;
}

// Denominators are dropped: an entry equals the full product only when c clears that value's
// denominator. Pointers must be non-null.
std::vector<BigInt> scale_rationals_numerators_fold(const std::vector<const BigRat*>& values, const BigInt& c) {
  std::vector<BigInt> out;
  out.reserve(values.size());
  for (const BigRat* v : values) {
    BigRat q = *v * BigRat(c);
    q.canonicalize();
    // Taken after reduction: 5/6 times 4 is 10/3, giving 10, not 20.
    out.push_back(q.get_num());
  }
  return out;
}

}  // namespace veltrane
