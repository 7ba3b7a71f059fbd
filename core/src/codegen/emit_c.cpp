// C functions of expressions: the shared expression writer (emit_c_term and
// emit_c_condition over one CTermContext) and the two entries emit_c_expr
// and emit_c_vec, with the C literals of numbers.
//
// Every node's text is memoised. A text longer than 24 bytes that does not
// begin with "(" and holds a character other than letters, digits and
// "-._" (in practice a long call such as sin(…) or pow(…)) is hoisted into a
// temporary "    double _tN = <text>;" and the node is written as _tN from
// then on. Sums, products, small powers and conditionals begin with "(" and
// stay inline, so their text is repeated at every use; each text is checked
// against kCTextLimit before it is built.

#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/panic.hpp"
#include "codegen/c_source.hpp"
#include "kernel/subs.hpp"

namespace veltrane {

std::string CEmitError::display() const {
  switch (kind) {
    case Kind::UnsupportedFunction: return "function '" + detail + "' has no C math.h equivalent";
    case Kind::UnsupportedNode: return "expression node not supported in C emission: " + detail;
    case Kind::UnlistedSymbol: return "symbol '" + detail + "' is not listed in the vars/var_names parameter";
    case Kind::TooLarge: return "C text would exceed " + detail + " bytes";
  }
  return detail;
}

std::string shortest_float_digits(double x) {
  char buf[64];
  const double mag = std::fabs(x);
  const bool positional = x == 0.0 || (mag >= 1e-4 && mag < 1e16);
  const auto r =
      std::to_chars(buf, buf + sizeof buf, x, positional ? std::chars_format::fixed : std::chars_format::scientific);
  if (r.ec != std::errc{}) panic("shortest_float_digits: buffer too small");
  std::string text(buf, r.ptr);
  if (positional) return text;
  // "1.5e-07" -> "1.5e-7", "1e+16" -> "1e16".
  const std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  std::string_view exp(text.data() + e + 1, text.size() - e - 1);
  bool negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  return mantissa + "e" + (negative ? "-" : "") + std::string(exp);
}

std::string c_float_literal(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INFINITY" : "-INFINITY";
  std::string text = shortest_float_digits(x);
  if (text.find('e') == std::string::npos && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string c_integer_literal(const BigInt& c) {
  if (mpz_sizeinbase(c.get_mpz_t(), 2) <= 53) return bigint_text(c) + ".0";
  return c_float_literal(integer_to_f64(c));
}

namespace {

struct CTermContext {
  absl::flat_hash_map<ExprId, std::string, KeyedIntHash> names;
  std::vector<std::string> temporaries;
  std::size_t temporaries_bytes = 0;
  // Node-based, so that the texts stay where they are while the writer
  // refers to them.
  absl::node_hash_map<ExprId, std::string, KeyedIntHash> memo;
  std::size_t counter = 0;
};

CEmitError c_too_large() { return CEmitError{CEmitError::Kind::TooLarge, std::to_string(kCTextLimit)}; }

// The C name of a one-argument function, or nothing.
const char* c_unary_name(const std::string& name) {
  static constexpr std::pair<const char*, const char*> kNames[] = {
      {"sin", "sin"},     {"cos", "cos"},   {"tan", "tan"},      {"exp", "exp"},       {"log", "log"},
      {"erf", "erf"},     {"asin", "asin"}, {"acos", "acos"},    {"atan", "atan"},     {"sinh", "sinh"},
      {"cosh", "cosh"},   {"tanh", "tanh"}, {"sqrt", "sqrt"},    {"erfc", "erfc"},     {"ceil", "ceil"},
      {"log2", "log2"},   {"exp2", "exp2"}, {"cbrt", "cbrt"},    {"floor", "floor"},   {"round", "round"},
      {"log10", "log10"}, {"abs", "fabs"},  {"gamma", "tgamma"}, {"tgamma", "tgamma"},
  };
  for (const auto& [from, to] : kNames) {
    if (name == from) return to;
  }
  return nullptr;
}

// Joins texts with a separator inside parentheses, within the limit.
Result<std::string, CEmitError> c_join_wrapped(const std::vector<const std::string*>& parts, std::string_view sep) {
  std::size_t size = 2;
  for (const auto* p : parts) size += p->size() + sep.size();
  if (size > kCTextLimit) return err(c_too_large());
  std::string out = "(";
  out.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += *parts[i];
  }
  out += ")";
  return out;
}

bool c_should_hoist(const std::string& text) {
  if (text.size() <= 24 || text.front() == '(') return false;
  for (char c : text) {
    const bool plain =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
    if (!plain) return true;
  }
  return false;
}

// Fills a template whose "{}" take the arguments in order, within the limit.
Result<std::string, CEmitError> c_fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::size_t size = pattern.size();
  for (auto a : args) size += a.size();
  if (size > kCTextLimit) return err(c_too_large());
  std::string out;
  out.reserve(size);
  auto it = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The text of a node, memoised: a pointer into the context, valid while it lives.
using CText = Result<const std::string*, CEmitError>;
CText emit_c_term(ExprId id, CTermContext& ctx, const ExprPool& pool);

Result<std::string, CEmitError> emit_c_condition(ExprId id, CTermContext& ctx, const ExprPool& pool) {
  const ExprNode& n = pool.get(id);
  const auto* p = std::get_if<node::Predicate>(&n);
  if (p == nullptr) {
    return err(CEmitError{CEmitError::Kind::UnsupportedNode, "expected a Predicate node in condition position"});
  }
  auto comparison = [&](std::string_view op) -> Result<std::string, CEmitError> {
    if (p->args.size() < 2) return err(CEmitError{CEmitError::Kind::UnsupportedNode, node_debug(n)});
    CText a = emit_c_term(p->args[0], ctx, pool);
    if (!a.ok()) return err(std::move(a.error()));
    CText b = emit_c_term(p->args[1], ctx, pool);
    if (!b.ok()) return err(std::move(b.error()));
    return c_fill(std::string("({}) ") + std::string(op) + " ({})", {*a.value(), *b.value()});
  };
  auto junction = [&](std::string_view sep, const char* empty) -> Result<std::string, CEmitError> {
    // A junction of no conditions is its neutral truth value.
    if (p->args.empty()) return std::string(empty);
    std::vector<std::string> texts;
    for (ExprId a : p->args) {
      Result<std::string, CEmitError> t = emit_c_condition(a, ctx, pool);
      if (!t.ok()) return t;
      texts.push_back(std::move(t.value()));
    }
    std::vector<const std::string*> parts;
    for (const auto& t : texts) parts.push_back(&t);
    return c_join_wrapped(parts, sep);
  };
  switch (p->kind) {
    case PredicateKind::Lt: return comparison("<");
    case PredicateKind::Le: return comparison("<=");
    case PredicateKind::Gt: return comparison(">");
    case PredicateKind::Ge: return comparison(">=");
    case PredicateKind::Eq: return comparison("==");
    case PredicateKind::Ne: return comparison("!=");
    case PredicateKind::And: return junction(" && ", "(1)");
    case PredicateKind::Or: return junction(" || ", "(0)");
    case PredicateKind::Not: {
      if (p->args.empty()) return err(CEmitError{CEmitError::Kind::UnsupportedNode, node_debug(n)});
      Result<std::string, CEmitError> t = emit_c_condition(p->args[0], ctx, pool);
      if (!t.ok()) return t;
      return c_fill("!({})", {t.value()});
    }
    case PredicateKind::True: return std::string("1");
    case PredicateKind::False: return std::string("0");
  }
  return err(CEmitError{CEmitError::Kind::UnsupportedNode, node_debug(n)});
}

Result<std::string, CEmitError> emit_c_node_text(const ExprNode& n, CTermContext& ctx, const ExprPool& pool) {
  auto term = [&](ExprId a) { return emit_c_term(a, ctx, pool); };
  auto args_texts = [&](const auto& args) -> Result<std::vector<const std::string*>, CEmitError> {
    std::vector<const std::string*> out;
    out.reserve(args.size());
    for (ExprId a : args) {
      CText t = term(a);
      if (!t.ok()) return err(std::move(t.error()));
      out.push_back(t.value());
    }
    return out;
  };
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    return err(CEmitError{CEmitError::Kind::UnlistedSymbol, s->name});
  }
  if (const auto* i = std::get_if<node::Integer>(&n)) return c_integer_literal(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return c_float_literal(rational_to_f64(q->value));
  if (const auto* f = std::get_if<node::Float>(&n)) return c_float_literal(f->value.to_f64());
  if (const auto* a = std::get_if<node::Add>(&n)) {
    Result<std::vector<const std::string*>, CEmitError> parts = args_texts(a->args);
    if (!parts.ok()) return err(std::move(parts.error()));
    return c_join_wrapped(parts.value(), " + ");
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    Result<std::vector<const std::string*>, CEmitError> parts = args_texts(m->args);
    if (!parts.ok()) return err(std::move(parts.error()));
    return c_join_wrapped(parts.value(), " * ");
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    CText b = term(p->base);
    if (!b.ok()) return err(std::move(b.error()));
    CText e = term(p->exp);
    if (!e.ok()) return err(std::move(e.error()));
    const std::string& B = *b.value();
    if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp)); k != nullptr && k->value.fits_sint_p()) {
      switch (k->value.get_si()) {
        case 0: return std::string("1.0");
        case 1: return B;
        case 2: return c_fill("({} * {})", {B, B});
        case 3: return c_fill("({} * {} * {})", {B, B, B});
        case -1: return c_fill("(1.0 / {})", {B});
        default: break;
      }
    }
    return c_fill("pow({}, {})", {B, *e.value()});
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    Result<std::vector<const std::string*>, CEmitError> parts = args_texts(f->args);
    if (!parts.ok()) return err(std::move(parts.error()));
    std::vector<std::string_view> A;
    for (const std::string* t : parts.value()) A.push_back(*t);
    if (A.size() == 2) {
      if (f->name == "pow") return c_fill("pow({}, {})", {A[0], A[1]});
      if (f->name == "min") return c_fill("fmin({}, {})", {A[0], A[1]});
      if (f->name == "max") return c_fill("fmax({}, {})", {A[0], A[1]});
      if (f->name == "atan2") return c_fill("atan2({}, {})", {A[0], A[1]});
    } else if (A.size() == 1) {
      if (f->name == "sign") {
        return c_fill("(({}) > 0.0 ? 1.0 : (({}) < 0.0 ? -1.0 : 0.0))", {A[0], A[0]});
      }
      if (const char* c = c_unary_name(f->name)) return c_fill(std::string(c) + "({})", {A[0]});
    }
    return err(CEmitError{CEmitError::Kind::UnsupportedFunction, f->name});
  }
  if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
    CText d = term(pw->otherwise);
    if (!d.ok()) return err(std::move(d.error()));
    std::string acc = *d.value();
    for (std::size_t i = pw->branches.size(); i-- > 0;) {
      Result<std::string, CEmitError> c = emit_c_condition(pw->branches[i].first, ctx, pool);
      if (!c.ok()) return c;
      CText v = term(pw->branches[i].second);
      if (!v.ok()) return err(std::move(v.error()));
      Result<std::string, CEmitError> next = c_fill("(({}) ? ({}) : ({}))", {c.value(), *v.value(), acc});
      if (!next.ok()) return next;
      acc = std::move(next.value());
    }
    return acc;
  }
  return err(CEmitError{CEmitError::Kind::UnsupportedNode, node_debug(n)});
}

