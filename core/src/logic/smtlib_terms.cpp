// The text layer of the SMT-LIB 2 export: formulas into SMT-LIB formulas,
// expressions into arithmetic terms.
//
// Every term reports its sort (Int or Real). Where an Int term meets a Real
// one and the context coerces (the script mixes Int and Real sorts, where
// numerals are Int), the Int side is wrapped in (to_real ...); in a pure
// Real script numerals are Real and nothing is wrapped. Integer powers are
// written as products (SMT-LIB 2 has no portable power), negative ones as
// quotients. A power of a number is written as its exact value, and the
// numeric factors of a product as one coefficient: the linear logics allow
// multiplication only as (* c x) with a numeral coefficient c, so 2^3·x
// must be (* 8 x), not (* (* 2 2 2) x); 0 to a negative power has no value
// and is refused rather than written as a division by zero. Along the way
// the context records what the logic must allow: Int or Real symbols,
// nonlinear products, quantifiers.
//
// Operands are written left to right and the first refusal is the answer.
// The formula writer runs on an explicit stack, so neither a formula read
// from a wide predicate nor deeply nested quantifiers nest the call stack;
// what still recurses (terms, and predicates inside terms) is bounded by the
// expression depth, which the script writer checks before writing.

#include "base/overloaded.hpp"
#include "kernel/display.hpp"
#include "kernel/numbers.hpp"
#include "logic/formula_walk.hpp"
#include "logic/named_constants.hpp"
#include "logic/smtlib.hpp"

namespace veltrane {

using logic_detail::left_chain;

namespace {

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

// (* b b ... b) with n copies.
std::string repeated_product(const std::string& b, std::int64_t n) {
  std::string out = "(*";
  out.reserve(3 + static_cast<std::size_t>(n) * (b.size() + 1));
  for (std::int64_t i = 0; i < n; ++i) {
    out += ' ';
    out += b;
  }
  out += ')';
  return out;
}

SmtlibError complex_symbol(std::string_view name) {
  return SmtlibError::unsupported_domain("symbol " + smtlib_quoted_name(name) +
                                         " is Complex; SMT-LIB arithmetic is ordered and real");
}

std::string_view relation_operator(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return "<";
    case PredicateKind::Le: return "<=";
    case PredicateKind::Gt: return ">";
    case PredicateKind::Ge: return ">=";
    default: return "=";
  }
}

// A relation that mentions π is written only when it holds alike for every
// number between the bounds the script asserts of π: with no variable in it
// and the balls deciding it over that range. Anything else could be true of
// the script's π and false of π itself.
Status<SmtlibError> check_pi_atom(const SmtlibContext& ctx, const formula::Atom& a) {
  const AtomSymbols symbols = atom_symbols(ctx.pool, a.operands);
  if (!symbols.pi) return Unit{};
  if (!symbols.variable && decide_closed_comparison(ctx.pool, a.kind, a.operands, pi_bounds_ball()) != Truth::Undecided)
    return Unit{};
  std::string atom;
  for (std::size_t i = 0; i < a.operands.size(); ++i) {
    if (i) atom += " " + std::string(predicate_kind_text(a.kind)) + " ";
    atom += display_plain_excerpt(ctx.pool, a.operands[i]);
  }
  return err(SmtlibError::unsupported_expression(
      "the truth of " + atom + " may depend on the value of \u03C0 beyond the bounds " +
      fmt_rational(pi_lower_bound()) + " < pi < " + fmt_rational(pi_upper_bound()) + " the script can assert of it"));
}

Result<std::string, SmtlibError> smtlib_atom(SmtlibContext& ctx, const formula::Atom& a) {
  switch (a.kind) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
      if (auto ok = check_pi_atom(ctx, a); !ok) return err(std::move(ok).error());
      return smtlib_relation(ctx, relation_operator(a.kind), a.operands);
    case PredicateKind::Ne: {
      if (auto ok = check_pi_atom(ctx, a); !ok) return err(std::move(ok).error());
      auto eq = smtlib_relation(ctx, "=", a.operands);
      if (!eq) return eq;
      return "(not " + *eq + ")";
    }
    case PredicateKind::And:
    case PredicateKind::Or: {
      const bool is_and = a.kind == PredicateKind::And;
      auto texts = collect_operand_texts(ctx, a.operands);
      if (!texts) return err(std::move(texts).error());
      if (texts->empty()) return std::string(is_and ? "true" : "false");
      if (texts->size() == 1) return std::move((*texts)[0]);
      return std::string(is_and ? "(and " : "(or ") + join(*texts) + ")";
    }
    case PredicateKind::Not: {
      if (a.operands.size() != 1) {
        return err(SmtlibError::not_a_formula("Not needs exactly 1 operand, got " + std::to_string(a.operands.size())));
      }
      auto t = smtlib_formula_of_expr(ctx, a.operands[0]);
      if (!t) return t;
      return "(not " + *t + ")";
    }
    case PredicateKind::True: return std::string("true");
    case PredicateKind::False: return std::string("false");
  }
  return std::string("true");
}

