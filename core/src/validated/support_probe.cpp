// The walk that lists an expression's symbols and functions, and the list
// of functions without a Taylor rule.

#include "validated/support_probe.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "primitive/taylor_probe.hpp"

namespace veltrane {

// Lists the symbols and function calls an expression is built from, then picks out the function
// names that fail the Taylor probe. The walk keeps its own stack, so deep nesting does not use up
// the call stack. Function entries are recorded per distinct node, so sin(x) + sin(y) yields sin
// twice, and unsupported_functions removes repeated names itself.
SymbolsAndFunctions collect_symbols_and_functions(ExprId expr, const ExprPool& pool) {
  SymbolsAndFunctions out;
  std::vector<ExprId> stack{expr};
  absl::flat_hash_set<ExprId> visited;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // A node can be pushed by several parents before it is popped, so the check belongs here.
    // Without it, n nested squarings that share their operand could take about 2^n visits.
    if (!visited.insert(id).second) continue;
    const ExprNode& n = pool.get(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: out.symbols.push_back(id); break;
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: break;
      case NodeKind::Add: {
        const auto& a = std::get<node::Add>(n).args;
        stack.insert(stack.end(), a.begin(), a.end());
        break;
      }
      case NodeKind::Mul: {
        const auto& a = std::get<node::Mul>(n).args;
        stack.insert(stack.end(), a.begin(), a.end());
        break;
      }
      case NodeKind::Predicate: {
        const auto& a = std::get<node::Predicate>(n).args;
        stack.insert(stack.end(), a.begin(), a.end());
        break;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        stack.push_back(p.base);
        stack.push_back(p.exp);
        break;
      }
      case NodeKind::Forall: {
        const auto& q = std::get<node::Forall>(n);
        // The bound variable is walked as well, so it is listed among the symbols even if the body
        // does not use it.
        stack.push_back(q.var);
        stack.push_back(q.body);
        break;
      }
      case NodeKind::Exists: {
        const auto& q = std::get<node::Exists>(n);
        stack.push_back(q.var);
        stack.push_back(q.body);
        break;
      }
      case NodeKind::BigO: stack.push_back(std::get<node::BigO>(n).arg); break;
      case NodeKind::RootSum: {
        const auto& r = std::get<node::RootSum>(n);
        stack.push_back(r.poly);
        stack.push_back(r.var);
        stack.push_back(r.body);
        break;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        out.funcs.emplace_back(f.name, static_cast<unsigned>(f.args.size()));
        stack.insert(stack.end(), f.args.begin(), f.args.end());
        break;
      }
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(n);
        // Conditions are walked like values, so a function that appears only in a condition is
        // still reported.
        for (const auto& [cond, value] : pw.branches) {
          stack.push_back(cond);
          stack.push_back(value);
        }
        stack.push_back(pw.otherwise);
        break;
      }
    }
  }
  // The stack yields symbols in an order that depends on the tree's shape; sorting by id removes
  // that.
  std::sort(out.symbols.begin(), out.symbols.end());
  out.symbols.erase(std::unique(out.symbols.begin(), out.symbols.end()), out.symbols.end());
  return out;
}

std::vector<std::string> unsupported_functions(ExprId expr, const ExprPool& pool) {
  std::vector<std::string> names;
  // The loop keeps the temporary result alive because funcs is a direct member of it, so name may
  // be moved out once the probe has used it.
  for (auto& [name, arity] : collect_symbols_and_functions(expr, pool).funcs) {
    if (!taylor_probe_memo(name, arity)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  // Arity is lost here: a name that fails with two arguments is listed even if its one-argument
  // form has a rule.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace veltrane
