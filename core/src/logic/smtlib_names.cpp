// SMT-LIB 2 lexical pieces: symbol quoting, integer literals, the logic
// table, and the texts error messages use for names and node kinds.

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "logic/smtlib.hpp"

namespace veltrane {
namespace {

// Words SMT-LIB 2 reserves or predefines in the arithmetic logics; a symbol
// spelled like one of them is written between bars, unless a theory gives
// the word a meaning (smtlib_name_clashes), when it is renamed instead.
constexpr std::array<std::string_view, 41> kReserved = {
    "!",           "_",          "as",        "let",           "exists",      "forall",       "match",
    "par",         "assert",     "check-sat", "declare-const", "declare-fun", "declare-sort", "define-fun",
    "define-sort", "exit",       "get-model", "get-value",     "push",        "pop",          "set-info",
    "set-logic",   "set-option", "Bool",      "Int",           "Real",        "true",         "false",
    "not",         "and",        "or",        "xor",           "ite",         "distinct",     "abs",
    "div",         "mod",        "to_real",   "to_int",        "is_int",      "divisible"};

// Names the theories of the logics (and of ALL as z3 and cvc5 read it) give
// a meaning, or the solvers take as keywords: a symbol of that name cannot
// be declared, and bars do not help, since |and| is the symbol and. Such a
// name is written under another one (smtlib_written_names).
constexpr std::string_view kTheoryNames[] = {
    // core, integers, reals and their mix, and the reserved words bars
    // cannot quote for every solver
    "true",
    "false",
    "not",
    "=>",
    "and",
    "or",
    "xor",
    "=",
    "distinct",
    "ite",
    "-",
    "+",
    "*",
    "/",
    "div",
    "mod",
    "abs",
    "<=",
    "<",
    ">=",
    ">",
    "divisible",
    "to_real",
    "to_int",
    "is_int",
    "_",
    "as",
    // arrays, transcendentals and integer extensions
    "select",
    "store",
    "const",
    "exp",
    "sin",
    "cos",
    "tan",
    "csc",
    "sec",
    "cot",
    "arcsin",
    "arccos",
    "arctan",
    "arccsc",
    "arcsec",
    "arccot",
    "sqrt",
    "^",
    "iand",
    // bit-vectors, floating point, datatypes, sets and separation logic
    "concat",
    "extract",
    "repeat",
    "zero_extend",
    "sign_extend",
    "rotate_left",
    "rotate_right",
    "nat2bv",
    "int2bv",
    "ubv_to_int",
    "sbv_to_int",
    "int_to_bv",
    "fp",
    "RNE",
    "RNA",
    "RTP",
    "RTN",
    "RTZ",
    "roundNearestTiesToEven",
    "roundNearestTiesToAway",
    "roundTowardPositive",
    "roundTowardNegative",
    "roundTowardZero",
    "to_fp",
    "to_fp_unsigned",
    "to_ubv",
    "to_sbv",
    "to_ieee_bv",
    "char",
    "is",
    "tuple",
    "update",
    "lambda",
    "witness",
    "sep",
    "pto",
    "wand",
    "emp",
    "union",
    "intersection",
    "setminus",
    "member",
    "singleton",
    "insert",
    "card",
    "complement",
    "subset",
    "join",
    "product",
    "transpose",
    "tclosure",
    "emptyset",
    "univset",
};
// Families of theory names, by their prefix.
constexpr std::string_view kTheoryPrefixes[] = {"str.", "re.",   "seq.", "set.",   "bag.",      "rel.", "fp.",
                                                "ff.",  "real.", "int.", "tuple.", "nullable.", "sep.", "bv"};

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_simple_symbol_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("~!@$%^&*_-+=<>.?/").find(c) != std::string_view::npos;
}

struct LogicRow {
  std::string_view name;
  LogicFeatures features;
};

// Q (quantifiers), N (nonlinear), I (Int sort), R (Real sort).
constexpr LogicRow kLogics[] = {
    {"QF_LIA", {false, false, true, false}}, {"QF_NIA", {false, true, true, false}},
    {"QF_LRA", {false, false, false, true}}, {"QF_NRA", {false, true, false, true}},
    {"QF_LIRA", {false, false, true, true}}, {"QF_NIRA", {false, true, true, true}},
    {"LIA", {true, false, true, false}},     {"NIA", {true, true, true, false}},
    {"LRA", {true, false, false, true}},     {"NRA", {true, true, false, true}},
    {"LIRA", {true, false, true, true}},     {"NIRA", {true, true, true, true}},
    {"AUFLIRA", {true, false, true, true}},  {"AUFNIRA", {true, true, true, true}},
    {"ALL", {true, true, true, true}},
};

}  // namespace

