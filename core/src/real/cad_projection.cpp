// The CAD projection of a polynomial set along one variable: Res(Pᵢ, ∂Pᵢ/∂x)
// for each polynomial and Res(Pᵢ, Pⱼ) for each pair i < j, skipping the
// polynomials that are the zero polynomial in x alone, each normalised over
// the other variables, ascending by ExprId without repeats. A budget stop
// or cancellation comes back as the resultant's Budget failure.
#include <algorithm>
#include <set>
#include <utility>

#include "poly/cancel.hpp"
#include "diff/diff.hpp"
#include "kernel/walk.hpp"
#include "poly/resultant.hpp"
#include "real/cad.hpp"

namespace veltrane {

namespace {

// Whether e reads as the zero polynomial in x alone (a failed conversion,
// such as one with another variable, is not void).
bool cad_is_void(ExprId e, ExprId x, const ExprPool& pool) {
  Result<UniPoly, ConversionError> u = UniPoly::from_symbolic(e, x, pool);
  return u.ok() && u.value().is_zero();
}

CadError cad_resultant_failure(ResultantError e) {
  CadError out;
  out.kind = CadError::Kind::Resultant;
  out.resultant = std::move(e);
  return out;
}

}  // namespace

Result<std::vector<ExprId>, CadError> cad_project(std::span<const ExprId> polys, ExprId elim_var, ExprPool& pool) {
  std::vector<ExprId> out;
  if (polys.empty()) return out;
  // Differentiating along a non-symbol gives zero, which would silently
  // drop every discriminant: refuse it as the resultant does.
  if (!symbol_name(pool, elim_var)) {
    ResultantError e;
    e.kind = ResultantError::Kind::VariableNotSymbol;
    return err(cad_resultant_failure(std::move(e)));
  }
  std::set<ExprId> symbols;
  for (ExprId p : polys) collect_symbols(pool, p, symbols);
  symbols.erase(elim_var);
  const std::vector<ExprId> others(symbols.begin(), symbols.end());

  std::vector<bool> void_poly(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) void_poly[i] = cad_is_void(polys[i], elim_var, pool);

  std::vector<ExprId> raw;
  auto add = [&](ExprId r) {
    if (std::find(raw.begin(), raw.end(), r) == raw.end()) raw.push_back(r);
  };
  // Each resultant polls the budget on its modular routes; between them the
  // projection polls too.
  auto poll = [&]() -> std::optional<CadError> {
    std::optional<BudgetExceeded> stop = poll_budget();
    if (!stop) return std::nullopt;
    ResultantError e{ResultantError::Kind::Budget, {}};
    e.budget = *stop;
    return cad_resultant_failure(std::move(e));
  };
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (std::optional<CadError> e = poll()) return err(std::move(*e));
    DiffResult d = diff(polys[i], elim_var, pool);
    if (!d.ok()) {
      CadError e;
      e.kind = CadError::Kind::Diff;
      e.diff = std::move(d.error());
      return err(std::move(e));
    }
    const ExprId di = d.value().value;
    if (!void_poly[i] && !cad_is_void(di, elim_var, pool)) {
      Result<ResultantResult, ResultantError> r = resultant(polys[i], di, elim_var, pool);
      if (!r.ok()) return err(cad_resultant_failure(std::move(r.error())));
      add(r.value().value);
    }
    for (std::size_t j = i + 1; j < polys.size(); ++j) {
      if (void_poly[i] || void_poly[j]) continue;
      if (std::optional<CadError> e = poll()) return err(std::move(*e));
      Result<ResultantResult, ResultantError> r = resultant(polys[i], polys[j], elim_var, pool);
      if (!r.ok()) return err(cad_resultant_failure(std::move(r.error())));
      add(r.value().value);
    }
  }

  out.reserve(raw.size());
  for (ExprId r : raw) {
    if (others.empty()) {
      out.push_back(r);
      continue;
    }
    Result<ExprId, ConversionError> n = poly_normal(r, others, pool);
    if (!n.ok()) {
      CadError e;
      e.kind = CadError::Kind::Conversion;
      e.conversion = std::move(n.error());
      return err(std::move(e));
    }
    out.push_back(n.value());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace veltrane
