// The f64 evaluator of ODE right-hand sides.
//
// An integration evaluates the same right-hand sides millions of times, so
// they are compiled once per call into a flat instruction list: one register
// per distinct node (nodes are read in place and memoised by id, so a shared
// subexpression is one register however often it is used), the constants
// stored in their registers once, and every evaluation a single pass over
// the instructions. Compiling walks the expression DAG with an explicit
// stack, each distinct node once.
//
// The arithmetic is fixed to the order it is written in: a sum is 0.0 plus
// each argument in turn, a product each factor in turn, powers are the C
// library's pow. Integers and rationals are rounded once to the nearest
// double. sign is 0 at ±0 and NaN at NaN, so that a NaN state stays visible
// as a non-finite value instead of reading as a state at rest.

#include "ode/rhs_program.hpp"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error_table.hpp"
#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

using Op = RhsProgram::Op;

constexpr std::int64_t kUnknown = -1;

// The instruction of a function name and its argument count; none for a
// name outside the table (or atan2 without exactly two arguments).
std::optional<Op> rhs_function_op(std::string_view name, std::size_t args) {
  if (args == 0) return std::nullopt;
  if (name == "atan2") return args == 2 ? std::optional<Op>(Op::Atan2) : std::nullopt;
  struct Row {
    std::string_view name;
    Op op;
  };
  static constexpr Row kRows[] = {
      {"ln", Op::Log},    {"log", Op::Log},   {"sin", Op::Sin},   {"cos", Op::Cos},
      {"tan", Op::Tan},   {"exp", Op::Exp},   {"sqrt", Op::Sqrt}, {"sinh", Op::Sinh},
      {"cosh", Op::Cosh}, {"tanh", Op::Tanh}, {"asin", Op::Asin}, {"acos", Op::Acos},
      {"atan", Op::Atan}, {"abs", Op::Abs},   {"sign", Op::Sign}, {"signum", Op::Sign},
  };
  for (const Row& r : kRows) {
    if (r.name == name) return r.op;
  }
  return std::nullopt;
}

double rhs_sign(double x) {
  if (std::isnan(x)) return x;
  if (x > 0) return 1.0;
  if (x < 0) return -1.0;
  return 0.0;
}

}  // namespace

struct RhsProgram::Builder {
  const ExprPool& pool;
  const InputMap& input_of;
  RhsProgram& prog;
  absl::flat_hash_map<ExprId, std::int64_t, KeyedIntHash> reg_of;
  absl::flat_hash_map<ExprId, ExprId, KeyedIntHash> culprit;  // of the unknown nodes
  std::int64_t zero = kUnknown;

  std::uint32_t new_register(double initial) {
    prog.initial_.push_back(initial);
    return static_cast<std::uint32_t>(prog.initial_.size() - 1);
  }
  std::uint32_t emit(Op op, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t dst = new_register(0.0);
    prog.code_.push_back(Instr{op, dst, a, b});
    return dst;
  }
  std::uint32_t zero_register() {
    if (zero == kUnknown) zero = new_register(0.0);
    return static_cast<std::uint32_t>(zero);
  }

  // The registers of ids, all compiled already; none when one is unknown.
  std::optional<std::vector<std::uint32_t>> arg_registers(const std::vector<ExprId>& ids) const {
    std::vector<std::uint32_t> out;
    out.reserve(ids.size());
    for (ExprId a : ids) {
      const std::int64_t r = reg_of.at(a);
      if (r == kUnknown) return std::nullopt;
      out.push_back(static_cast<std::uint32_t>(r));
    }
    return out;
  }

