// The SMT-LIB 2 script writer.
//
// Order of work, which is also the order in which refusals are reported:
// 1. collect the sort and domain of every symbol name, free or bound (a
//    Complex symbol, ∞, or one name with two domains, is refused here,
//    before any text is written), and how each name is written (a name a
//    theory gives a meaning is renamed);
// 2. decide the mixed mode: Int-sorted terms are coerced to Real where they
//    meet Real ones when some symbol is Int, or when the requested logic has
//    both sorts (numerals are Int there);
// 3. write the formula;
// 4. refuse a name that is both quantifier-bound and free (SMT-LIB has one
//    namespace, so the free symbol could not be declared);
// 5. choose the weakest logic that fits the features the writing recorded,
//    or check the requested one against them;
// 6. assemble the lines; π is declared like a symbol and pinned by two
//    assertions between 3.14159265358979 and 3.14159265358980, and the text
//    layer has refused every atom whose truth could depend on more.

#include <absl/container/flat_hash_set.h>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"
#include "kernel/children.hpp"
#include "kernel/walk.hpp"
#include "logic/formula_walk.hpp"
#include "logic/named_constants.hpp"
#include "logic/smtlib.hpp"

namespace veltrane {
namespace {

using IdSet = absl::flat_hash_set<ExprId, KeyedIntHash>;

// The children of a node in the walker order of the kernel: arguments left
// to right; Pow base, exponent; Piecewise conditions and values, then the
// default; quantifiers variable, body; RootSum polynomial, variable, body.
void children_in_order(const ExprNode& n, std::vector<ExprId>& kids) {
  kids.clear();
  std::visit(overloaded{
                 [&](const node::Add& x) { kids = x.args; },
                 [&](const node::Mul& x) { kids = x.args; },
                 [&](const node::Func& x) { kids = x.args; },
                 [&](const node::Predicate& x) { kids = x.args; },
                 [&](const node::Pow& x) {
                   kids = {x.base, x.exp};
                 },
                 [&](const node::Piecewise& x) {
                   for (const auto& [c, v] : x.branches) {
                     kids.push_back(c);
                     kids.push_back(v);
                   }
                   kids.push_back(x.otherwise);
                 },
                 [&](const node::Forall& x) {
                   kids = {x.var, x.body};
                 },
                 [&](const node::Exists& x) {
                   kids = {x.var, x.body};
                 },
                 [&](const node::BigO& x) { kids = {x.arg}; },
                 [&](const node::RootSum& x) {
                   kids = {x.poly, x.var, x.body};
                 },
                 for_kinds<node::Symbol, node::Integer, node::Rational, node::Float>([](const auto&) {}),
             },
             n);
}

Status<SmtlibError> register_symbol(const node::Symbol& s, SortTable& table) {
  if (s.name == "\u221E" && s.domain == Domain::Positive) {
    return err(SmtlibError::unsupported_expression("\u221E is no real number; SMT-LIB arithmetic has no infinity"));
  }
  if (s.domain == Domain::Complex) {
    return err(SmtlibError::unsupported_domain("symbol " + smtlib_quoted_name(s.name) +
                                               " is Complex; SMT-LIB arithmetic is ordered and real"));
  }
  SortEntry entry{s.domain == Domain::Integer ? SmtSort::Int : SmtSort::Real, s.domain};
  auto [it, inserted] = table.emplace(s.name, entry);
  if (!inserted && it->second.domain != s.domain) {
    return err(SmtlibError::symbol_conflict("symbol " + smtlib_quoted_name(s.name) + " occurs with domains " +
                                            std::string(domain_text(it->second.domain)) + " and " +
                                            std::string(domain_text(s.domain))));
  }
  return Unit{};
}

// Depth-first, children left to right, each distinct node once; stops at
// the first symbol for which `visit` fails or answers false.
template <class Visit>
bool walk_symbols(ExprId root, const ExprPool& pool, Visit visit) {
  IdSet seen;
  std::vector<ExprId> stack{root};
  std::vector<ExprId> kids;
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprNode& n = pool.get(id);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (!visit(*s)) return false;
    }
    children_in_order(n, kids);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return true;
}

}  // namespace

Status<SmtlibError> collect_smtlib_sorts(ExprId id, const ExprPool& pool, SortTable& table) {
  // The writers recurse over terms; refuse what is nested too deeply for
  // that before anything is written.
  if (auto deep = check_depth(pool, id)) return err(SmtlibError::unsupported_expression(deep->display()));
  std::optional<SmtlibError> failure;
  walk_symbols(id, pool, [&](const node::Symbol& s) {
    auto r = register_symbol(s, table);
    if (!r) failure = std::move(r).error();
    return r.ok();
  });
  if (failure) return err(std::move(*failure));
  return Unit{};
}

