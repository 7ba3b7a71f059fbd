// The StableHLO lowering: one SSA name "%vN" per emitted operation, inputs
// named "%argK" (the later of two equal inputs wins), tan, sinh and cosh
// expanded into elementary operations and powers 0, 2 and −1 special-cased.
// The lines are counted on the DAG before the walk (stablehlo_line_count
// follows the walk case by case), so a text past the line limit is refused
// and an expression that cannot be lowered gives the empty text without a
// walk; the walk itself polls the budget.

#include "codegen/stablehlo.hpp"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "budget/budget.hpp"
#include "codegen/c_source.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

constexpr ErrorTable<StableHloLimitError, 1> kStableHloLimitTable{{
    error_row<StableHloLimitError, &StableHloLimitError::lines, &StableHloLimitError::limit>(
        "the StableHLO text of this expression would hold {} operation lines, past the limit of {} (a shared "
        "subexpression is lowered again at every use)",
        "E-CODEGEN-002", "export a smaller expression, or name the shared subexpressions as inputs"),
}};

// The names of the one-operand functions and their operations.
constexpr std::pair<const char*, const char*> kUnary[] = {
    {"sin", "sine"}, {"cos", "cosine"}, {"exp", "exponential"}, {"log", "log"},
    {"abs", "abs"},  {"sqrt", "sqrt"},  {"tanh", "tanh"},
};

// The lines a function of one argument adds after its argument's: one
// operation, three for tan (sine, cosine, divide), six for sinh and cosh
// (two exponentials, a negation, the sum or difference, the constant 2 and
// the division); none when it has no lowering.
std::optional<std::uint64_t> func_lines(const std::string& name) {
  for (const auto& [from, op] : kUnary) {
    if (name == from) return 1;
  }
  if (name == "tan") return 3;
  if (name == "sinh" || name == "cosh") return 6;
  return std::nullopt;
}

// The exact value of a compound exact number (a product or power of exact
// numbers), which is lowered as that value rounded once, as the f64
// evaluators take it; none for any other node.
std::optional<BigRat> compound_exact_value(ExprId id, const ExprPool& pool) {
  if (!is_compound_exact_number(id, pool)) return std::nullopt;
  return exact_number_value(id, pool);
}

// A finite double has one constant line; a non-finite one cannot be lowered.
std::optional<std::uint64_t> constant_lines(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  return 1;
}

struct StableHloLowering {
  std::vector<std::string> lines;
  bool failed = false;
  std::optional<BudgetExceeded> stop;
  absl::flat_hash_map<ExprId, std::string, KeyedIntHash> names;
  std::size_t counter = 0;

  std::string fresh() { return "%v" + std::to_string(counter++); }

  // Adds a line unless the walk has already failed (the budget and the
  // cancellation are polled every 1024 lines; a stop ends the walk).
  void line(std::string text) {
    if (failed) return;
    if ((lines.size() & 1023) == 1023) {
      if (is_cancelled()) stop = BudgetExceeded::cancelled();
      if (!stop) stop = check_time_and_steps();
      if (stop) {
        failed = true;
        return;
      }
    }
    lines.push_back(std::move(text));
  }

  std::string unary(const char* op, const std::string& r, const std::string& a) {
    line(r + " = stablehlo." + op + " " + a + " : tensor<f64>");
    return r;
  }
  std::string binary(const char* op, const std::string& r, const std::string& a, const std::string& b) {
    line(r + " = stablehlo." + op + " " + a + ", " + b + " : tensor<f64>");
    return r;
  }

  std::string constant(double x) {
    if (!std::isfinite(x)) {
      failed = true;
      return fresh();
    }
    const std::string r = fresh();
    std::string text = shortest_float_digits(x);
    if (text.find('.') == std::string::npos) {
      const std::size_t e = text.find_first_of("eE");
      if (e != std::string::npos) {
        text = text.substr(0, e) + ".0" + text.substr(e);
      } else {
        text += ".0";
      }
    }
    line(r + " = stablehlo.constant dense<" + text + "> : tensor<f64>");
    return r;
  }

