#pragma once
// A matrix of expressions: its entries in row-major order, all in one pool.
// The linear-algebra operations over it live beside this header.

#include <cstddef>
#include <vector>

#include "kernel/node.hpp"

namespace veltrane {

struct Matrix {
  std::vector<ExprId> entries;  // row-major: entry (i, j) at i * cols + j
  std::size_t rows = 0;
  std::size_t cols = 0;

  ExprId at(std::size_t i, std::size_t j) const { return entries[i * cols + j]; }
  bool operator==(const Matrix&) const = default;
};

}  // namespace veltrane