// What opening a quantifier decided: the quoted variable name and its sort.
struct QuantifierHead {
  std::string name;
  Domain domain;
  bool is_real;
};

// Checks the variable, records the sort and the quantifier, quotes the name
// and puts it on the bound stack.
Result<QuantifierHead, SmtlibError> open_quantifier(SmtlibContext& ctx, std::string_view keyword, ExprId var) {
  const auto* s = std::get_if<node::Symbol>(&ctx.pool.get(var));
  if (s == nullptr) {
    return err(SmtlibError::not_a_formula(std::string(keyword) + " must bind a symbol, got " +
                                          std::string(smtlib_kind_description(ctx.pool.kind(var)))));
  }
  if (s->domain == Domain::Complex) return err(complex_symbol(s->name));
  if (is_pi_symbol(*s)) {
    return err(SmtlibError::not_a_formula(std::string(keyword) + " cannot bind pi, which is the number \u03C0"));
  }
  const bool is_real = s->domain != Domain::Integer;
  (is_real ? ctx.uses_real : ctx.uses_int) = true;
  ctx.quantified = true;
  auto name = smtlib_symbol_text(ctx, s->name);
  if (!name) return err(std::move(name).error());
  ctx.bound_names.push_back(*name);
  ctx.bound_set.insert(s->name);
  return QuantifierHead{std::move(*name), s->domain, is_real};
}

// Takes the name off the bound stack and wraps the body, guarded by the
// variable's domain: (=> guard body) under forall, (and guard body) under
// exists.
std::string close_quantifier(SmtlibContext& ctx, std::string_view keyword, const QuantifierHead& head,
                             std::string body) {
  ctx.bound_names.pop_back();
  if (auto g = smtlib_domain_guard(ctx.coerce_to_real, head.name, head.domain, head.is_real)) {
    body = (keyword == "forall" ? "(=> " : "(and ") + *g + " " + body + ")";
  }
  return "(" + std::string(keyword) + " ((" + head.name + " " + (head.is_real ? "Real" : "Int") + ")) " + body + ")";
}

}  // namespace

