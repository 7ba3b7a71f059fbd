// LaTeX rendering. Each node kind has one template; children are rendered
// first and parenthesised ("\left(" ... "\right)") only where their
// precedence is too low for the context. Numbers print exactly and at any
// size; the coefficient of a product is the exact product of its numeric
// factors and is never reduced.

#include "kernel/latex.hpp"

#include "base/overloaded.hpp"
#include "kernel/stop_poll.hpp"

namespace veltrane {
namespace {

std::string wrap(const std::string& text) { return "\\left(" + text + "\\right)"; }

// A power base keeps its text bare only at the atom level.
std::string base_text(const ExprPool& pool, ExprId base) {
  TypesetText b = write_latex(pool, base);
  // The comparison is strict, so a base that is itself a power is wrapped: (x^2)^3 prints as
  // \left(x^2\right)^3, where the bare text would be a double superscript. Quantifiers and root
  // sums report the atom level, so precedence alone would let them through and the exponent would
  // attach to the end of their body.
  return b.precedence > kPrecPower && !runs_to_right_end(pool, base) ? std::move(b.text) : wrap(b.text);
}

// A predicate's operand or a sum's term, parenthesised where it would read as
// another expression.
std::string operand_text(const ExprPool& pool, ExprId id, bool parenthesise) {
  std::string t = write_latex(pool, id).text;
  return parenthesise ? wrap(t) : t;
}

// The body of a root sum: a sum is parenthesised, since ∑ binds more
// tightly than +.
std::string root_sum_body(const ExprPool& pool, ExprId body) {
  TypesetText t = write_latex(pool, body);
  return t.precedence <= kPrecSum ? wrap(t.text) : std::move(t.text);
}

std::string text_of(const ExprPool& pool, ExprId id) { return write_latex(pool, id).text; }

std::string join_texts(const ExprPool& pool, const std::vector<ExprId>& ids, std::string_view sep) {
  return join_written(pool, ids, sep, write_latex);
}

std::string frac(const std::string& num, const std::string& den) { return "\\frac{" + num + "}{" + den + "}"; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The head of a subscripted name: its Greek macro, else the escaped text.
std::string latex_head(std::string_view head) {
  if (auto g = greek_latex(head)) return std::string(*g);
  return latex_escape_name(head);
}

// The text after the first underscore of a name. A single further underscore
// stays a subscript (b_c); each further one opens a braced subscript of its
// own (b_{c_d}), so no name produces a double subscript; an empty subscript
// is written {}. Iterative, so a long run of underscores cannot exhaust the
// stack.
std::string latex_subscript_tail(std::string_view tail) {
  std::string out;
  std::size_t open = 0;
  for (;;) {
    // For the name a_b_c_d the tail is b_c_d: the first pass writes b_ and opens a brace because
    // the rest c_d still has an underscore, the second writes c_ and then d, and one brace is
    // closed after the loop, giving b_{c_d}.
    std::size_t us = tail.find('_');
    if (us == std::string_view::npos) {
      out += latex_escape_name(tail);
      break;
    }
    out += latex_escape_name(tail.substr(0, us));
    out += '_';
    std::string_view rest = tail.substr(us + 1);
    if (rest.empty()) {
      out += "{}";
      break;
    }
    if (rest.find('_') == std::string_view::npos) {
      out += latex_escape_name(rest);
      break;
    }
    out += '{';
    ++open;
    tail = rest;
  }
  out.append(open, '}');
  return out;
}

std::string subscripted(std::string_view head, std::string tail) {
  // The braces around the head keep a multi-letter name one unit under the subscript, and an empty
  // head is still valid: _x becomes {}_{x}, alpha_1 becomes {\alpha}_{1}.
  return "{" + latex_head(head) + "}_{" + std::move(tail) + "}";
}

// True when q = 1/d with 1 < d < 2^63.
std::optional<BigInt> unit_fraction_root(const ExprPool& pool, ExprId exp) {
  const auto* r = std::get_if<node::Rational>(&pool.get(exp));
  // An exponent of 1/3 yields 3, while 2/3 and -1/3 yield nothing. A d of 2^63 or more is also
  // refused, and write_latex_pow then prints the exponent as an ordinary fraction.
  if (r == nullptr || r->value.get_num() != 1) return std::nullopt;
  const BigInt& d = r->value.get_den();
  static const BigInt two63 = BigInt(1) << 63;
  if (d > 1 && d < two63) return d;
  return std::nullopt;
}

}  // namespace

std::int32_t func_precedence(std::string_view name, std::size_t n_args) {
  // exp prints as a power of e, so at the atom level its square would become e^x^2, a double
  // superscript; kPrecPower makes base_text wrap it, and sqrt is treated alike. Without arguments
  // both names take the default function form of write_latex_func, which is an atom, hence the
  // n_args test.
  return n_args >= 1 && (name == "exp" || name == "sqrt") ? kPrecPower : kPrecAtom;
}

// write_latex gives these kinds kPrecAtom although their body has no closing delimiter, so
// whatever is printed after them would read as part of the body. Callers that put text behind an
// operand must ask here as well as compare precedences.
bool runs_to_right_end(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::RootSum: return true;
    default: return false;
  }
}

bool wrap_predicate_operand(const ExprPool& pool, PredicateKind parent, ExprId operand) {
  const NodeKind kind = pool.kind(operand);
  if (kind == NodeKind::Forall || kind == NodeKind::Exists) return true;
  if (kind != NodeKind::Predicate) return false;
  const PredicateKind k = std::get<node::Predicate>(pool.get(operand)).kind;
  const auto is_and_or = [](PredicateKind p) { return p == PredicateKind::And || p == PredicateKind::Or; };
  if (parent == PredicateKind::Not) return is_and_or(k);
  // And inside And stays bare since regrouping leaves the meaning unchanged; Or inside And, or the
  // reverse, is wrapped, as in a \land \left(b \lor c\right). Relations stay bare here.
  if (is_and_or(parent)) return is_and_or(k) && k != parent;
  return k != PredicateKind::True && k != PredicateKind::False;  // the side of a relation
}

bool wrap_sum_term(const ExprPool& pool, ExprId term) {
  const NodeKind kind = pool.kind(term);
  // The same rule as for the side of a relation. Other kinds give false, so a nested sum stays
  // bare: a plus (b + c) prints a + b + c with the same value.
  if (kind == NodeKind::Forall || kind == NodeKind::Exists) return true;
  if (kind != NodeKind::Predicate) return false;
  const PredicateKind k = std::get<node::Predicate>(pool.get(term)).kind;
  return k != PredicateKind::True && k != PredicateKind::False;
}

std::string join_strings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string join_written(const ExprPool& pool, const std::vector<ExprId>& ids, std::string_view sep,
                         TypesetWriter write) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += sep;
    out += write(pool, ids[i]).text;
  }
  return out;
}