  // The ids whose registers the node needs (compiled before it); empty for
  // leaves and for nodes that cannot be evaluated whatever their children.
  std::vector<ExprId> needed(const ExprNode& n) const {
    return std::visit(overloaded{
                          [](const node::Add& a) -> std::vector<ExprId> { return a.args; },
                          [](const node::Mul& m) -> std::vector<ExprId> { return m.args; },
                          [](const node::Pow& p) {
                            return std::vector<ExprId>{p.base, p.exp};
                          },
                          [](const node::Func& f) {
                            return rhs_function_op(f.name, f.args.size()) ? std::vector<ExprId>(f.args)
                                                                          : std::vector<ExprId>{};
                          },
                          for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Piecewise,
                                    node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                              [](const auto&) { return std::vector<ExprId>{}; }),
                      },
                      n);
  }

  // The node's register (its children compiled already), or kUnknown.
  std::int64_t compile_node(ExprId id) {
    const ExprNode& n = pool.get(id);
    return std::visit(
        overloaded{
            [&](const node::Symbol&) -> std::int64_t {
              auto it = input_of.find(id);
              return it == input_of.end() ? kUnknown : it->second;
            },
            [&](const node::Integer& i) -> std::int64_t { return new_register(integer_to_f64(i.value)); },
            [&](const node::Rational& q) -> std::int64_t { return new_register(rational_to_f64(q.value)); },
            [&](const node::Float& f) -> std::int64_t { return new_register(f.value.to_f64()); },
            [&](const node::Add& a) -> std::int64_t {
              std::optional<std::vector<std::uint32_t>> r = arg_registers(a.args);
              if (!r) return kUnknown;
              if (r->empty()) return zero_register();
              std::uint32_t acc = emit(Op::AddFirst, (*r)[0], r->size() > 1 ? (*r)[1] : zero_register());
              for (std::size_t k = 2; k < r->size(); ++k) acc = emit(Op::Add, acc, (*r)[k]);
              return acc;
            },
            [&](const node::Mul& m) -> std::int64_t {
              std::optional<std::vector<std::uint32_t>> r = arg_registers(m.args);
              if (!r) return kUnknown;
              if (r->empty()) return new_register(1.0);
              std::uint32_t acc = (*r)[0];  // 1.0 * a is a, whatever a is
              for (std::size_t k = 1; k < r->size(); ++k) acc = emit(Op::Mul, acc, (*r)[k]);
              return acc;
            },
            [&](const node::Pow& p) -> std::int64_t {
              std::optional<std::vector<std::uint32_t>> r = arg_registers({p.base, p.exp});
              if (!r) return kUnknown;
              return emit(Op::Pow, (*r)[0], (*r)[1]);
            },
            [&](const node::Func& f) -> std::int64_t {
              std::optional<Op> op = rhs_function_op(f.name, f.args.size());
              if (!op) return kUnknown;
              // Every argument must evaluate, even those a one-argument
              // function ignores.
              std::optional<std::vector<std::uint32_t>> r = arg_registers(f.args);
              if (!r) return kUnknown;
              return emit(*op, (*r)[0], *op == Op::Atan2 ? (*r)[1] : (*r)[0]);
            },
            for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                [](const auto&) -> std::int64_t { return kUnknown; }),
        },
        n);
  }

  // The node that makes id unknown: the first unknown child's culprit, or
  // id itself when no child is to blame (a symbol without an input, a
  // function outside the table, a node kind the evaluator does not read).
  void note_culprit(ExprId id) {
    for (ExprId c : needed(pool.get(id))) {
      if (reg_of.at(c) == kUnknown) {
        const ExprId blamed = culprit.at(c);  // a copy: emplace may rehash the map
        culprit.emplace(id, blamed);
        return;
      }
    }
    culprit.emplace(id, id);
  }

  std::int64_t compile_root(ExprId root) {
    // (id, children pushed) pairs; a node is compiled when popped the second
    // time, after all the nodes it needs.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
      auto [id, expanded] = stack.back();
      stack.pop_back();
      if (reg_of.contains(id)) continue;
      if (expanded) {
        const std::int64_t r = compile_node(id);
        reg_of.emplace(id, r);
        if (r == kUnknown) note_culprit(id);
        continue;
      }
      stack.emplace_back(id, true);
      for (ExprId c : needed(pool.get(id))) {
        if (!reg_of.contains(c)) stack.emplace_back(c, false);
      }
    }
    return reg_of.at(root);
  }
};

RhsProgram RhsProgram::compile(const ExprPool& pool, std::span<const ExprId> roots, std::uint32_t inputs,
                               const InputMap& input_of) {
  RhsProgram prog;
  prog.inputs_ = inputs;
  prog.initial_.assign(inputs, 0.0);
  Builder b{pool, input_of, prog, {}, {}, kUnknown};
  prog.first_unknown_ = roots.size();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::int64_t r = b.compile_root(roots[i]);
    prog.roots_.push_back(r);
    if (r == kUnknown && prog.first_unknown_ == roots.size()) {
      prog.first_unknown_ = i;
      prog.unknown_culprit_ = b.culprit.at(roots[i]);
    }
  }
  return prog;
}

RhsProgram RhsProgram::for_ode(const ODE& ode, const ExprPool& pool) {
  InputMap input_of;
  input_of[ode.time_var] = 0;
  for (std::size_t i = 0; i < ode.state_vars.size(); ++i) {
    input_of[ode.state_vars[i]] = static_cast<std::uint32_t>(i + 1);
  }
  return compile(pool, ode.rhs, static_cast<std::uint32_t>(ode.state_vars.size() + 1), input_of);
}

