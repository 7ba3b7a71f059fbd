#pragma once
// Which functions of an expression have no Taylor rule, answered through
// the process-wide probe memo (each function name and arity probed once, by
// running the real walker on a probe box), beside bounds_blocker's first
// refused construct.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

struct SymbolsAndFunctions {
  std::vector<ExprId> symbols;                          // ascending, no repeats
  std::vector<std::pair<std::string, unsigned>> funcs;  // (name, arity) per Func node, in walk order
};

// One visit per distinct node.
SymbolsAndFunctions collect_symbols_and_functions(ExprId expr, const ExprPool& pool);

// The names of the functions without a Taylor rule, sorted byte-wise,
// without repeats; a function of no argument or more than three is always
// listed.
std::vector<std::string> unsupported_functions(ExprId expr, const ExprPool& pool);

}  // namespace veltrane