  std::string node(ExprId id, const ExprPool& pool);
};

std::string StableHloLowering::node(ExprId id, const ExprPool& pool) {
  if (auto it = names.find(id); it != names.end()) return it->second;
  // After a failure the text is discarded anyway: stop descending, so that a
  // shared DAG is not walked to its end for nothing.
  if (failed) return fresh();
  if (const std::optional<BigRat> q = compound_exact_value(id, pool)) return constant(rational_to_f64(*q));
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return constant(integer_to_f64(i->value));
  if (const auto* q = std::get_if<node::Rational>(&n)) return constant(rational_to_f64(q->value));
  if (const auto* f = std::get_if<node::Float>(&n)) return constant(f->value.to_f64());
  // π is a number: unless an input stands for it, it is its double.
  if (is_pi_symbol(pool, id)) return constant(std::numbers::pi);
  const IdList* fold_args = nullptr;
  const char* fold_op = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    fold_args = &a->args;
    fold_op = "add";
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    fold_args = &m->args;
    fold_op = "multiply";
  }
  if (fold_args != nullptr) {
    // Two or more exact operands are one constant, in the place of the first.
    const std::optional<ExactPart> part = exact_part(*fold_args, fold_op[0] == 'a', pool);
    std::vector<std::string> args;
    for (std::size_t i = 0; i < fold_args->size(); ++i) {
      const ExprId a = (*fold_args)[i];
      if (part && pool.is_exact_number(a)) {
        if (i == part->first) args.push_back(constant(part->value));
        continue;
      }
      args.push_back(node(a, pool));
    }
    if (args.empty()) {
      // An empty sum or product has no operand to start from.
      failed = true;
      return fresh();
    }
    std::string acc = args[0];
    for (std::size_t k = 1; k < args.size(); ++k) acc = binary(fold_op, fresh(), acc, args[k]);
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp)); k != nullptr && k->value.fits_slong_p()) {
      const std::string a = node(p->base, pool);
      switch (k->value.get_si()) {
        case -1: {
          const std::string one = constant(1.0);
          return binary("divide", fresh(), one, a);
        }
        case 0: return constant(1.0);
        case 2: {
          const std::string r = fresh();
          line(r + " = stablehlo.multiply " + a + ", " + a + " : tensor<f64>");
          return r;
        }
        default: {
          const std::string e = node(p->exp, pool);
          return binary("power", fresh(), a, e);
        }
      }
    }
    const std::string a = node(p->base, pool);
    const std::string e = node(p->exp, pool);
    return binary("power", fresh(), a, e);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    std::vector<std::string> args;
    for (ExprId a : f->args) args.push_back(node(a, pool));
    const std::string r = fresh();  // taken before the name is examined
    // A listed name with another number of arguments is not that function.
    if (args.size() != 1) {
      failed = true;
      return fresh();
    }
    const std::string& x = args[0];
    for (const auto& [name, op] : kUnary) {
      if (f->name == name) return unary(op, r, x);
    }
    if (f->name == "tan") {
      const std::string s = unary("sine", fresh(), x);
      const std::string c = unary("cosine", fresh(), x);
      return binary("divide", r, s, c);
    }
    if (f->name == "sinh" || f->name == "cosh") {
      const std::string pos = unary("exponential", fresh(), x);
      const std::string neg = unary("negate", fresh(), x);
      const std::string q = unary("exponential", fresh(), neg);
      const std::string d = binary(f->name == "sinh" ? "subtract" : "add", fresh(), pos, q);
      const std::string two = constant(2.0);
      return binary("divide", r, d, two);
    }
    failed = true;
    return fresh();
  }
  failed = true;
  return fresh();
}

}  // namespace

VELTRANE_ERROR_FROM_TABLE(StableHloLimitError, kStableHloLimitTable)