std::string write_signed_sum(const ExprPool& pool, const std::vector<ExprId>& terms, SignedTermWriter term,
                             SignedTermWriter followed) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    SignedText t = (followed != nullptr && i + 1 < terms.size() ? followed : term)(pool, terms[i]);
    // Signs are written here, apart from the texts. Signs -1, 1, -1 with texts x, 2, y give -x + 2
    // - y: the first term shows a minus without spaces, or nothing for a plus.
    if (i == 0) {
      if (t.sign < 0) out += '-';
    } else {
      out += t.sign < 0 ? " - " : " + ";
    }
    out += t.text;
  }
  return out;
}

TypesetText number_text(std::string text) {
  // The level must be taken before the text is moved out on the next line. The sign is read from
  // the text itself, so integers and floats share this test: 3 is an atom, -3 gets kPrecNegative.
  std::int32_t level = !text.empty() && text[0] == '-' ? kPrecNegative : kPrecAtom;
  return TypesetText{std::move(text), level};
}

void classify_product_factor(const ExprPool& pool, ExprId factor, ProductParts& parts) {
  // The factors 2, 3/4 and x multiply the numerator by 6 and the denominator by 4 and put x in
  // others. Floats go to others along with the symbols, and others keeps the factor order.
  const ExprNode& n = pool.get(factor);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    parts.numerator *= i->value;
  } else if (const auto* q = std::get_if<node::Rational>(&n)) {
    parts.numerator *= q->value.get_num();
    parts.denominator *= q->value.get_den();
  } else {
    parts.others.push_back(factor);
  }
}

// Moves the sign out of the coefficient and leaves both parts non-negative, so it must run after
// the last factor is classified and before the coefficient is printed. -3 over -2 flips twice and
// yields sign 1 with 3 over 2.
int product_parts_sign(ProductParts& parts) {
  int sign = 1;
  if (parts.numerator < 0) {
    sign = -sign;
    parts.numerator = -parts.numerator;
  }
  if (parts.denominator < 0) {
    sign = -sign;
    parts.denominator = -parts.denominator;
  }
  return sign;
}