void RhsProgram::run(double* r) const {
  for (const Instr& i : code_) {
    const double a = r[i.a];
    double v = 0.0;
    switch (i.op) {
      case Op::AddFirst: v = (0.0 + a) + r[i.b]; break;
      case Op::Add: v = a + r[i.b]; break;
      case Op::Mul: v = a * r[i.b]; break;
      case Op::Pow: v = std::pow(a, r[i.b]); break;
      case Op::Atan2: v = std::atan2(a, r[i.b]); break;
      case Op::Log: v = std::log(a); break;
      case Op::Sin: v = std::sin(a); break;
      case Op::Cos: v = std::cos(a); break;
      case Op::Tan: v = std::tan(a); break;
      case Op::Exp: v = std::exp(a); break;
      case Op::Sqrt: v = std::sqrt(a); break;
      case Op::Sinh: v = std::sinh(a); break;
      case Op::Cosh: v = std::cosh(a); break;
      case Op::Tanh: v = std::tanh(a); break;
      case Op::Asin: v = std::asin(a); break;
      case Op::Acos: v = std::acos(a); break;
      case Op::Atan: v = std::atan(a); break;
      case Op::Abs: v = std::fabs(a); break;
      case Op::Sign: v = rhs_sign(a); break;
    }
    r[i.dst] = v;
  }
}

std::optional<std::uint32_t> RhsProgram::root_register(std::size_t i) const {
  if (roots_[i] == kUnknown) return std::nullopt;
  return static_cast<std::uint32_t>(roots_[i]);
}

// The right-hand side in plain text; one nested too deeply to print (the
// rendering recurses) is named by the node that cannot be evaluated, or,
// when that too is too deep, by its function name or node kind.
std::string RhsProgram::unknown_text(const ExprPool& pool, ExprId rhs) const {
  if (!check_depth(pool, rhs)) return display_plain(pool, rhs);
  if (!check_depth(pool, unknown_culprit_)) return display_plain(pool, unknown_culprit_);
  if (const auto* f = std::get_if<node::Func>(&pool.get(unknown_culprit_))) return f->name + "(\u2026)";
  return std::string(node_kind_name(pool.kind(unknown_culprit_)));
}

std::optional<OdeError> RhsProgram::eval_field(const ODE& ode, const ExprPool& pool, double t, const double* y,
                                               double* out, std::vector<double>& regs) const {
  double* r = regs.data();
  r[0] = t;
  const std::size_t n = roots_.size();
  for (std::size_t i = 0; i < n; ++i) r[i + 1] = y[i];
  run(r);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == first_unknown_) {
      OdeError e{OdeError::Kind::UnknownSymbol, {}, unknown_text(pool, ode.rhs[i]), 0, 0};
      return e;
    }
    const double v = r[roots_[i]];
    if (!std::isfinite(v)) {
      OdeError e{OdeError::Kind::NonFinite, "f(" + shortest_decimal(t) + ") = " + shortest_decimal(v), {}, 0, 0};
      return e;
    }
    out[i] = v;
  }
  return std::nullopt;
}

Result<std::vector<double>, OdeError> ode_rhs_eval(const ODE& ode, double t, std::span<const double> y,
                                                   const ExprPool& pool) {
  if (y.size() != ode.state_vars.size()) panic("ode_rhs_eval: one value per state variable expected");
  const RhsProgram prog = RhsProgram::for_ode(ode, pool);
  std::vector<double> regs = prog.registers();
  std::vector<double> out(ode.rhs.size());
  if (std::optional<OdeError> e = prog.eval_field(ode, pool, t, y.data(), out.data(), regs)) return err(*e);
  return out;
}

std::optional<double> eval_rhs_f64(ExprId expr, const RhsValues& values, const ExprPool& pool) {
  RhsProgram::InputMap input_of;
  std::vector<double> inputs;
  inputs.reserve(values.size());
  for (const auto& [id, v] : values) {
    input_of[id] = static_cast<std::uint32_t>(inputs.size());
    inputs.push_back(v);
  }
  const ExprId roots[] = {expr};
  const RhsProgram prog = RhsProgram::compile(pool, roots, static_cast<std::uint32_t>(inputs.size()), input_of);
  std::optional<std::uint32_t> root = prog.root_register(0);
  if (!root) return std::nullopt;
  std::vector<double> regs = prog.registers();
  for (std::size_t i = 0; i < inputs.size(); ++i) regs[i] = inputs[i];
  prog.run(regs.data());
  return regs[*root];
}

}  // namespace veltrane
