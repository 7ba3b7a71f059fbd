// The index-times-coefficient map under the formal derivative.
#include "integrate/risch/index_coeff.hpp"

namespace veltrane {

std::vector<BigRat> collect_index_times_coeff(std::span<const BigRat> tail, std::size_t start) {
  std::vector<BigRat> out;
  out.reserve(tail.size());
  for (std::size_t j = 0; j < tail.size(); ++j) {
    out.push_back(tail[j] * BigRat(static_cast<unsigned long>(start + j + 1)));
  }
  return out;
}

}  // namespace veltrane
