/*
 * Writes expression nodes from the pool as Lean 4 text, in one recursive walk that appends to a
 * single string, and supplies the name, template and lookup helpers used around that text. Failure
 * travels inside the text: a refused name, an unprintable node or an exceeded limit becomes the
 * word "sorry", which a plain text search finds later. The lemma table serves both ends of the
 * work. Its names are refused for variables while printing, and its renames are applied to
 * finished text, where a variable sharing a lemma's name would be renamed along with it.
 */
#include "codegen/lean_term.hpp"

#include <iterator>
#include <unordered_set>
#include <variant>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "kernel/numbers.hpp"
#include "real/lean_export.hpp"

namespace veltrane {

namespace {

// The name's Lean function when it has a fixed one.
std::optional<std::string_view> lean_fixed_function(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"sin", "Real.sin"},   {"cos", "Real.cos"},     {"tan", "Real.tan"},     {"exp", "Real.exp"},
      {"log", "Real.log"},   {"sqrt", "Real.sqrt"},   {"sinh", "Real.sinh"},   {"cosh", "Real.cosh"},
      {"tanh", "Real.tanh"}, {"atan", "Real.arctan"}, {"asin", "Real.arcsin"}, {"gamma", "Real.Gamma"},
  };
  // A name without a row yields none, and the printer then falls back to lean_name.
  for (const auto& [n, lean] : kTable) {
    if (n == name) return lean;
  }
  return std::nullopt;
}

// Names the Lean files refer to themselves, and the constants a variable of
// the same name would resolve to (open Real brings in its functions): quoting
// cannot make them fresh. The lemma names of lean_lemma_names (as written and
// as emitted, since the renames run over the finished text) and the first
// part of each dotted one join them.
// clang-format off
constexpr std::string_view kLeanTakenNames[] = {
    "Real", "deriv", "Set", "Filter", "Topology", "Finset", "Nat", "MeasureTheory", "Continuous", "HasDerivAt",
    "IntervalIntegrable", "nhds", "nhdsWithin", "slope", "rfl", "True", "False", "true", "false", "sin", "cos",
    "tan", "exp", "log", "sqrt", "sinh", "cosh", "tanh", "arctan", "arcsin", "Gamma", "hne", "hx", "hy", "ha",
    "hb", "hf", "hg", "hinv", "hsq", "hderiv", "hint", "hxpos", "hk", "hk0", "htel", "hn"};
// clang-format on

using LeanNameSet = std::unordered_set<std::string_view>;

bool lean_taken_name(std::string_view name) {
  // Built once, on first use. The set holds views rather than copies, so the characters behind the
  // lemma rows must stay alive as long as the set does.
  static const LeanNameSet kSet = [] {
    LeanNameSet out(std::begin(kLeanTakenNames), std::end(kLeanTakenNames));
    for (const LeanLemmaName& row : lean_lemma_names()) {
      for (std::string_view n : {row.written, row.emitted}) {
        out.insert(n);
        // For a dotted name this adds the part before the first dot, so Set.notMem_uIcc_of_lt also
        // reserves Set. Without a dot, find gives npos and the whole name is inserted again, which
        // the set ignores.
        out.insert(n.substr(0, n.find('.')));
      }
    }
    return out;
  }();
  return kSet.contains(name);
}

// One walk: appends to `out` and gives up (overflow) past the cap or when
// the budget stops it.
struct LeanTermPrinter {
  const ExprPool& pool;
  bool neg_one_as_minus;
  std::string out;
  // Sticky: once set, each further print returns at once and lean_real_term discards the text.
  // That is why the early returns may leave parentheses unclosed.
  bool overflow = false;
  std::uint32_t polls = 0;

  bool stop() {
    if (overflow) return true;
    // The size is tested on entry to a node, so the text can pass the cap by what was appended
    // since the last test.
    if (out.size() > kLeanTermCap) overflow = true;
    // The mask lets the budget be polled on every 1024th node only, which keeps the poll cheap on
    // large terms.
    if ((++polls & 1023u) == 0 && poll_budget()) overflow = true;
    return overflow;
  }

  void joined(const IdList& args, std::string_view sep) {
    bool first = true;
    for (ExprId a : args) {
      if (!first) out += sep;
      first = false;
      print(a);
      if (overflow) return;
    }
  }

