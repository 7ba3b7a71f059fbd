// C functions of expressions: the shared expression writer (emit_c_term and
// emit_c_condition over one CTermContext) and the two entries emit_c_expr
// and emit_c_vec, with the C literals of numbers; and the checks of the
// function and parameter names of every exporter (emit_names.hpp).
//
// Every node's text is memoised. A text longer than 24 bytes that does not
// begin with "(" and holds a character other than letters, digits and
// "-._" (in practice a long call such as sin(…) or pow(…)) is hoisted into a
// temporary "    double _tN = <text>;" and the node is written as _tN from
// then on. Sums, products, small powers and conditionals begin with "(" and
// stay inline, so their text is repeated at every use; each text is checked
// against kCTextLimit before it is built.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>

#include "base/error_table.hpp"
#include "base/panic.hpp"
#include "codegen/c_source.hpp"
#include "eval/exact_fold.hpp"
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

// One-argument functions and their C names.
constexpr std::pair<const char*, const char*> kCUnaryNames[] = {
    {"sin", "sin"},      {"cos", "cos"},       {"tan", "tan"},     {"exp", "exp"},     {"log", "log"},
    {"erf", "erf"},      {"asin", "asin"},     {"acos", "acos"},   {"atan", "atan"},   {"sinh", "sinh"},
    {"cosh", "cosh"},    {"tanh", "tanh"},     {"asinh", "asinh"}, {"acosh", "acosh"}, {"atanh", "atanh"},
    {"sqrt", "sqrt"},    {"erfc", "erfc"},     {"ceil", "ceil"},   {"log2", "log2"},   {"exp2", "exp2"},
    {"cbrt", "cbrt"},    {"floor", "floor"},   {"round", "round"}, {"log10", "log10"}, {"abs", "fabs"},
    {"gamma", "tgamma"}, {"tgamma", "tgamma"},
};
// The other names the writer emits: its two-argument functions and the
// literals of the special doubles.
constexpr const char* kCOtherNames[] = {"pow", "fmin", "fmax", "atan2", "NAN", "INFINITY"};