Status<SmtlibError> collect_formula_sorts(const Formula& formula, const ExprPool& pool, SortTable& table) {
  // Atoms: every operand; And / Or: left, then right; Not: the child;
  // quantifiers: the bound variable, then the body.
  std::vector<const Formula*> stack{&formula};
  while (!stack.empty()) {
    const Formula* f = stack.back();
    stack.pop_back();
    if (push_connective_operands(*f, stack)) continue;
    Status<SmtlibError> s = std::visit(overloaded{
                                           [&](const formula::Forall& x) -> Status<SmtlibError> {
                                             stack.push_back(x.body.get());
                                             return collect_smtlib_sorts(x.var, pool, table);
                                           },
                                           [&](const formula::Exists& x) -> Status<SmtlibError> {
                                             stack.push_back(x.body.get());
                                             return collect_smtlib_sorts(x.var, pool, table);
                                           },
                                           [&](const formula::Atom& a) -> Status<SmtlibError> {
                                             for (ExprId op : a.operands) {
                                               auto r = collect_smtlib_sorts(op, pool, table);
                                               if (!r) return r;
                                             }
                                             return Unit{};
                                           },
                                           [](const auto&) -> Status<SmtlibError> { return Unit{}; },
                                       },
                                       f->node);
    if (!s) return s;
  }
  return Unit{};
}

bool term_has_symbols(ExprId id, const ExprPool& pool) {
  // The sort collection finds a symbol exactly when the expression holds
  // one, and it can only fail on a symbol (or on an expression too deep to
  // write, which the writer has refused already): stop at the first symbol.
  return !walk_symbols(id, pool, [](const node::Symbol&) { return false; });
}

namespace {

bool is_binder_of(const ExprPool& pool, ExprId var, std::string_view name) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(var));
  return s != nullptr && s->name == name;
}

// A symbol called `name` in the expression, outside the quantifier nodes
// inside it that bind that name.
bool expr_mentions_free(ExprId root, const ExprPool& pool, std::string_view name) {
  IdSet seen;
  std::vector<ExprId> stack{root};
  std::vector<ExprId> kids;
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprNode& n = pool.get(id);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (s->name == name) return true;
      continue;
    }
    if (const auto* q = std::get_if<node::Forall>(&n)) {
      if (!is_binder_of(pool, q->var, name)) stack.push_back(q->body);
      continue;
    }
    if (const auto* q = std::get_if<node::Exists>(&n)) {
      if (!is_binder_of(pool, q->var, name)) stack.push_back(q->body);
      continue;
    }
    children_in_order(n, kids);
    stack.insert(stack.end(), kids.begin(), kids.end());
  }
  return false;
}

}  // namespace

bool occurs_free(const Formula& formula, const ExprPool& pool, std::string_view name) {
  std::vector<const Formula*> stack{&formula};
  while (!stack.empty()) {
    const Formula* f = stack.back();
    stack.pop_back();
    if (push_connective_operands(*f, stack)) continue;
    bool found = std::visit(overloaded{
                                [&](const formula::Forall& x) {
                                  if (!is_binder_of(pool, x.var, name)) stack.push_back(x.body.get());
                                  return false;
                                },
                                [&](const formula::Exists& x) {
                                  if (!is_binder_of(pool, x.var, name)) stack.push_back(x.body.get());
                                  return false;
                                },
                                [&](const formula::Atom& a) {
                                  for (ExprId op : a.operands) {
                                    if (expr_mentions_free(op, pool, name)) return true;
                                  }
                                  return false;
                                },
                                [](const auto&) { return false; },
                            },
                            f->node);
    if (found) return true;
  }
  return false;
}

namespace {

std::string logic_list() {
  std::string out = "[";
  const auto& names = smtlib_logic_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += smtlib_quoted_name(names[i]);
  }
  return out + "]";
}

