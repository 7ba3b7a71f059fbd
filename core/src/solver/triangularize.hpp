#pragma once
// Triangular decomposition of a polynomial system into regular chains.
//
// triangularize computes the reduced lex basis B of the system (grevlex
// then FGLM when it is zero-dimensional, so its elements ascend by leading
// monomial; lex Buchberger otherwise), extracts one monic polynomial per
// leading variable (extract_triangular_set), splits the chain into one chain
// per irreducible factor of the squarefree part of its polynomial in the
// last variable alone, and certifies every chain: its ideal must contain all
// of B. A chain that fails is refused (the refusal
// record below, then NotPolynomial with its text), never returned
// under-determined.
//
// Leading variable of a polynomial: the lowest exponent position with a
// non-zero exponent in some term (the most significant lex variable that
// occurs).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/solver_error.hpp"
#include "solver/solver_errors.hpp"

namespace veltrane {

struct RegularChain {
  // Monic in lex, ascending by leading variable.
  std::vector<GbPoly> polys;
  std::size_t n_vars = 0;

  bool operator==(const RegularChain&) const = default;
};

// The largest exponent of position var over p's terms; 0 for zero.
std::uint32_t gbpoly_degree_in(const GbPoly& p, std::size_t var);

// One polynomial per leading variable: for each slot the basis element of
// least degree in that variable (the earlier on ties), made monic.
// Constants are skipped.
RegularChain extract_triangular_set(std::span<const GbPoly> basis, std::size_t n_vars, MonomialOrder order);

// The decomposition of the system `equations` = 0 over vars (every symbol
// must be listed). The empty list for no variables or an inconsistent
// system. A budget stop or cancellation is NotPolynomial whose conversion
// error carries the stop (ConversionError::budget). Empties the refusal
// record at entry and sets it on refusal.
Result<std::vector<RegularChain>, SolverError> triangularize(std::span<const ExprId> equations,
                                                             std::span<const ExprId> vars, const ExprPool& pool);

// This thread's refusal record of the last triangularize, taken (the record
// is left empty).
std::optional<TriangularizeError> regular_chains_tls();

}  // namespace veltrane