Result<std::string, SmtlibError> smtlib_formula(SmtlibContext& ctx, const Formula& root) {
  // An explicit stack of tasks: connectives, negations and quantifiers of
  // any nesting are written without nesting the writer. Finished texts wait
  // on `texts` until the task that combines them runs.
  struct Task {
    enum class Kind : std::uint8_t { Visit, Chain, Nots, Quantifier };
    Kind kind;
    const Formula* f = nullptr;  // Visit
    std::size_t count = 0;       // Chain: right-hand sides; Nots: negations
    std::string_view word{};     // Chain: "and" / "or"; Quantifier: the keyword
    QuantifierHead head{};       // Quantifier
  };
  const std::size_t open_at_entry = ctx.bound_names.size();
  auto fail = [&](SmtlibError e) -> Result<std::string, SmtlibError> {
    ctx.bound_names.resize(open_at_entry);  // every open quantifier is closed
    return err(std::move(e));
  };
  std::vector<Task> tasks;
  tasks.push_back(Task{Task::Kind::Visit, &root});
  std::vector<std::string> texts;
  std::vector<const Formula*> rights;

  while (!tasks.empty()) {
    Task t = std::move(tasks.back());
    tasks.pop_back();
    switch (t.kind) {
      case Task::Kind::Visit: {
        const Formula* f = t.f;
        std::size_t nots = 0;
        while (const auto* n = f->get_if<formula::Not>()) {
          ++nots;
          f = n->child.get();
        }
        if (nots) tasks.push_back(Task{Task::Kind::Nots, nullptr, nots});
        auto chain = [&](const Formula& first, std::string_view op) {
          // (op (op first r1) r2): the first and the right sides, in order.
          tasks.push_back(Task{Task::Kind::Chain, nullptr, rights.size(), op});
          for (auto it = rights.rbegin(); it != rights.rend(); ++it) tasks.push_back(Task{Task::Kind::Visit, *it});
          tasks.push_back(Task{Task::Kind::Visit, &first});
        };
        std::optional<SmtlibError> failure;
        std::visit(overloaded{
                       [&](const formula::And&) { chain(left_chain<formula::And>(*f, rights), "and"); },
                       [&](const formula::Or&) { chain(left_chain<formula::Or>(*f, rights), "or"); },
                       [&](const formula::True&) { texts.emplace_back("true"); },
                       [&](const formula::False&) { texts.emplace_back("false"); },
                       [&](const formula::Forall& q) {
                         auto head = open_quantifier(ctx, "forall", q.var);
                         if (!head) {
                           failure = std::move(head).error();
                           return;
                         }
                         tasks.push_back(Task{Task::Kind::Quantifier, nullptr, 0, "forall", std::move(*head)});
                         tasks.push_back(Task{Task::Kind::Visit, q.body.get()});
                       },
                       [&](const formula::Exists& q) {
                         auto head = open_quantifier(ctx, "exists", q.var);
                         if (!head) {
                           failure = std::move(head).error();
                           return;
                         }
                         tasks.push_back(Task{Task::Kind::Quantifier, nullptr, 0, "exists", std::move(*head)});
                         tasks.push_back(Task{Task::Kind::Visit, q.body.get()});
                       },
                       [&](const formula::Atom& a) {
                         auto text = smtlib_atom(ctx, a);
                         if (!text) {
                           failure = std::move(text).error();
                           return;
                         }
                         texts.push_back(std::move(*text));
                       },
                       [](const formula::Not&) {},  // peeled above
                   },
                   f->node);
        if (failure) return fail(std::move(*failure));
        break;
      }
      case Task::Kind::Chain: {
        const std::size_t base = texts.size() - t.count - 1;
        std::size_t size = texts[base].size();
        for (std::size_t j = base + 1; j < texts.size(); ++j) size += texts[j].size() + t.word.size() + 4;
        std::string out;
        out.reserve(size);
        for (std::size_t j = 0; j < t.count; ++j) {
          out += '(';
          out += t.word;
          out += ' ';
        }
        out += texts[base];
        for (std::size_t j = base + 1; j < texts.size(); ++j) {
          out += ' ';
          out += texts[j];
          out += ')';
        }
        texts.resize(base);
        texts.push_back(std::move(out));
        break;
      }
      case Task::Kind::Nots: {
        std::string out;
        out.reserve(t.count * 6 + texts.back().size());
        for (std::size_t j = 0; j < t.count; ++j) out += "(not ";
        out += texts.back();
        out.append(t.count, ')');
        texts.back() = std::move(out);
        break;
      }
      case Task::Kind::Quantifier: {
        std::string body = std::move(texts.back());
        texts.pop_back();
        texts.push_back(close_quantifier(ctx, t.word, t.head, std::move(body)));
        break;
      }
    }
  }
  return std::move(texts.back());
}

Result<std::string, SmtlibError> smtlib_formula_of_expr(SmtlibContext& ctx, ExprId id) {
  auto f = formula_from_expr(id, ctx.pool);
  if (!f) return err(SmtlibError::not_a_formula(f.error().display()));
  return smtlib_formula(ctx, *f);
}

std::string smtlib_rational_literal(const SmtlibContext& ctx, const BigRat& q) {
  std::string num = smtlib_integer_literal(BigInt(q.get_num()));
  std::string den = smtlib_integer_literal(BigInt(q.get_den()));
  if (ctx.coerce_to_real) {
    num = "(to_real " + num + ")";
    den = "(to_real " + den + ")";
  }
  return "(/ " + num + " " + den + ")";
}

Result<std::vector<std::string>, SmtlibError> collect_operand_texts(SmtlibContext& ctx,
                                                                    const std::vector<ExprId>& operands) {
  std::vector<std::string> out;
  out.reserve(operands.size());
  for (ExprId op : operands) {
    auto t = smtlib_formula_of_expr(ctx, op);
    if (!t) return err(std::move(t).error());
    out.push_back(std::move(*t));
  }
  return out;
}