// The C name of a one-argument function, or nothing.
const char* c_unary_name(const std::string& name) {
  for (const auto& [from, to] : kCUnaryNames) {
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
    // π is a number: unless a parameter stands for it, it is its double.
    if (is_pi_symbol(*s)) return c_float_literal(std::numbers::pi);
    return err(CEmitError{CEmitError::Kind::UnlistedSymbol, s->name});
  }
  if (const auto* i = std::get_if<node::Integer>(&n)) return c_integer_literal(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return c_float_literal(rational_to_f64(q->value));
  if (const auto* f = std::get_if<node::Float>(&n)) return c_float_literal(f->value.to_f64());
  // A sum or product with two or more exact operands has them combined
  // exactly and rounded once, in the place of the first of them, as the f64
  // evaluators do: rounded one by one, 10^400 · 10^-399 would be ∞ · 0.
  auto fold = [&](const IdList& args, bool is_add) -> Result<std::string, CEmitError> {
    const std::optional<ExactPart> part = exact_part(args, is_add, pool);
    if (!part) {
      Result<std::vector<const std::string*>, CEmitError> parts = args_texts(args);
      if (!parts.ok()) return err(std::move(parts.error()));
      return c_join_wrapped(parts.value(), is_add ? " + " : " * ");
    }
    const std::string literal = c_float_literal(part->value);
    std::vector<const std::string*> parts;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (pool.is_exact_number(args[i])) {
        if (i == part->first) parts.push_back(&literal);
        continue;
      }
      CText t = term(args[i]);
      if (!t.ok()) return err(std::move(t.error()));
      parts.push_back(t.value());
    }
    return c_join_wrapped(parts, is_add ? " + " : " * ");
  };
  if (const auto* a = std::get_if<node::Add>(&n)) return fold(a->args, true);
  if (const auto* m = std::get_if<node::Mul>(&n)) return fold(m->args, false);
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
  // A compound exact number (a product or power of exact numbers) is its
  // exact value rounded once.
  std::optional<BigRat> exact;
  if (is_compound_exact_number(id, pool)) exact = exact_number_value(id, pool);
  Result<std::string, CEmitError> text =
      exact ? c_float_literal(rational_to_f64(*exact)) : emit_c_node_text(pool.get(id), ctx, pool);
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

bool is_c_library_name(std::string_view name) {
  for (const auto& entry : kCUnaryNames) {
    if (name == entry.second) return true;
  }
  for (const char* other : kCOtherNames) {
    if (name == other) return true;
  }
  return false;
}

Result<std::string, CExprFailure> emit_c_expr(ExprId expr, const std::vector<ExprId>& vars,
                                              const std::vector<std::string>& var_names, const std::string& fn_name,
                                              const ExprPool& pool) {
  CTermContext ctx = c_context(vars, var_names);
  if (std::optional<EmitNameError> bad = check_c_names(fn_name, var_names, "var_names", false)) return err(*bad);
  CText body = emit_c_term(expr, ctx, pool);
  if (!body.ok()) return err(std::move(body.error()));
  std::string block = "    return " + *body.value() + ";\n";
  if (!ctx.temporaries.empty()) block = c_join_lines(ctx.temporaries) + "\n" + block;
  if (block.size() > kCTextLimit) return err(c_too_large());
  return "double " + fn_name + "(" + c_params(var_names, false) + ") {\n" + block + "}\n";
}

Result<std::string, CExprFailure> emit_c_vec(const std::vector<ExprId>& exprs, const std::vector<ExprId>& vars,
                                             const std::vector<std::string>& var_names, const std::string& fn_name,
                                             const ExprPool& pool) {
  CTermContext ctx = c_context(vars, var_names);
  if (std::optional<EmitNameError> bad = check_c_names(fn_name, var_names, "var_names", true)) return err(*bad);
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

// --- the names the exporters take from their caller (emit_names.hpp) ---

namespace {

constexpr ErrorTable<EmitNameError, 1> kEmitNameTable{{
    error_row<EmitNameError, &EmitNameError::argument, &EmitNameError::name, &EmitNameError::reason>(
        "{} '{}' cannot be a name in emitted code: {}", "E-CODEGEN-001",
        "pass a plain identifier (a letter, then letters, digits and underscores) that is not a keyword"),
}};

// The keywords of C from C89 to C23 (those spelled with an underscore and a
// capital letter are refused as reserved names already).
constexpr std::array<std::string_view, 45> kCKeywords = {
    "alignas",  "alignof", "auto",   "bool",          "break",  "case",          "char",    "const",    "constexpr",
    "continue", "default", "do",     "double",        "else",   "enum",          "extern",  "false",    "float",
    "for",      "goto",    "if",     "inline",        "int",    "long",          "nullptr", "register", "restrict",
    "return",   "short",   "signed", "sizeof",        "static", "static_assert", "struct",  "switch",   "thread_local",
    "true",     "typedef", "typeof", "typeof_unqual", "union",  "unsigned",      "void",    "volatile", "while",
};

// The macros the emitted file sees through <math.h> (C99, C11 and the POSIX
// and GNU additions of common C libraries) and those gcc predefines outside
// strict modes: a parameter or function of such a name is replaced by the
// macro's text and does not compile.
constexpr std::array<std::string_view, 45> kCMacroNames = {
    "HUGE_VAL",
    "HUGE_VALF",
    "HUGE_VALL",
    "INFINITY",
    "NAN",
    "FP_INFINITE",
    "FP_NAN",
    "FP_NORMAL",
    "FP_SUBNORMAL",
    "FP_ZERO",
    "FP_FAST_FMA",
    "FP_FAST_FMAF",
    "FP_FAST_FMAL",
    "FP_ILOGB0",
    "FP_ILOGBNAN",
    "MATH_ERRNO",
    "MATH_ERREXCEPT",
    "math_errhandling",
    "MAXFLOAT",
    "HUGE",
    "M_E",
    "M_LOG2E",
    "M_LOG10E",
    "M_LN2",
    "M_LN10",
    "M_PI",
    "M_PI_2",
    "M_PI_4",
    "M_1_PI",
    "M_2_PI",
    "M_2_SQRTPI",
    "M_SQRT2",
    "M_SQRT1_2",
    "FP_INT_UPWARD",
    "FP_INT_DOWNWARD",
    "FP_INT_TOWARDZERO",
    "FP_INT_TONEARESTFROMZERO",
    "FP_INT_TONEAREST",
    "FP_LLOGB0",
    "FP_LLOGBNAN",
    "unix",
    "linux",
    "i386",
    "X_TLOSS",
    "DOMAIN",
};

// The functions <math.h> declares; each also in its float and long double
// forms (name + "f", name + "l").
constexpr std::array<std::string_view, 67> kCMathFunctions = {
    "acos",  "asin",  "atan",        "atan2",  "cos",      "sin",    "tan",       "acosh",      "asinh",
    "atanh", "cosh",  "sinh",        "tanh",   "exp",      "exp2",   "expm1",     "frexp",      "ilogb",
    "ldexp", "log",   "log10",       "log1p",  "log2",     "logb",   "modf",      "scalbn",     "scalbln",
    "cbrt",  "fabs",  "hypot",       "pow",    "sqrt",     "erf",    "erfc",      "lgamma",     "tgamma",
    "ceil",  "floor", "nearbyint",   "rint",   "lrint",    "llrint", "round",     "lround",     "llround",
    "trunc", "fmod",  "remainder",   "remquo", "copysign", "nan",    "nextafter", "nexttoward", "fdim",
    "fmax",  "fmin",  "fma",         "j0",     "j1",       "jn",     "y0",        "y1",         "yn",
    "gamma", "drem",  "significand", "exp10",
};

// The other names <math.h> declares at file scope: its function-like
// macros, typedefs, variables and the GNU functions without float forms;
// and main, which a function of this shape cannot be.
constexpr std::array<std::string_view, 24> kCFileScopeNames = {
    "fpclassify", "isfinite",       "isinf",       "isnan",       "isnormal",      "signbit",
    "isgreater",  "isgreaterequal", "isless",      "islessequal", "islessgreater", "isunordered",
    "float_t",    "double_t",       "signgam",     "finite",      "sincos",        "pow10",
    "scalb",      "lgamma_r",       "issignaling", "iszero",      "issubnormal",   "main",
};

// Why a name that C takes would still collide with what the emitted file
// includes (nothing when it does not): at file scope every name <math.h>
// declares, in a block only its macros.
std::optional<std::string> c_header_problem(std::string_view name, bool file_scope) {
  if (std::find(kCMacroNames.begin(), kCMacroNames.end(), name) != kCMacroNames.end()) {
    return "it is a macro of <math.h> or of the compiler";
  }
  if (!file_scope) return std::nullopt;
  for (std::string_view f : kCMathFunctions) {
    if (name == f) return "<math.h> declares it";
    if (name.size() == f.size() + 1 && name.substr(0, f.size()) == f && (name.back() == 'f' || name.back() == 'l')) {
      return "<math.h> declares it";
    }
  }
  if (std::find(kCFileScopeNames.begin(), kCFileScopeNames.end(), name) != kCFileScopeNames.end()) {
    return "<math.h> declares it";
  }
  return std::nullopt;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether every character after the first is a letter, a digit, '_' or one
// of `extra`.
bool identifier_shape(std::string_view s, std::string_view extra) {
  if (s.empty() || !is_alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return is_alpha(c) || is_digit(c) || extra.find(c) != std::string_view::npos; });
}

// "_" + letter + at least one digit, and nothing else: the generated names.
bool generated_shape(std::string_view s, char letter) {
  if (s.size() < 3 || s[0] != '_' || s[1] != letter) return false;
  return std::all_of(s.begin() + 2, s.end(), is_digit);
}

// Why `name` cannot be a C name (nothing when it can). At file scope every
// leading underscore is reserved; in a block only "__" and "_" + capital.
std::optional<std::string> c_name_problem(std::string_view name, bool file_scope, bool with_out) {
  if (name.empty()) return "it is empty";
  if (!identifier_shape(name, "")) {
    return "it is not a C identifier (a letter or underscore, then letters, digits and underscores)";
  }
  if (std::find(kCKeywords.begin(), kCKeywords.end(), name) != kCKeywords.end()) return "it is a C keyword";
  if (name[0] == '_' && (file_scope || (name.size() > 1 && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))))) {
    return "it is reserved to the C implementation";
  }
  if (is_c_library_name(name) || generated_shape(name, 't') || (with_out && name == "out")) {
    return "the emitted code uses it for its own purpose";
  }
  return c_header_problem(name, file_scope);
}

}  // namespace