CText emit_c_term(ExprId id, CTermContext& ctx, const ExprPool& pool) {
  if (auto it = ctx.memo.find(id); it != ctx.memo.end()) return &it->second;
  if (auto it = ctx.names.find(id); it != ctx.names.end()) return &it->second;
  Result<std::string, CEmitError> text = emit_c_node_text(pool.get(id), ctx, pool);
  if (!text.ok()) return err(std::move(text.error()));
  std::string t = std::move(text.value());
  if (c_should_hoist(t)) {
    std::string name = "_t" + std::to_string(ctx.counter++);
    std::string line = "    double " + name + " = " + t + ";";
    ctx.temporaries_bytes += line.size() + 1;
    if (ctx.temporaries_bytes > kCTextLimit) return err(c_too_large());
    ctx.temporaries.push_back(std::move(line));
    t = std::move(name);
  }
  return &ctx.memo.insert_or_assign(id, std::move(t)).first->second;
}

CTermContext c_context(const std::vector<ExprId>& vars, const std::vector<std::string>& var_names) {
  if (vars.size() != var_names.size()) panic("vars and var_names must have the same length");
  CTermContext ctx;
  for (std::size_t i = 0; i < vars.size(); ++i) ctx.names.insert_or_assign(vars[i], var_names[i]);
  return ctx;
}