Result<std::string, SmtlibError> smtlib_quantifier(SmtlibContext& ctx, std::string_view keyword, ExprId var,
                                                   const Formula& body) {
  auto head = open_quantifier(ctx, keyword, var);
  if (!head) return err(std::move(head).error());
  auto text = smtlib_formula(ctx, body);
  if (!text) {
    ctx.bound_names.pop_back();
    return text;
  }
  return close_quantifier(ctx, keyword, *head, std::move(*text));
}

Result<std::string, SmtlibError> smtlib_relation(SmtlibContext& ctx, std::string_view op,
                                                 const std::vector<ExprId>& operands) {
  if (operands.size() != 2) {
    return err(SmtlibError::not_a_formula("relation " + smtlib_quoted_name(op) + " needs exactly 2 operands, got " +
                                          std::to_string(operands.size())));
  }
  auto l = smtlib_term(ctx, operands[0]);
  if (!l) return err(std::move(l).error());
  auto r = smtlib_term(ctx, operands[1]);
  if (!r) return err(std::move(r).error());
  const bool real = l->is_real || r->is_real;
  return "(" + std::string(op) + " " + smtlib_coerce_real(ctx, *l, real) + " " + smtlib_coerce_real(ctx, *r, real) +
         ")";
}

std::optional<std::string> smtlib_domain_guard(bool coerce_to_real, std::string_view name, Domain domain,
                                               bool is_real) {
  const std::string zero = coerce_to_real && is_real ? "(to_real 0)" : "0";
  const std::string n(name);
  switch (domain) {
    case Domain::Positive: return "(> " + n + " " + zero + ")";
    case Domain::NonNegative: return "(>= " + n + " " + zero + ")";
    case Domain::NonZero: return "(not (= " + n + " " + zero + "))";
    default: return std::nullopt;
  }
}

std::string smtlib_coerce_real(const SmtlibContext& ctx, const SmtTerm& term, bool required) {
  if (required && !term.is_real && ctx.coerce_to_real) return "(to_real " + term.text + ")";
  return term.text;
}

namespace {

// (op t1 t2 ...) of written terms (one term: itself), Real when any term is.
SmtTerm join_terms(const SmtlibContext& ctx, std::string_view op, std::vector<SmtTerm> terms) {
  if (terms.size() == 1) return std::move(terms[0]);
  bool real = false;
  for (const SmtTerm& t : terms) real = real || t.is_real;
  std::string out = "(" + std::string(op);
  for (const SmtTerm& t : terms) {
    out += ' ';
    out += smtlib_coerce_real(ctx, t, real);
  }
  out += ')';
  return SmtTerm{std::move(out), real};
}

// The exact value of a term without symbols built from numbers by sums,
// products and Integer powers within the expansion limit, with whether it
// is Real-sorted (a Rational or a negative power in it). None for anything
// else, for 0 to a negative power, and for values past kMaxConstantBits.
struct ExactConstant {
  BigRat value;
  bool is_real;
};

constexpr std::size_t kMaxConstantBits = std::size_t{1} << 16;

bool too_large(const BigRat& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) > kMaxConstantBits ||
         mpz_sizeinbase(q.get_den_mpz_t(), 2) > kMaxConstantBits;
}

std::optional<ExactConstant> exact_constant(const ExprPool& pool, ExprId id);

std::optional<ExactConstant> exact_fold(const ExprPool& pool, const std::vector<ExprId>& args, bool product) {
  ExactConstant acc{BigRat(product ? 1 : 0), false};
  for (ExprId a : args) {
    auto c = exact_constant(pool, a);
    if (!c) return std::nullopt;
    if (product) {
      acc.value *= c->value;
    } else {
      acc.value += c->value;
    }
    acc.is_real = acc.is_real || c->is_real;
    if (too_large(acc.value)) return std::nullopt;
  }
  return acc;
}

std::optional<ExactConstant> exact_power(const ExprPool& pool, const node::Pow& p) {
  auto base = exact_constant(pool, p.base);
  const auto* e = std::get_if<node::Integer>(&pool.get(p.exp));
  if (!base || e == nullptr || !mpz_fits_slong_p(e->value.get_mpz_t())) return std::nullopt;
  const long n = mpz_get_si(e->value.get_mpz_t());
  if (n > MAX_POW_EXPANSION || n < -MAX_POW_EXPANSION) return std::nullopt;
  if (n < 0 && base->value == 0) return std::nullopt;
  BigRat power(1);
  for (long k = 0; k < (n < 0 ? -n : n); ++k) {
    power *= base->value;
    if (too_large(power)) return std::nullopt;
  }
  if (n < 0) power = BigRat(1) / power;
  return ExactConstant{power, base->is_real || n < 0};
}