std::optional<std::string> negative_integer_exponent(const ExprPool& pool, ExprId factor) {
  const auto* p = std::get_if<node::Pow>(&pool.get(factor));
  if (p == nullptr) return std::nullopt;
  const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
  if (e == nullptr) return std::nullopt;
  static const BigInt two63 = BigInt(1) << 63;
  BigInt k = -e->value;
  // The factor x^-3 gives 3; exponents of zero or more give nothing. The upper bound includes
  // 2^63, the magnitude of the lowest signed 64-bit integer, and a factor beyond it stays in the
  // numerator as an ordinary power.
  if (k < 1 || k > two63) return std::nullopt;
  return bigint_text(k);
}

std::optional<std::string_view> greek_latex(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string_view macro;
  };
  // The 23 Greek names (no omicron), small and capital. LaTeX has macros only
  // for the capitals that differ from Latin letters; the others are the
  // upright Latin capital of the same shape.
  static constexpr Entry table[] = {
      {"alpha", "\\alpha"},
      {"beta", "\\beta"},
      {"gamma", "\\gamma"},
      {"delta", "\\delta"},
      {"epsilon", "\\epsilon"},
      {"zeta", "\\zeta"},
      {"eta", "\\eta"},
      {"theta", "\\theta"},
      {"iota", "\\iota"},
      {"kappa", "\\kappa"},
      {"lambda", "\\lambda"},
      {"mu", "\\mu"},
      {"nu", "\\nu"},
      {"xi", "\\xi"},
      {"pi", "\\pi"},
      {"rho", "\\rho"},
      {"sigma", "\\sigma"},
      {"tau", "\\tau"},
      {"upsilon", "\\upsilon"},
      {"phi", "\\phi"},
      {"chi", "\\chi"},
      {"psi", "\\psi"},
      {"omega", "\\omega"},
      {"Alpha", "\\mathrm{A}"},
      {"Beta", "\\mathrm{B}"},
      {"Gamma", "\\Gamma"},
      {"Delta", "\\Delta"},
      {"Epsilon", "\\mathrm{E}"},
      {"Zeta", "\\mathrm{Z}"},
      {"Eta", "\\mathrm{H}"},
      {"Theta", "\\Theta"},
      {"Iota", "\\mathrm{I}"},
      {"Kappa", "\\mathrm{K}"},
      {"Lambda", "\\Lambda"},
      {"Mu", "\\mathrm{M}"},
      {"Nu", "\\mathrm{N}"},
      {"Xi", "\\Xi"},
      {"Pi", "\\Pi"},
      {"Rho", "\\mathrm{P}"},
      {"Sigma", "\\Sigma"},
      {"Tau", "\\mathrm{T}"},
      {"Upsilon", "\\Upsilon"},
      {"Phi", "\\Phi"},
      {"Chi", "\\mathrm{X}"},
      {"Psi", "\\Psi"},
      {"Omega", "\\Omega"},
      {"lamda", "\\lambda"},
      {"inf", "\\infty"},
      {"oo", "\\infty"},
      // The pool's own positive infinity is the Symbol "∞", which LaTeX
      // cannot typeset as a raw character in math mode.
      {"\u221E", "\\infty"},
  };
  for (const Entry& e : table)
    if (e.name == name) return e.macro;
  return std::nullopt;
}

std::string latex_escape_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '#':
      case '%':
      case '&':
      case '$':
      case '_':
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      // The text symbols are invalid in math mode on their own; \text
      // (amsmath) sets them in a text box.
      case '\\': out += "\\text{\\textbackslash{}}"; break;
      case '~': out += "\\text{\\textasciitilde{}}"; break;
      case '^': out += "\\text{\\textasciicircum{}}"; break;
      default: out += c;
    }
  }
  return out;
}

std::string write_latex_symbol(std::string_view name) {
  if (auto g = greek_latex(name)) return std::string(*g);
  if (std::size_t us = name.find('_'); us != std::string_view::npos)
    return subscripted(name.substr(0, us), latex_subscript_tail(name.substr(us + 1)));
  // Splits a name made of ASCII letters and then digits up to its end: x12 has letters = 1 and
  // digits = 3 and gives {x}_{12}, alpha1 gives {\alpha}_{1}. x1y stops at 2 of 3 characters, and
  // 12 has no letters, so both are printed as they are.
  std::size_t letters = 0;
  while (letters < name.size() && is_ascii_letter(name[letters])) ++letters;
  std::size_t digits = letters;
  while (digits < name.size() && is_ascii_digit(name[digits])) ++digits;
  if (letters > 0 && digits > letters && digits == name.size())
    return subscripted(name.substr(0, letters), std::string(name.substr(letters)));
  return latex_escape_name(name);
}