std::string smtlib_quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

Result<std::string, SmtlibError> smtlib_quote_symbol(std::string_view name) {
  if (name.find_first_of("|\\") != std::string_view::npos) {
    return err(SmtlibError::symbol_conflict("symbol name " + smtlib_quoted_name(name) +
                                            " contains '|' or '\\', which SMT-LIB 2 cannot quote"));
  }
  auto barred = [&] { return "|" + std::string(name) + "|"; };
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return barred();
  if (!std::all_of(name.begin(), name.end(), is_simple_symbol_char)) return barred();
  if (std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end()) return barred();
  return std::string(name);
}

bool smtlib_name_clashes(std::string_view name) {
  if (std::find(std::begin(kTheoryNames), std::end(kTheoryNames), name) != std::end(kTheoryNames)) return true;
  // Symbols beginning with '.' or '@' are the solvers' own.
  if (!name.empty() && (name[0] == '.' || name[0] == '@')) return true;
  // An operator made of punctuation only.
  if (!name.empty() && std::none_of(name.begin(), name.end(), is_letter_or_digit) &&
      std::all_of(name.begin(), name.end(), is_simple_symbol_char)) {
    return true;
  }
  for (std::string_view prefix : kTheoryPrefixes) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    // "bv" starts a theory name only when lower-case letters and digits
    // follow (bvadd, bv2nat); the others are followed by anything.
    if (prefix != "bv") return true;
    const std::string_view rest = name.substr(2);
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
      return true;
  }
  return false;
}

std::map<std::string, std::string> smtlib_written_names(const std::vector<std::string>& names) {
  std::set<std::string> taken(names.begin(), names.end());
  std::map<std::string, std::string> out;
  for (const std::string& name : names) {
    std::string raw = name;
    if (smtlib_name_clashes(name)) {
      // v_name, v__name, ...: the first that is no other symbol's of the
      // formula (a name beginning with "v_" clashes with no theory).
      std::string underscores = "_";
      while (taken.count(raw = "v" + underscores + name) != 0) underscores += '_';
      taken.insert(raw);
    }
    // A name that cannot be quoted is refused where it is written.
    if (auto quoted = smtlib_quote_symbol(raw)) out.emplace(name, std::move(*quoted));
  }
  return out;
}

Result<std::string, SmtlibError> smtlib_symbol_text(const SmtlibContext& ctx, std::string_view name) {
  if (auto it = ctx.written_names.find(std::string(name)); it != ctx.written_names.end()) return it->second;
  if (auto written = smtlib_written_names({std::string(name)}); !written.empty()) return written.begin()->second;
  return smtlib_quote_symbol(name);  // its refusal
}

std::string smtlib_integer_literal(const BigInt& n) {
  if (sgn(n) < 0) {
    BigInt m = -n;
    return "(- " + m.get_str() + ")";
  }
  return n.get_str();
}

const std::vector<std::string_view>& smtlib_logic_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& row : kLogics) v.push_back(row.name);
    return v;
  }();
  return names;
}

std::optional<LogicFeatures> logic_features(std::string_view name) {
  for (const auto& row : kLogics) {
    if (row.name == name) return row.features;
  }
  return std::nullopt;
}

std::string_view smtlib_kind_description(NodeKind kind) {
  static constexpr std::string_view kDescriptions[] = {"a symbol",
                                                       "an integer",
                                                       "a rational",
                                                       "a float",
                                                       "a sum",
                                                       "a product",
                                                       "a power",
                                                       "a function application",
                                                       "a piecewise expression",
                                                       "a predicate",
                                                       "a universally quantified formula",
                                                       "an existentially quantified formula",
                                                       "a big-O remainder",
                                                       "a root sum"};
  auto i = static_cast<std::size_t>(kind);
  if (i >= std::size(kDescriptions)) panic("smtlib_kind_description: node kind out of range");
  return kDescriptions[i];
}

}  // namespace veltrane