  void print(ExprId id) {
    if (stop()) return;
    const ExprNode& n = pool.get(id);
    if (std::holds_alternative<node::Symbol>(n)) {
      // Dereferencing is fine here because lean_symbol_name gives none only for nodes that are not
      // Symbols. A refused name comes back as "sorry" and is written bare, without a type.
      const std::string name = *lean_symbol_name(pool, id);
      if (name == "sorry") {
        out += name;
        return;
      }
      out += '(';
      out += name;
      out += " : ℝ)";
    } else if (const auto* i = std::get_if<node::Integer>(&n)) {
      if (i->value.fits_slong_p()) {
        out += '(';
        out += bigint_text(i->value);
        out += " : ℝ)";
      } else {
        out += "sorry";
      }
    } else if (const auto* q = std::get_if<node::Rational>(&n)) {
      // The ascription encloses the whole quotient, as in (3 / 4 : ℝ), so Lean reads a real
      // division and not the truncating one on ℕ. Numerator and denominator must each fit a signed
      // long.
      if (q->value.get_num().fits_slong_p() && q->value.get_den().fits_slong_p()) {
        out += '(';
        out += bigint_text(q->value.get_num());
        out += " / ";
        out += bigint_text(q->value.get_den());
        out += " : ℝ)";
      } else {
        out += "sorry";
      }
    } else if (const auto* f = std::get_if<node::Float>(&n)) {
      if (f->value.is_nan() || f->value.is_inf()) {
        out += "sorry";
      } else {
        out += '(';
        out += bigfloat_text(f->value);
        out += " : ℝ)";
      }
    } else if (const auto* a = std::get_if<node::Add>(&n)) {
      out += '(';
      joined(a->args, " + ");
      out += ')';
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      print_mul(m->args);
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      print_pow(p->base, p->exp);
    } else if (const auto* fn = std::get_if<node::Func>(&n)) {
      // The table is asked first because lean_name refuses names such as sin and exp. A sin node
      // without arguments misses this branch and therefore prints with "sorry" as its function.
      if (auto lean = lean_fixed_function(std::string_view(fn->name)); lean && !fn->args.empty()) {
        out += *lean;
        out += " (";
        print(fn->args[0]);
        out += ')';
      } else {
        out += lean_name(std::string_view(fn->name));
        out += " (";
        // Several arguments print as one tuple, f (a, b), not as the curried f a b.
        joined(fn->args, ", ");
        out += ')';
      }
    } else {
      out += "sorry";
    }
  }

  void print_mul(const IdList& args) {
    if (neg_one_as_minus) {
      std::size_t minus_ones = 0;
      // The factors equal to −1 are counted before they are dropped, since factors_without_neg_one
      // removes all of them and the sign would otherwise be lost.
      for (ExprId a : args) minus_ones += lean_is_integer(pool, a, -1) ? 1 : 0;
      std::vector<ExprId> rest = factors_without_neg_one(pool, std::vector<ExprId>(args.begin(), args.end()));
      // With the factors −1, x, y the result has the shape (-(x * y)), and with −1, x it is (-x).
      // Two factors −1, or a product of nothing else, take the plain form below, which keeps each
      // factor.
      if (minus_ones == 1 && !rest.empty()) {
        out += "(-";
        if (rest.size() == 1) {
          print(rest[0]);
        } else {
          out += '(';
          for (std::size_t i = 0; i < rest.size() && !overflow; ++i) {
            if (i > 0) out += " * ";
            print(rest[i]);
          }
          out += ')';
        }
        out += ')';
        return;
      }
    }
    out += '(';
    joined(args, " * ");
    out += ')';
  }

  // The power gets no outer parentheses: in Lean ^ and ⁻¹ bind tighter than *, + and the unary
  // minus, and the base is already wrapped. Integer exponents are typed ℕ, so negative ones go
  // through the inverse: x to the −3 becomes (x)⁻¹ ^ (3 : ℕ).
  void print_pow(ExprId base, ExprId exp) {
    const auto* e = std::get_if<node::Integer>(&pool.get(exp));
    static const BigInt kMinusTwoPow63 = -(BigInt(1) << 63);
    out += '(';
    print(base);
    out += ')';
    if (e != nullptr && e->value == -1) {
      out += "⁻¹";
    } else if (e != nullptr && e->value <= -2 && e->value >= kMinusTwoPow63) {
      out += "⁻¹ ^ (";
      out += bigint_text(-e->value);
      out += " : ℕ)";
    } else if (e != nullptr && e->value >= 0) {
      out += " ^ (";
      out += bigint_text(e->value);
      out += " : ℕ)";
    } else {
      // Reached by non-integer exponents, such as 1/2 printed as (1 / 2 : ℝ), and by integers
      // below −2^63, which print turns into "sorry".
      out += " ^ ";
      print(exp);
    }
  }
};

}  // namespace

