#pragma once
// Indefinite hypergeometric summation: an antidifference G of F in k,
// G(k+1) − G(k) = F(k), as G = F·R with Gosper's certificate R. No constant
// of summation is added. The result is the value with one derivation step
// "gosper_indefinite" (before F, after G).

#include "base/result.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

// NotHypergeometric from the parser, NotGosperSummable when no certificate
// exists (or, with the stop set, when the budget stopped the search).
Result<DerivationLog, SumError> sum_indefinite(ExprId term, ExprId k, ExprPool& pool);

}  // namespace veltrane