std::optional<ExactConstant> exact_constant(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return ExactConstant{BigRat(i->value), false};
  if (const auto* q = std::get_if<node::Rational>(&n)) return ExactConstant{q->value, true};
  if (const auto* a = std::get_if<node::Add>(&n)) return exact_fold(pool, a->args, false);
  if (const auto* m = std::get_if<node::Mul>(&n)) return exact_fold(pool, m->args, true);
  if (const auto* p = std::get_if<node::Pow>(&n)) return exact_power(pool, *p);
  return std::nullopt;
}

// A constant as a literal: a numeral when it is integral and Int-sorted, else
// the quotient (/ p q), which needs Real.
SmtTerm constant_literal(SmtlibContext& ctx, const ExactConstant& c) {
  if (!c.is_real) return SmtTerm{smtlib_integer_literal(BigInt(c.value.get_num())), false};
  ctx.uses_real = true;
  return SmtTerm{smtlib_rational_literal(ctx, c.value), true};
}

}  // namespace

Result<SmtTerm, SmtlibError> smtlib_nary(SmtlibContext& ctx, std::string_view op, const std::vector<ExprId>& operands,
                                         std::string_view empty) {
  if (operands.empty()) return SmtTerm{std::string(empty), false};
  std::vector<SmtTerm> terms;
  terms.reserve(operands.size());
  for (ExprId o : operands) {
    auto t = smtlib_term(ctx, o);
    if (!t) return t;
    terms.push_back(std::move(*t));
  }
  return join_terms(ctx, op, std::move(terms));
}