VELTRANE_ERROR_FROM_TABLE(EmitNameError, kEmitNameTable)

std::optional<EmitNameError> check_c_names(const std::string& fn_name, const std::vector<std::string>& names,
                                           std::string_view names_argument, bool with_out) {
  if (std::optional<std::string> why = c_name_problem(fn_name, true, false)) {
    return EmitNameError{"fn_name", fn_name, std::move(*why)};
  }
  absl::flat_hash_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (std::optional<std::string> why = c_name_problem(name, false, with_out)) {
      return EmitNameError{std::string(names_argument), name, std::move(*why)};
    }
    if (!seen.insert(name).second) {
      return EmitNameError{std::string(names_argument), name, "it names two parameters"};
    }
  }
  return std::nullopt;
}

std::optional<EmitNameError> check_stablehlo_fn_name(const std::string& fn_name) {
  if (identifier_shape(fn_name, "$.")) return std::nullopt;
  return EmitNameError{"fn_name", fn_name,
                       fn_name.empty() ? "it is empty"
                                       : "it is not an MLIR symbol name (a letter or underscore, then letters, "
                                         "digits and _ $ .)"};
}

std::vector<std::string> c_parameter_names(const std::vector<ExprId>& vars, bool with_out, const ExprPool& pool) {
  std::vector<std::string> names;
  absl::flat_hash_set<std::string> taken;
  for (std::size_t k = 0; k < vars.size(); ++k) {
    const auto* s = std::get_if<node::Symbol>(&pool.get(vars[k]));
    const std::string own = s != nullptr ? std::string(s->name) : std::string();
    const bool keep =
        s != nullptr && !c_name_problem(own, false, with_out) && !generated_shape(own, 'v') && !taken.contains(own);
    names.push_back(keep ? own : "_v" + std::to_string(k));
    taken.insert(names.back());
  }
  return names;
}

}  // namespace veltrane
