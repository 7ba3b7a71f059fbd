// MultiPolyFp: its degree and its text.
#include <string>

#include "poly/modular.hpp"

namespace veltrane {

std::uint64_t MultiPolyFp::total_degree() const { return terms_total_degree(terms); }

// Terms appear in the map's order, and a coefficient of 1 is still written out. With modulus 7,
// the terms {}: 3 and {0, 2}: 5 give "3 + 5*x1^2 (mod 7)"; no terms give "0 (mod 7)".
void MultiPolyFp::fmt(std::string& sink) const {
  if (terms.empty()) {
    sink += "0";
  } else {
    bool first = true;
    for (const auto& [key, c] : terms) {
      if (!first) sink += " + ";
      first = false;
      sink += std::to_string(c);
      for (std::size_t j = 0; j < key.size(); ++j) {
        if (key[j] == 0) continue;
        sink += "*x" + std::to_string(j);
        if (key[j] != 1) sink += "^" + std::to_string(key[j]);
      }
    }
  }
  sink += " (mod " + std::to_string(modulus) + ")";
}

}  // namespace veltrane