namespace {

// A product of two or more factors that mention symbols is nonlinear.
void mark_nonlinear_product(SmtlibContext& ctx, const std::vector<ExprId>& factors) {
  std::size_t with_symbols = 0;
  for (ExprId f : factors) {
    if (term_has_symbols(f, ctx.pool) && ++with_symbols > 1) {
      ctx.nonlinear = true;
      return;
    }
  }
}

// The numeric factors of a product multiplied into one coefficient (none:
// 1), and the other factors in order.
struct SplitProduct {
  ExactConstant coefficient{BigRat(1), false};
  std::size_t numeric = 0;
  bool composite = false;  // a numeric factor that is not a number node
  std::vector<ExprId> rest;
};

SplitProduct split_product(const ExprPool& pool, const std::vector<ExprId>& factors) {
  SplitProduct out;
  for (ExprId f : factors) {
    if (auto c = exact_constant(pool, f)) {
      ++out.numeric;
      const NodeKind k = pool.kind(f);
      out.composite = out.composite || (k != NodeKind::Integer && k != NodeKind::Rational);
      out.coefficient.value *= c->value;
      out.coefficient.is_real = out.coefficient.is_real || c->is_real;
    } else {
      out.rest.push_back(f);
    }
  }
  return out;
}

// c·t written with the coefficient carried down into sums and products, so
// that every product left is a numeral times one other term: 2·(x + 1) is
// (+ (* 2 x) 2), which the linear logics allow, where (* 2 (+ x 1)) is not
// of their (* c x) form.
Result<SmtTerm, SmtlibError> smtlib_scaled_term(SmtlibContext& ctx, const ExactConstant& c, ExprId id) {
  if (auto v = exact_constant(ctx.pool, id)) {
    return constant_literal(ctx, ExactConstant{c.value * v->value, c.is_real || v->is_real});
  }
  const ExprNode& n = ctx.pool.get(id);
  if (const auto* a = std::get_if<node::Add>(&n); a != nullptr && !a->args.empty()) {
    std::vector<SmtTerm> terms;
    for (ExprId t : a->args) {
      auto w = smtlib_scaled_term(ctx, c, t);
      if (!w) return w;
      terms.push_back(std::move(*w));
    }
    return join_terms(ctx, "+", std::move(terms));
  }
  if (const auto* m = std::get_if<node::Mul>(&n); m != nullptr && !m->args.empty()) {
    mark_nonlinear_product(ctx, m->args);
    SplitProduct split = split_product(ctx.pool, m->args);
    const ExactConstant inner{c.value * split.coefficient.value, c.is_real || split.coefficient.is_real};
    if (split.rest.size() == 1) return smtlib_scaled_term(ctx, inner, split.rest[0]);
    std::vector<SmtTerm> terms;
    if (inner.value != 1 || inner.is_real) terms.push_back(constant_literal(ctx, inner));
    for (ExprId f : split.rest) {
      auto w = smtlib_term(ctx, f);
      if (!w) return w;
      terms.push_back(std::move(*w));
    }
    return join_terms(ctx, "*", std::move(terms));
  }
  auto t = smtlib_term(ctx, id);
  if (!t || (c.value == 1 && !c.is_real)) return t;
  std::vector<SmtTerm> terms;
  terms.push_back(constant_literal(ctx, c));
  terms.push_back(std::move(*t));
  return join_terms(ctx, "*", std::move(terms));
}

// A product with two or more numeric factors, or with one that is not a
// number node (2^3, 1 + 2): they become one coefficient, written where the
// first of them stood. A coefficient times one sum or product is carried
// into it (smtlib_scaled_term).
std::optional<Result<SmtTerm, SmtlibError>> smtlib_folded_product(SmtlibContext& ctx,
                                                                  const std::vector<ExprId>& factors) {
  SplitProduct split = split_product(ctx.pool, factors);
  if (split.numeric >= 1 && split.rest.size() == 1) {
    const NodeKind k = ctx.pool.kind(split.rest[0]);
    if (k == NodeKind::Add || k == NodeKind::Mul) return smtlib_scaled_term(ctx, split.coefficient, split.rest[0]);
  }
  const std::size_t numeric = split.numeric;
  const bool composite = split.composite;
  const ExactConstant coefficient = split.coefficient;
  if (numeric < 2 && !composite) return std::nullopt;
  std::vector<SmtTerm> terms;
  bool placed = false;
  for (ExprId f : factors) {
    if (exact_constant(ctx.pool, f)) {
      if (!placed) terms.push_back(constant_literal(ctx, coefficient));
      placed = true;
      continue;
    }
    auto t = smtlib_term(ctx, f);
    if (!t) return t;
    terms.push_back(std::move(*t));
  }
  return join_terms(ctx, "*", std::move(terms));
}

Result<SmtTerm, SmtlibError> smtlib_power(SmtlibContext& ctx, const node::Pow& p) {
  const auto* e = std::get_if<node::Integer>(&ctx.pool.get(p.exp));
  if (e == nullptr) {
    return err(SmtlibError::unsupported_power("exponent must be an integer literal, got " +
                                              std::string(smtlib_kind_description(ctx.pool.kind(p.exp)))));
  }
  if (!mpz_fits_slong_p(e->value.get_mpz_t())) {
    return err(SmtlibError::unsupported_power("exponent " + e->value.get_str() + " does not fit in i64"));
  }
  const std::int64_t n = mpz_get_si(e->value.get_mpz_t());
  if (n > MAX_POW_EXPANSION || n < -MAX_POW_EXPANSION) {
    return err(SmtlibError::unsupported_power("|" + std::to_string(n) + "| exceeds MAX_POW_EXPANSION (" +
                                              std::to_string(MAX_POW_EXPANSION) +
                                              "); SMT-LIB 2 has no portable `^`, so powers are expanded into "
                                              "products"));
  }
  auto b = smtlib_term(ctx, p.base);
  if (!b) return b;
  if (n == 0) return SmtTerm{"1", false};
  if (n == 1) return b;
  if (auto base = exact_constant(ctx.pool, p.base)) {
    if (n < 0 && base->value == 0) {
      return err(SmtlibError::unsupported_power("0 to the power " + std::to_string(n) +
                                                " has no value; a division by zero would change what is being asked"));
    }
    if (auto c = exact_power(ctx.pool, p)) return constant_literal(ctx, *c);
  }
  if (term_has_symbols(p.base, ctx.pool)) ctx.nonlinear = true;
  if (n >= 2) return SmtTerm{repeated_product(b->text, n), b->is_real};
  ctx.uses_real = true;
  std::string den = n == -1 ? b->text : repeated_product(b->text, -n);
  if (!b->is_real && ctx.coerce_to_real) den = "(to_real " + den + ")";
  const std::string one = ctx.coerce_to_real ? "(to_real 1)" : "1";
  return SmtTerm{"(/ " + one + " " + den + ")", true};
}

Result<SmtTerm, SmtlibError> smtlib_piecewise(SmtlibContext& ctx, const node::Piecewise& pw) {
  std::vector<std::string> conditions;
  std::vector<SmtTerm> values;
  for (const auto& [cond, value] : pw.branches) {
    auto c = smtlib_formula_of_expr(ctx, cond);
    if (!c) return err(std::move(c).error());
    conditions.push_back(std::move(*c));
    auto v = smtlib_term(ctx, value);
    if (!v) return v;
    values.push_back(std::move(*v));
  }
  auto otherwise = smtlib_term(ctx, pw.otherwise);
  if (!otherwise) return otherwise;
  bool real = otherwise->is_real;
  for (const SmtTerm& v : values) real = real || v.is_real;
  // (ite c1 v1 (ite c2 v2 ... otherwise)), written front to back.
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += "(ite " + conditions[i] + " " + smtlib_coerce_real(ctx, values[i], real) + " ";
  }
  out += smtlib_coerce_real(ctx, *otherwise, real);
  out.append(values.size(), ')');
  return SmtTerm{std::move(out), real};
}

}  // namespace