Result<std::string, SmtlibError> choose_logic(const SmtlibContext& ctx, const SmtlibOptions& options) {
  if (!options.logic) {
    std::string logic = ctx.quantified ? "" : "QF_";
    logic += ctx.nonlinear ? "N" : "L";
    logic += ctx.uses_int && !ctx.uses_real ? "IA" : ctx.uses_int ? "IRA" : "RA";
    return logic;
  }
  const std::string& logic = *options.logic;
  const std::string q = smtlib_quoted_name(logic);
  auto features = logic_features(logic);
  if (!features) return err(SmtlibError::unusable_logic(q + " is not one of " + logic_list()));
  if (ctx.quantified && !features->quantifiers) {
    return err(SmtlibError::unusable_logic("formula has quantifiers but " + q + " is quantifier-free"));
  }
  if (ctx.nonlinear && !features->nonlinear) {
    return err(SmtlibError::unusable_logic("formula is nonlinear but " + q + " is a linear logic"));
  }
  if (ctx.uses_int && !features->ints) {
    return err(SmtlibError::unusable_logic("formula has Int-sorted symbols but " + q + " has no Int sort"));
  }
  if (ctx.uses_real && !features->reals) {
    return err(SmtlibError::unusable_logic("formula needs Real arithmetic but " + q + " has no Real sort"));
  }
  return logic;
}

}  // namespace

Result<SmtlibScript, SmtlibError> write_smtlib_script(const Formula& formula, const ExprPool& pool,
                                                      const SmtlibOptions& options) {
  SortTable table;
  if (auto s = collect_formula_sorts(formula, pool, table); !s) return err(std::move(s).error());

  bool mixed = false;
  for (const auto& [name, entry] : table) mixed = mixed || entry.sort == SmtSort::Int;
  if (!mixed && options.logic) {
    if (auto f = logic_features(*options.logic)) mixed = f->ints && f->reals;
  }

  SmtlibContext ctx(pool);
  ctx.coerce_to_real = mixed;
  std::vector<std::string> names;
  for (const auto& [name, entry] : table) names.push_back(name);
  ctx.written_names = smtlib_written_names(names);
  auto body = smtlib_formula(ctx, formula);
  if (!body) return err(std::move(body).error());

  SmtlibScript script;
  for (const auto& [name, entry] : table) {
    if (!ctx.bound_set.count(name)) script.declared.push_back(name);
  }
  for (const std::string& name : ctx.bound_set) {
    if (occurs_free(formula, pool, name)) {
      return err(SmtlibError::symbol_conflict("symbol " + smtlib_quoted_name(name) +
                                              " occurs both quantifier-bound and free"));
    }
  }
  auto logic = choose_logic(ctx, options);
  if (!logic) return err(std::move(logic).error());

  std::string declarations;
  std::string guards;
  for (const std::string& name : script.declared) {
    const SortEntry& entry = table.at(name);
    auto quoted = smtlib_symbol_text(ctx, name);
    if (!quoted) return err(std::move(quoted).error());
    const bool is_real = entry.sort == SmtSort::Real;
    declarations += "(declare-fun " + *quoted + " () " + (is_real ? "Real" : "Int") + ")\n";
    if (name == ExprPool::kPiName) {
      // π is a constant the script pins between two rationals; every atom
      // that mentions it was checked to hold alike for all numbers between
      // them, so the solver's π answers as π would.
      guards += "(assert (< " + smtlib_rational_literal(ctx, pi_lower_bound()) + " " + *quoted + "))\n";
      guards += "(assert (< " + *quoted + " " + smtlib_rational_literal(ctx, pi_upper_bound()) + "))\n";
    } else if (auto g = smtlib_domain_guard(ctx.coerce_to_real, *quoted, entry.domain, is_real)) {
      guards += "(assert " + *g + ")\n";
    }
  }

  std::string& out = script.text;
  out = "; veltrane SMT-LIB 2 export\n";
  out += "(set-logic " + *logic + ")\n";
  if (options.get_model) out += "(set-option :produce-models true)\n";
  out += declarations;
  out += guards;
  out += "(assert " + *body + ")\n";
  if (options.check_sat) out += "(check-sat)\n";
  if (options.get_model) out += "(get-model)\n";

  script.logic = std::move(*logic);
  script.uses_int = ctx.uses_int;
  script.uses_real = ctx.uses_real;
  script.nonlinear = ctx.nonlinear;
  script.quantified = ctx.quantified;
  return script;
}

Result<std::string, SmtlibError> to_smtlib(ExprId id, const ExprPool& pool, const SmtlibOptions& options) {
  // Quantifiers and negations nest the writer as deeply as the expression.
  if (auto deep = check_depth(pool, id)) return err(SmtlibError::unsupported_expression(deep->display()));
  auto f = formula_from_expr(id, pool);
  if (!f) return err(SmtlibError::not_a_formula(f.error().display()));
  auto script = write_smtlib_script(*f, pool, options);
  if (!script) return err(std::move(script).error());
  return std::move(script->text);
}

}  // namespace veltrane