// Moves the minus of an integer, rational or product from the text to the sign, so that
// write_signed_sum prints a - 3 and not a + -3. -1/2 gives sign -1 with \frac{1}{2}.
SignedText latex_signed_term(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    return {i->value < 0 ? -1 : 1, bigint_text(abs(i->value))};
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    const BigInt& p = q->value.get_num();
    return {p < 0 ? -1 : 1, frac(bigint_text(abs(p)), bigint_text(q->value.get_den()))};
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) return write_latex_product(pool, m->args);
  return {1, operand_text(pool, id, wrap_sum_term(pool, id))};
}

std::string write_latex_sum(const ExprPool& pool, const std::vector<ExprId>& terms) {
  return write_signed_sum(pool, terms, latex_signed_term);
}

// On true one text has been appended to the denominator; on false the list is untouched and the
// caller must place the factor itself. x^-1 appends x, x^-3 appends {x}^{3}. base_text has already
// wrapped a sum, so (x + 1)^-2 appends {\left(x + 1\right)}^{2}.
bool latex_denominator_factor(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominator) {
  std::optional<std::string> k = negative_integer_exponent(pool, factor);
  if (!k) return false;
  std::string b = base_text(pool, std::get<node::Pow>(pool.get(factor)).base);
  denominator.push_back(*k == "1" ? std::move(b) : "{" + b + "}^{" + *k + "}");
  return true;
}

namespace {

// The pieces of a product joined by juxtaposition, except where that would
// read as another expression: a piece after the first that begins with a
// minus sign (a negative number) is wrapped, or "x -1.5" would read as a
// difference; one that begins with a digit or a point follows a "\cdot", or
// "2 3^x" would read as 23^x and "1.5 2.5" as one number.
std::string join_product_pieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& p = pieces[i];
    if (i == 0) {
      out += p;
    } else if (!p.empty() && p[0] == '-') {
      out += " " + wrap(p);
    } else if (!p.empty() && ((p[0] >= '0' && p[0] <= '9') || p[0] == '.')) {
      out += " \\cdot " + p;
    } else {
      out += " " + p;
    }
  }
  return out;
}

}  // namespace

SignedText write_latex_product(const ExprPool& pool, const std::vector<ExprId>& factors) {
  // The order of steps matters: the numeric factors are folded into parts, the sign is taken out,
  // and the remaining factors are split over num and den. For -2, x and y^-1 this gives sign -1,
  // coefficient 2, num of 2 and x, den of y, and so \frac{2 x}{y}.
  ProductParts parts;
  for (ExprId f : factors) classify_product_factor(pool, f, parts);
  int sign = product_parts_sign(parts);

  std::vector<std::string> num, den;
  for (std::size_t k = 0; k < parts.others.size(); ++k) {
    const ExprId f = parts.others[k];
    if (latex_denominator_factor(pool, f, den)) continue;
    TypesetText t = write_latex(pool, f);
    const bool followed = k + 1 < parts.others.size();
    // A quantifier or root sum may stay bare as the last factor, but before another it would draw
    // that one into its body. A later factor that goes to the denominator also counts as
    // following.
    const bool bare = t.precedence >= kPrecProduct && !(followed && runs_to_right_end(pool, f));
    num.push_back(bare ? std::move(t.text) : wrap(t.text));
  }
  // The coefficient goes in front wherever the numbers stood among the factors: x, 3 and 1/2 print
  // as \frac{3}{2} x. A coefficient of 1 is left out, and 0 is printed before the other factors.
  if (parts.numerator != 1 || parts.denominator != 1) {
    std::string coefficient = parts.denominator == 1
                                  ? bigint_text(parts.numerator)
                                  : frac(bigint_text(parts.numerator), bigint_text(parts.denominator));
    num.insert(num.begin(), std::move(coefficient));
  }

  if (num.empty() && den.empty()) return {sign, "1"};
  if (den.empty()) return {sign, join_product_pieces(num)};
  // With nothing but reciprocals the numerator is 1, so x^-1 times y^-2 gives \frac{1}{x {y}^{2}}.
  return {sign, frac(num.empty() ? std::string("1") : join_product_pieces(num), join_product_pieces(den))};
}

