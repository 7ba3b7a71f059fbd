#pragma once
// Derivation logs: the reasoning an engine result carries. A step names the
// rule that fired (a static text), the expression before and after, and the
// conditions it assumed. Ids belong to the pool of the operation that made
// the log; the log does not hold the pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

struct SideCondition {
  enum Kind : std::uint8_t { NonZero = 0, Positive = 1, InDomain = 2 };
  Kind kind;
  Domain domain;  // meaningful only for InDomain
  ExprId expr;

  static SideCondition non_zero(ExprId e) { return {NonZero, Domain::Real, e}; }
  static SideCondition positive(ExprId e) { return {Positive, Domain::Real, e}; }
  static SideCondition in_domain(ExprId e, Domain d) { return {InDomain, d, e}; }

  bool operator==(const SideCondition& o) const {
    return kind == o.kind && expr == o.expr && (kind != InDomain || domain == o.domain);
  }

  // "<e> ≠ 0", "<e> > 0", "<e> ∈ <Domain>".
  std::string fmt(const ExprPool& pool) const;
};

struct DerivationStep {
  const char* rule;  // static text, never owned
  ExprId before;
  ExprId after;
  std::vector<SideCondition> side_conditions;
};

struct DerivationLog {
  ExprId value;
  std::vector<DerivationStep> steps;

  void push(DerivationStep step) { steps.push_back(std::move(step)); }
  void extend(const std::vector<DerivationStep>& other) { steps.insert(steps.end(), other.begin(), other.end()); }
  void extend(std::vector<DerivationStep>&& other) {
    steps.insert(steps.end(), std::make_move_iterator(other.begin()), std::make_move_iterator(other.end()));
  }
  void extend(const DerivationLog& other) { extend(other.steps); }
};

// "(no steps)", or one line "step <n>: <rule> applied to <before> → <after>"
// per step, each side condition appended as "  [<condition>]", joined by "\n".
std::string fmt_derivation_log(const DerivationLog& log, const ExprPool& pool);
std::string fmt_derivation_steps(const std::vector<DerivationStep>& steps, const ExprPool& pool);

}  // namespace veltrane