std::string lean_name(std::string_view name) {
  const std::optional<std::vector<char32_t>> cps = lean_code_points(name);
  // The taken names are tested before the plain-name shortcut below, because a name like deriv
  // would otherwise be returned unchanged and clash.
  if (!cps || cps->empty() || lean_taken_name(name)) return "sorry";
  for (char32_t c : *cps) {
    // The guillemets are refused because they delimit Lean's quoted names, so one inside the name
    // would break the quoting below.
    if (c < 0x20 || c == 0x7F || c == U'\u00AB' || c == U'\u00BB') return "sorry";
  }
  if (lean_plain_name(name)) return std::string(name);
  return "\u00AB" + std::string(name) + "\u00BB";
}

std::optional<std::string> lean_symbol_name(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  if (s == nullptr) return std::nullopt;
  // This test must precede lean_name, which judges spelling alone and could let these symbols
  // through as ordinary real variables.
  if (std::string_view(s->name) == "\u221E" || is_imaginary_unit(pool, id)) return "sorry";
  return lean_name(std::string_view(s->name));
}

// The fallback covers other node kinds only; a Symbol whose name is refused still gives "sorry".
std::string lean_symbol_name_or_x(const ExprPool& pool, ExprId id) { return lean_symbol_name(pool, id).value_or("x"); }

std::string lean_real_term(const ExprPool& pool, ExprId id, bool neg_one_as_minus) {
  LeanTermPrinter p{pool, neg_one_as_minus, {}};
  p.print(id);
  // The size is tested again because the last appends come after the final call of stop. Partial
  // text is never returned.
  if (p.overflow || p.out.size() > kLeanTermCap) return "sorry";
  return std::move(p.out);
}

std::vector<std::string> lean_real_terms(const ExprPool& pool, const std::vector<ExprId>& ids, bool neg_one_as_minus) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  // Each term has its own cap and poll count, so one that fails becomes "sorry" without affecting
  // its neighbours, and positions match those of ids.
  for (ExprId id : ids) out.push_back(lean_real_term(pool, id, neg_one_as_minus));
  return out;
}

std::vector<ExprId> factors_without_neg_one(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::vector<ExprId> out;
  for (ExprId id : ids) {
    // Repeated factors are all dropped: −1, x, −1 leaves x. The caller has to account for the
    // sign.
    if (!lean_is_integer(pool, id, -1)) out.push_back(id);
  }
  return out;
}

std::optional<std::string> lean_number_term(const ExprPool& pool, ExprId id) {
  if (!lean_is_number(pool, id)) return std::nullopt;
  // An Integer or Rational too large to print still yields a value here, namely "sorry", not none.
  return lean_real_term(pool, id, false);
}

std::optional<std::tuple<ExprId, ExprId, bool>> split_numeric_factor(const ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.get(id));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  // The first factor wins when both are numeric. 3·x gives (3, x, true) and x·3 gives (3, x,
  // false), so a caller can restore the written order.
  if (lean_is_number(pool, m->args[0])) return std::tuple{m->args[0], m->args[1], true};
  if (lean_is_number(pool, m->args[1])) return std::tuple{m->args[1], m->args[0], false};
  return std::nullopt;
}

std::string lean_point_term(const ExprPool& pool, ExprId id) {
  if (lean_is_integer(pool, id, 0)) return "(0 : ℝ)";
  if (lean_is_integer(pool, id, 1)) return "(1 : ℝ)";
  return lean_real_term(pool, id, false);
}

bool lean_has_placeholder(std::string_view text) {
  // This matches substrings, so a variable called admittance also causes the text to be withheld.
  return text.find("sorry") != std::string_view::npos || text.find("admit") != std::string_view::npos;
}

std::string lean_withhold_placeholder(std::string text) {
  if (lean_has_placeholder(text)) return {};
  return text;
}