std::string write_latex_pow(const ExprPool& pool, ExprId base, ExprId exp) {
  std::string b = base_text(pool, base);
  // The root forms come first: exponent 1/2 gives \sqrt{x} and 1/3 gives \sqrt[3]{x}. b comes from
  // base_text, so a sum keeps its parentheses under the root as well.
  if (auto d = unit_fraction_root(pool, exp)) {
    if (*d == 2) return "\\sqrt{" + b + "}";
    return "\\sqrt[" + bigint_text(*d) + "]{" + b + "}";
  }
  // -1 alone becomes a fraction here; x^-2 as a node of its own prints x^{-2}, while as a factor
  // of a product it moves to the denominator.
  if (const auto* i = std::get_if<node::Integer>(&pool.get(exp)); i != nullptr && i->value == -1) return frac("1", b);
  std::string e = text_of(pool, exp);
  // LaTeX takes just one token after ^, so an exponent of 10 needs the braces of x^{10}. size()
  // counts bytes, so a lone non-ASCII character gets braces too, which changes nothing in the
  // output.
  return b + "^" + (e.size() == 1 ? e : "{" + e + "}");
}

std::string write_latex_func(const ExprPool& pool, std::string_view name, const std::vector<ExprId>& args) {
  const std::size_t n = args.size();
  auto arg = [&](std::size_t i) { return text_of(pool, args[i]); };
  // Special forms, each used only when the node has the arguments it needs;
  // otherwise the default form below prints what there is.
  if (n >= 1) {
    if (name == "abs") return "\\left|" + arg(0) + "\\right|";
    if (name == "exp") {
      std::string e = arg(0);
      return "e^" + (e.size() == 1 ? e : "{" + e + "}");
    }
    if (name == "sqrt") return "\\sqrt{" + arg(0) + "}";
    if (name == "floor") return "\\lfloor " + arg(0) + " \\rfloor";
    if (name == "ceil") return "\\lceil " + arg(0) + " \\rceil";
    if (name == "EllipticK") return "K\\!\\left(" + arg(0) + "\\right)";
    // The n == 1 test leaves the two-argument EllipticE to the block below, which would never see
    // it otherwise.
    if (name == "EllipticE" && n == 1) return "E\\!\\left(" + arg(0) + "\\right)";
  }
  if (n >= 2) {
    if (name == "EllipticE") return "E\\!\\left(" + arg(0) + "\\,\\middle|\\," + arg(1) + "\\right)";
    if (name == "EllipticF") return "F\\!\\left(" + arg(0) + "\\,\\middle|\\," + arg(1) + "\\right)";
  }
  if (n >= 3 && name == "EllipticPi")
    return "\\Pi\\!\\left(" + arg(0) + ";" + arg(1) + "\\,\\middle|\\," + arg(2) + "\\right)";

  struct Head {
    std::string_view name;
    std::string_view head;
  };
  static constexpr Head heads[] = {
      {"sin", "\\sin"},
      {"cos", "\\cos"},
      {"tan", "\\tan"},
      {"sinh", "\\sinh"},
      {"cosh", "\\cosh"},
      {"tanh", "\\tanh"},
      {"asin", "\\arcsin"},
      {"acos", "\\arccos"},
      {"atan", "\\arctan"},
      {"asinh", "\\operatorname{arsinh}"},
      {"acosh", "\\operatorname{arcosh}"},
      {"atanh", "\\operatorname{artanh}"},
      {"log", "\\ln"},
      {"gamma", "\\Gamma"},
      {"digamma", "\\psi"},
      {"trigamma", "\\psi_1"},
      {"dilog", "\\operatorname{Li}_2"},
      {"fresnels", "S"},
      {"fresnelc", "C"},
      {"lambert_w", "W"},
      {"bessel_j0", "J_0"},
      {"bessel_j1", "J_1"},
  };
  std::string head;
  for (const Head& h : heads)
    if (h.name == name) head = h.head;
  // No head in the table is empty, so an empty head means an unlisted name: foo_bar prints
  // \operatorname{foo\_bar}, with the name escaped but not split into subscripts.
  if (head.empty()) head = "\\operatorname{" + latex_escape_name(name) + "}";
  return head + "\\!\\left(" + join_texts(pool, args, ", ") + "\\right)";
}

std::string write_latex_piecewise(const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches,
                                  ExprId otherwise) {
  std::string rows;
  for (const auto& [cond, value] : branches) {
    // Value comes before condition in a row. The trailing row break needs no test for the last
    // branch because the otherwise row follows; with no branches that row stands alone.
    rows += text_of(pool, value) + " & \\text{if } " + text_of(pool, cond) + " \\\\ ";
  }
  rows += text_of(pool, otherwise) + " & \\text{otherwise}";
  return "\\begin{cases} " + rows + " \\end{cases}";
}