Result<SmtTerm, SmtlibError> smtlib_term(SmtlibContext& ctx, ExprId id) {
  using R = Result<SmtTerm, SmtlibError>;
  return std::visit(
      overloaded{
          [&](const node::Symbol& s) -> R {
            if (s.domain == Domain::Complex) return err(complex_symbol(s.name));
            const bool is_real = s.domain != Domain::Integer;
            (is_real ? ctx.uses_real : ctx.uses_int) = true;
            auto name = smtlib_symbol_text(ctx, s.name);
            if (!name) return err(std::move(name).error());
            return SmtTerm{std::move(*name), is_real};
          },
          [](const node::Integer& n) -> R {
            return SmtTerm{smtlib_integer_literal(n.value), false};
          },
          [&](const node::Rational& q) -> R {
            ctx.uses_real = true;
            return SmtTerm{smtlib_rational_literal(ctx, q.value), true};
          },
          [](const node::Float& f) -> R {
            return err(SmtlibError::unsupported_expression(
                "float literal " + bigfloat_text(f.value) +
                "; a float is not an exact rational question, so exporting it would change what is being asked"));
          },
          [&](const node::Add& a) -> R { return smtlib_nary(ctx, "+", a.args, "0"); },
          [&](const node::Mul& m) -> R {
            auto folded = smtlib_folded_product(ctx, m.args);
            auto t = folded ? std::move(*folded) : smtlib_nary(ctx, "*", m.args, "1");
            if (!t) return t;
            mark_nonlinear_product(ctx, m.args);
            return t;
          },
          [&](const node::Pow& p) -> R { return smtlib_power(ctx, p); },
          [&](const node::Func& f) -> R {
            if (f.name != "abs" || f.args.size() != 1) {
              return err(SmtlibError::unsupported_function(f.name + "/" + std::to_string(f.args.size())));
            }
            auto t = smtlib_term(ctx, f.args[0]);
            if (!t) return t;
            if (!t->is_real) return SmtTerm{"(abs " + t->text + ")", false};
            const std::string zero = ctx.coerce_to_real ? "(to_real 0)" : "0";
            return SmtTerm{"(ite (>= " + t->text + " " + zero + ") " + t->text + " (- " + t->text + "))", true};
          },
          [&](const node::Piecewise& pw) -> R { return smtlib_piecewise(ctx, pw); },
          [](const node::Predicate&) -> R {
            return err(SmtlibError::unsupported_expression(
                "a Bool-valued predicate used where an arithmetic term is required; SMT-LIB 2 does not coerce Bool "
                "to Int/Real"));
          },
          [](const node::Forall&) -> R {
            return err(
                SmtlibError::unsupported_expression("a quantified formula used where an arithmetic term is required"));
          },
          [](const node::Exists&) -> R {
            return err(
                SmtlibError::unsupported_expression("a quantified formula used where an arithmetic term is required"));
          },
          [](const node::BigO&) -> R {
            return err(SmtlibError::unsupported_expression(
                "O(...) is an asymptotic order bound, not a value an SMT solver can reason about"));
          },
          [](const node::RootSum&) -> R {
            return err(SmtlibError::unsupported_expression(
                "RootSum binds an algebraic-number placeholder; SMT-LIB 2 has no such term"));
          },
      },
      ctx.pool.get(id));
}

}  // namespace veltrane
