#pragma once
// The range path of `satisfiable` (see range_check.cpp): formulas whose
// atoms each compare one symbol with a rational constant, decided by
// intersecting the ranges the atoms allow. Its answer is final.

#include "kernel/pool.hpp"
#include "logic/formula.hpp"

namespace veltrane {

SatOutcome range_satisfiable(ExprId id, const ExprPool& pool);

}  // namespace veltrane