std::string c_join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

std::string c_params(const std::vector<std::string>& var_names, bool with_out) {
  std::string out;
  for (std::size_t i = 0; i < var_names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "double " + var_names[i];
  }
  if (with_out) out += var_names.empty() ? "double *out" : ", double *out";
  return out;
}

}  // namespace

Result<std::string, CEmitError> emit_c_expr(ExprId expr, const std::vector<ExprId>& vars,
                                            const std::vector<std::string>& var_names, const std::string& fn_name,
                                            const ExprPool& pool) {
  CTermContext ctx = c_context(vars, var_names);
  CText body = emit_c_term(expr, ctx, pool);
  if (!body.ok()) return err(std::move(body.error()));
  std::string block = "    return " + *body.value() + ";\n";
  if (!ctx.temporaries.empty()) block = c_join_lines(ctx.temporaries) + "\n" + block;
  if (block.size() > kCTextLimit) return err(c_too_large());
  return "double " + fn_name + "(" + c_params(var_names, false) + ") {\n" + block + "}\n";
}

Result<std::string, CEmitError> emit_c_vec(const std::vector<ExprId>& exprs, const std::vector<ExprId>& vars,
                                           const std::vector<std::string>& var_names, const std::string& fn_name,
                                           const ExprPool& pool) {
  CTermContext ctx = c_context(vars, var_names);
  std::vector<std::string> lines;
  std::size_t size = 0;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    CText t = emit_c_term(exprs[i], ctx, pool);
    if (!t.ok()) return err(std::move(t.error()));
    std::string line = "    out[" + std::to_string(i) + "] = " + *t.value() + ";";
    size += line.size() + 1;
    if (size + ctx.temporaries_bytes > kCTextLimit) return err(c_too_large());
    lines.push_back(std::move(line));
  }
  std::string block = c_join_lines(lines) + "\n";
  if (!ctx.temporaries.empty()) block = c_join_lines(ctx.temporaries) + "\n" + block;
  return "void " + fn_name + "(" + c_params(var_names, true) + ") {\n" + block + "}\n";
}

}  // namespace veltrane
