// SMT-LIB 2 lexical pieces: symbol quoting, integer literals, the logic
// table, and the texts error messages use for names and node kinds.

#include <algorithm>
#include <array>
#include <cstdio>

#include "logic/smtlib.hpp"

namespace veltrane {
namespace {

// Words SMT-LIB 2 reserves or predefines in the arithmetic logics; a symbol
// spelled like one of them is written between bars.
constexpr std::array<std::string_view, 41> kReserved = {
    "!",           "_",          "as",        "let",           "exists",      "forall",       "match",
    "par",         "assert",     "check-sat", "declare-const", "declare-fun", "declare-sort", "define-fun",
    "define-sort", "exit",       "get-model", "get-value",     "push",        "pop",          "set-info",
    "set-logic",   "set-option", "Bool",      "Int",           "Real",        "true",         "false",
    "not",         "and",        "or",        "xor",           "ite",         "distinct",     "abs",
    "div",         "mod",        "to_real",   "to_int",        "is_int",      "divisible"};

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