std::string write_latex_predicate(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& args) {
  switch (kind) {
    case PredicateKind::Not:
      return "\\lnot " +
             (args.empty() ? std::string() : operand_text(pool, args[0], wrap_predicate_operand(pool, kind, args[0])));
    case PredicateKind::True: return "\\top";
    case PredicateKind::False: return "\\bot";
    default: break;
  }
  std::string_view op;
  switch (kind) {
    case PredicateKind::Lt: op = " < "; break;
    case PredicateKind::Le: op = " \\le "; break;
    case PredicateKind::Gt: op = " > "; break;
    case PredicateKind::Ge: op = " \\ge "; break;
    case PredicateKind::Eq: op = " = "; break;
    case PredicateKind::Ne: op = " \\ne "; break;
    case PredicateKind::And: op = " \\land "; break;
    default: op = " \\lor "; break;
  }
  std::string out;
  // Works for any number of operands: three under Lt print as the chain a < b < c, one prints
  // without an operator, and none gives an empty text.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += op;
    out += operand_text(pool, args[i], wrap_predicate_operand(pool, kind, args[i]));
  }
  return out;
}

TypesetText write_latex(const ExprPool& pool, ExprId id) {
  // While typeset_cut() reports true, a node returns at once without visiting its children, which
  // winds the recursion down. The callers still build their templates around the empty texts, so
  // the outcome is then incomplete.
  if (typeset_cut()) return TypesetText{"", kPrecAtom};
  TypesetText out = std::visit(
      overloaded{
          [](const node::Symbol& s) {
            return TypesetText{write_latex_symbol(s.name), kPrecAtom};
          },
          [](const node::Integer& i) { return number_text(bigint_text(i.value)); },
          [](const node::Rational& q) {
            const BigInt& p = q.value.get_num();
            std::string t = p < 0 ? "-" : "";
            t += frac(bigint_text(abs(p)), bigint_text(q.value.get_den()));
            return TypesetText{std::move(t), kPrecProduct};
          },
          [](const node::Float& f) { return number_text(bigfloat_text(f.value)); },
          [&](const node::Add& a) {
            return TypesetText{write_latex_sum(pool, a.args), kPrecSum};
          },
          [&](const node::Mul& m) {
            SignedText s = write_latex_product(pool, m.args);
            return TypesetText{(s.sign < 0 ? "-" : "") + s.text, kPrecProduct};
          },
          [&](const node::Pow& p) {
            return TypesetText{write_latex_pow(pool, p.base, p.exp), kPrecPower};
          },
          [&](const node::Func& f) {
            return TypesetText{write_latex_func(pool, f.name, f.args), func_precedence(f.name, f.args.size())};
          },
          [&](const node::Piecewise& pw) {
            return TypesetText{write_latex_piecewise(pool, pw.branches, pw.otherwise), kPrecAtom};
          },
          [&](const node::Predicate& p) {
            // The sum level makes write_latex_product and base_text wrap a predicate used as a
            // factor or base.
            return TypesetText{write_latex_predicate(pool, p.kind, p.args), kPrecSum};
          },
          [&](const node::Forall& q) {
            return TypesetText{"\\forall " + text_of(pool, q.var) + " \\, . \\, " + text_of(pool, q.body), kPrecAtom};
          },
          [&](const node::Exists& q) {
            return TypesetText{"\\exists " + text_of(pool, q.var) + " \\, . \\, " + text_of(pool, q.body), kPrecAtom};
          },
          [&](const node::BigO& o) {
            return TypesetText{"\\mathcal{O}\\!\\left(" + text_of(pool, o.arg) + "\\right)", kPrecAtom};
          },
          [&](const node::RootSum& r) {
            return TypesetText{"\\sum_{" + text_of(pool, r.var) + " \\, : \\, " + text_of(pool, r.poly) + " = 0} " +
                                   root_sum_body(pool, r.body),
                               kPrecAtom};
          },
      },
      pool.get(id));
  // Runs for nested nodes too, and the size includes the children's text, so characters deep in
  // the tree are reported again at the levels above them.
  typeset_written(out.text.size());
  return out;
}

std::string display_latex(const ExprPool& pool, ExprId id) { return write_latex(pool, id).text; }

}  // namespace veltrane