std::string lean_fmt(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  const std::string_view* argv = args.begin();
  const std::size_t argc = args.size();
  std::size_t total = tmpl.size();
  for (std::string_view a : args) total += a.size();
  std::string out;
  out.reserve(total);
  std::size_t next = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    if (c == '{') {
      std::size_t j = i + 1;
      while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9') ++j;
      // Only {} and {digits} count as placeholders; other braces, as in {x | x > 0}, are copied. A
      // literal {0} in Lean text must therefore be passed in as an argument.
      if (j < tmpl.size() && tmpl[j] == '}') {
        std::size_t index = 0;
        if (j == i + 1) {
          // Numbered placeholders do not move this counter: "{} {0} {}" with a and b gives "a a
          // b".
          index = next++;
        } else {
          for (std::size_t k = i + 1; k < j; ++k) index = index * 10 + static_cast<std::size_t>(tmpl[k] - '0');
        }
        if (index >= argc) panic("lean_fmt: placeholder without argument");
        out += argv[index];
        // Continues after the closing brace. The inserted argument is not scanned, so braces
        // inside it survive.
        i = j;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::optional<std::int64_t> lean_small_integer(const ExprPool& pool, ExprId id) {
  const auto* i = std::get_if<node::Integer>(&pool.get(id));
  if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(i->value.get_si());
}

bool lean_is_integer(const ExprPool& pool, ExprId id, std::int64_t v) {
  auto n = lean_small_integer(pool, id);
  // An Integer outside the signed long range has no small value and so equals no v.
  return n && *n == v;
}

bool lean_is_number(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  // Floats are excluded, so split_numeric_factor finds no numeric factor in 2.5·x.
  return std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n);
}

std::optional<std::pair<std::string, ExprId>> lean_unary_func(const ExprPool& pool, ExprId id) {
  const auto* f = std::get_if<node::Func>(&pool.get(id));
  if (f == nullptr || f->args.size() != 1) return std::nullopt;
  return std::pair{std::string(std::string_view(f->name)), f->args[0]};
}

std::optional<std::vector<ExprId>> lean_add_args(const ExprPool& pool, ExprId id) {
  const auto* a = std::get_if<node::Add>(&pool.get(id));
  if (a == nullptr) return std::nullopt;
  return std::vector<ExprId>(a->args.begin(), a->args.end());
}

namespace {

// Appends to out without clearing it; kinds not listed add nothing. A new node kind with children
// needs a branch here, or occurs_inside will not look below it. Bound variables are listed too, so
// a quantifier's own variable counts as an occurrence.
void lean_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  const ExprNode& n = pool.get(id);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    out.insert(out.end(), a->args.begin(), a->args.end());
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    out.insert(out.end(), m->args.begin(), m->args.end());
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    out.insert(out.end(), f->args.begin(), f->args.end());
  } else if (const auto* pr = std::get_if<node::Predicate>(&n)) {
    out.insert(out.end(), pr->args.begin(), pr->args.end());
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    out.push_back(p->base);
    out.push_back(p->exp);
  } else if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
    for (const auto& [c, v] : pw->branches) {
      out.push_back(c);
      out.push_back(v);
    }
    out.push_back(pw->otherwise);
  } else if (const auto* fa = std::get_if<node::Forall>(&n)) {
    out.push_back(fa->var);
    out.push_back(fa->body);
  } else if (const auto* ex = std::get_if<node::Exists>(&n)) {
    out.push_back(ex->var);
    out.push_back(ex->body);
  } else if (const auto* b = std::get_if<node::BigO>(&n)) {
    out.push_back(b->arg);
  } else if (const auto* r = std::get_if<node::RootSum>(&n)) {
    out.push_back(r->var);
    out.push_back(r->body);
  }
}

}  // namespace

bool occurs_inside(const ExprPool& pool, ExprId id, ExprId target) {
  std::vector<ExprId> stack;
  lean_children(pool, id, stack);
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    ExprId c = stack.back();
    stack.pop_back();
    // Comparing ids is enough because equal subexpressions share one node.
    if (c == target) return true;
    // Shared nodes are expanded once, which bounds the work by the number of distinct nodes and
    // not by the much larger printed size.
    if (!seen.insert(c).second) continue;
    lean_children(pool, c, stack);
  }
  return false;
}

const std::vector<LeanLemmaName>& lean_lemma_names() {
  // Built once and kept for the rest of the program, so the returned reference stays valid.
  static const std::vector<LeanLemmaName> kNames = [] {
    return std::vector<LeanLemmaName>{
#include "codegen/lean_lemma_list.inc"
    };
  }();
  return kNames;
}

namespace {

bool lean_name_char(char c) {
  // The dot and the prime count as name characters, so a lemma name is not matched inside a longer
  // dotted or primed one.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '\'';
}

}  // namespace

std::string lean_finish_names(std::string text) {
  // Rows apply in table order, each to the result of the one before, so a name emitted by one row
  // can be renamed again by a later row.
  for (const LeanLemmaName& row : lean_lemma_names()) {
    if (row.written == row.emitted) continue;
    std::string out;
    std::size_t pos = 0;
    while (true) {
      std::size_t hit = text.find(row.written, pos);
      if (hit == std::string::npos) break;
      const std::size_t end = hit + row.written.size();
      // Only whole names are replaced. With a row from a.b to a.c, the text "a.b a.b'" becomes
      // "a.c a.b'": the second hit is followed by a prime, so it is copied as it stands and the
      // search resumes after it.
      if ((hit > 0 && lean_name_char(text[hit - 1])) || (end < text.size() && lean_name_char(text[end]))) {
        out.append(text, pos, end - pos);
        pos = end;
        continue;
      }
      out.append(text, pos, hit - pos);
      out += row.emitted;
      pos = hit + row.written.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
  }
  return text;
}

}  // namespace veltrane