std::optional<std::uint64_t> stablehlo_line_count(ExprId expr, const std::vector<ExprId>& inputs,
                                                  const ExprPool& pool) {
  using Lines = std::optional<std::uint64_t>;
  SeenNodes input_ids;
  for (ExprId in : inputs) input_ids.insert(in);
  // The sum of the operands' lines, none when one of them has no lowering.
  auto total = [](std::span<const Lines> parts, std::uint64_t extra) -> Lines {
    std::uint64_t sum = extra;
    for (const Lines& p : parts) {
      if (!p) return std::nullopt;
      sum = sat_add(sum, *p);
    }
    return sum;
  };
  // A sum or product: its operands, of which two or more exact ones are one
  // constant, and one line per operand after the first.
  auto folded = [&](const IdList& args, bool is_add, std::span<const Lines> kids) -> Lines {
    if (args.empty()) return std::nullopt;
    const std::optional<ExactPart> part = exact_part(args, is_add, pool);
    if (!part) return total(kids, args.size() - 1);
    if (!std::isfinite(part->value)) return std::nullopt;
    std::uint64_t sum = 0, operands = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (pool.is_exact_number(args[i])) {
        if (i == part->first) sum = sat_add(sum, 1), ++operands;
        continue;
      }
      if (!kids[i]) return std::nullopt;
      sum = sat_add(sum, *kids[i]);
      ++operands;
    }
    return sat_add(sum, operands - 1);
  };
  return fold_dag<Lines>(pool, expr, [&](ExprId id, const ExprNode& n, std::span<const Lines> kids) -> Lines {
    if (input_ids.contains(id)) return 0;
    if (const std::optional<BigRat> q = compound_exact_value(id, pool)) return constant_lines(rational_to_f64(*q));
    if (const auto* i = std::get_if<node::Integer>(&n)) return constant_lines(integer_to_f64(i->value));
    if (const auto* q = std::get_if<node::Rational>(&n)) return constant_lines(rational_to_f64(q->value));
    if (const auto* f = std::get_if<node::Float>(&n)) return constant_lines(f->value.to_f64());
    if (is_pi_symbol(pool, id)) return 1;
    if (const auto* a = std::get_if<node::Add>(&n)) return folded(a->args, true, kids);
    if (const auto* m = std::get_if<node::Mul>(&n)) return folded(m->args, false, kids);
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      // kids: the base, then the exponent.
      if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp)); k != nullptr && k->value.fits_slong_p()) {
        switch (k->value.get_si()) {
          case -1: return total(kids.first(1), 2);  // the constant 1 and the division
          case 0:                                   // the constant 1 after the unused base
          case 2: return total(kids.first(1), 1);   // the square
          default: break;
        }
      }
      return total(kids, 1);
    }
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->args.size() != 1) return std::nullopt;
      const Lines own = func_lines(f->name);
      if (!own) return std::nullopt;
      return total(kids, *own);
    }
    return std::nullopt;
  });
}

Result<std::string, StableHloFailure> to_stablehlo(ExprId expr, const std::vector<ExprId>& inputs,
                                                   const std::string& fn_name, const ExprPool& pool) {
  if (std::optional<EmitNameError> bad = check_stablehlo_fn_name(fn_name)) return err(*bad);
  const std::optional<std::uint64_t> count = stablehlo_line_count(expr, inputs, pool);
  if (!count) return std::string();
  if (*count > kStableHloLineLimit) return err(StableHloLimitError{*count, kStableHloLineLimit});
  StableHloLowering s;
  s.lines.reserve(*count);
  for (std::size_t k = 0; k < inputs.size(); ++k) s.names.insert_or_assign(inputs[k], "%arg" + std::to_string(k));
  const std::string result = s.node(expr, pool);
  if (s.stop) return err(*s.stop);
  if (s.failed) return std::string();
  std::string args;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    if (k > 0) args += ", ";
    args += "%arg" + std::to_string(k) + ": tensor<f64>";
  }
  std::string body;
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    if (i > 0) body += "\n    ";
    body += s.lines[i];
  }
  return "module {\n  func.func @" + fn_name + "(" + args + ") -> tensor<f64> {\n    " + body + "\n    return " +
         result + " : tensor<f64>\n  }\n}";
}

}  // namespace veltrane
