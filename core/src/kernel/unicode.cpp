// Unicode rendering. The node templates mirror the LaTeX writer; only the
// texts differ: x/y¹ instead of \frac, superscript digits for integer
// exponents, √ ∛ ∜ for unit-fraction exponents, vulgar fractions for the
// common small rationals. Numbers print exactly and at any size; the
// coefficient of a product is never reduced, so 2/4 keeps its slash.

#include "kernel/unicode.hpp"

#include <algorithm>
#include <cstdint>

#include "base/overloaded.hpp"
#include "kernel/stop_poll.hpp"

namespace veltrane {
namespace {

// Recursive writer from expression nodes to text: write_unicode dispatches on the node kind, and
// the per-kind writers call back into it for their operands. Results travel as text plus a
// precedence level, and the enclosing writer compares that level with its own needs to decide on
// parentheses. Sum terms and products travel instead as a sign and an unsigned text, so the
// enclosing writer decides where the minus goes. Product factors are first classified into a
// numeric coefficient and the rest, then split into numerator and denominator texts. Once
// typeset_cut() reports true, every further write_unicode call returns empty text without reading
// its node.
std::string unicode_wrap(const std::string& text) { return "(" + text + ")"; }

// A Piecewise runs on to its right end too: its last line has no closing
// mark, so whatever follows would read as part of its default.
bool unicode_runs_to_right_end(const ExprPool& pool, ExprId id) {
  return runs_to_right_end(pool, id) || pool.kind(id) == NodeKind::Piecewise;
}

// The comparison is strict, so a base that is itself a power gets parentheses: squaring then
// cubing x gives (x²)³, where bare text would read x²³. The radical forms use the same helper,
// which keeps the whole radicand under the sign.
std::string unicode_base_text(const ExprPool& pool, ExprId base) {
  TypesetText b = write_unicode(pool, base);
  // A Piecewise reports kPrecAtom, so the level test alone would leave it bare; the right-end test
  // is what wraps it.
  return b.precedence > kPrecPower && !unicode_runs_to_right_end(pool, base) ? std::move(b.text) : unicode_wrap(b.text);
}

// The operand's level is dropped here; the caller has already decided about parentheses by the
// rules of its own node kind.
std::string unicode_operand_text(const ExprPool& pool, ExprId id, bool parenthesise) {
  std::string t = write_unicode(pool, id).text;
  return parenthesise ? unicode_wrap(t) : t;
}

std::string unicode_text_of(const ExprPool& pool, ExprId id) { return write_unicode(pool, id).text; }

std::string unicode_join_texts(const ExprPool& pool, const std::vector<ExprId>& ids, std::string_view sep) {
  return join_written(pool, ids, sep, write_unicode);
}

// Superscript text, or the empty text when a character has none (only
// called on decimal integers, which always have one).
std::string superscript_digits(const std::string& decimal) { return to_superscript(decimal).value_or(""); }

constexpr std::string_view kDot = "\u00B7";

}  // namespace

// Only a whole name matches, and case counts: "alpha" becomes α and "Alpha" becomes Α, while
// "alpha1" is returned as it is.
std::string greek_unicode(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string_view letter;
  };
  static constexpr Entry table[] = {
      {"alpha", "α"},   {"beta", "β"},  {"gamma", "γ"}, {"delta", "δ"},   {"epsilon", "ε"}, {"zeta", "ζ"},
      {"eta", "η"},     {"theta", "θ"}, {"iota", "ι"},  {"kappa", "κ"},   {"lambda", "λ"},  {"mu", "μ"},
      {"nu", "ν"},      {"xi", "ξ"},    {"pi", "π"},    {"rho", "ρ"},     {"sigma", "σ"},   {"tau", "τ"},
      {"upsilon", "υ"}, {"phi", "φ"},   {"chi", "χ"},   {"psi", "ψ"},     {"omega", "ω"},   {"Alpha", "Α"},
      {"Beta", "Β"},    {"Gamma", "Γ"}, {"Delta", "Δ"}, {"Epsilon", "Ε"}, {"Zeta", "Ζ"},    {"Eta", "Η"},
      {"Theta", "Θ"},   {"Iota", "Ι"},  {"Kappa", "Κ"}, {"Lambda", "Λ"},  {"Mu", "Μ"},      {"Nu", "Ν"},
      {"Xi", "Ξ"},      {"Pi", "Π"},    {"Rho", "Ρ"},   {"Sigma", "Σ"},   {"Tau", "Τ"},     {"Upsilon", "Υ"},
      {"Phi", "Φ"},     {"Chi", "Χ"},   {"Psi", "Ψ"},   {"Omega", "Ω"},   {"lamda", "λ"},   {"inf", "∞"},
      {"oo", "∞"},
  };
  for (const Entry& e : table)
    if (e.name == name) return std::string(e.letter);
  return std::string(name);
}

// The pair is looked up as given, without reducing it: 1/2 gives ½ but 2/4 finds no entry and
// prints "2/4". The table holds positive pairs only, so a sign has to be split off beforehand to
// get a glyph.
std::string unicode_fraction(const BigInt& numerator, const BigInt& denominator) {
  struct Glyph {
    int n, d;
    std::string_view text;
  };
  static constexpr Glyph glyphs[] = {
      {1, 2, "½"}, {1, 3, "⅓"}, {1, 4, "¼"},  {1, 5, "⅕"}, {1, 6, "⅙"}, {1, 7, "⅐"},
      {1, 8, "⅛"}, {1, 9, "⅑"}, {1, 10, "⅒"}, {2, 3, "⅔"}, {2, 5, "⅖"}, {5, 8, "⅝"},
      {3, 4, "¾"}, {3, 5, "⅗"}, {3, 8, "⅜"},  {4, 5, "⅘"}, {5, 6, "⅚"}, {7, 8, "⅞"},
  };
  // The range test must come before get_si, which cuts a value that is too large down to its low
  // bits; a huge numerator could then pass for 1 and print as ½.
  if (numerator.fits_sint_p() && denominator.fits_sint_p()) {
    const long n = numerator.get_si(), d = denominator.get_si();
    for (const Glyph& g : glyphs)
      if (g.n == n && g.d == d) return std::string(g.text);
  }
  return bigint_text(numerator) + "/" + bigint_text(denominator);
}

// All or nothing: "-12" gives ⁻¹², while "2x" gives nothing, even though its first character could
// be converted. Empty input gives an empty text, not nothing.
std::optional<std::string> to_superscript(std::string_view text) {
  // A table is needed because the superscript digits are not consecutive in Unicode (¹ ² ³ lie
  // apart from the others), and each takes several bytes in UTF-8, so an entry is a string and not
  // a char.
  static constexpr std::string_view digits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out += digits[c - '0'];
    } else if (c == '+') {
      out += "⁺";
    } else if (c == '-') {
      out += "⁻";
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Splits a term into sign and magnitude so that the sum writer can turn the sign into the operator
// between terms: -3/4 comes back as -1 with "¾". Kinds without a sign of their own count as
// positive and are parenthesised when wrap_sum_term asks for it.
SignedText unicode_signed_term(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return {i->value < 0 ? -1 : 1, bigint_text(abs(i->value))};
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    const BigInt& p = q->value.get_num();
    return {p < 0 ? -1 : 1, unicode_fraction(abs(p), q->value.get_den())};
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) return write_unicode_product(pool, m->args);
  return {1, unicode_operand_text(pool, id, wrap_sum_term(pool, id))};
}

namespace {

// A term followed by others: a Piecewise is parenthesised, since the terms
// after it would read as part of its default.
SignedText unicode_followed_term(const ExprPool& pool, ExprId id) {
  if (pool.kind(id) == NodeKind::Piecewise) return {1, unicode_wrap(unicode_text_of(pool, id))};
  return unicode_signed_term(pool, id);
}

}  // namespace

// The two term writers differ only for a Piecewise: unicode_followed_term brackets it in every
// case, unicode_signed_term only if wrap_sum_term says so.
std::string write_unicode_sum(const ExprPool& pool, const std::vector<ExprId>& terms) {
  return write_signed_sum(pool, terms, unicode_signed_term, unicode_followed_term);
}

// On true the factor's text, with the exponent's sign removed, has been appended to denominator,
// so y⁻² arrives there as y². On false nothing was appended, and the caller must write the factor
// in the numerator.
bool unicode_denominator_factor(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominator) {
  std::optional<std::string> k = negative_integer_exponent(pool, factor);
  if (!k) return false;
  // The exponent is written also when it is 1 (y¹), so x/y¹ cannot be read
  // as a fraction whose denominator continues past y.
  denominator.push_back(unicode_base_text(pool, std::get<node::Pow>(pool.get(factor)).base) + superscript_digits(*k));
  return true;
}

// The sign is returned beside the text and never written into it. With coefficient 3 and the other
// factors x and y⁻¹, num becomes {"3", "x"} and den {"y¹"}, which gives 3·x/y¹; a further factor
// z⁻² gives (3·x)/(y¹·z²).
SignedText write_unicode_product(const ExprPool& pool, const std::vector<ExprId>& factors) {
  ProductParts parts;
  for (ExprId f : factors) classify_product_factor(pool, f, parts);
  int sign = product_parts_sign(parts);

  std::vector<std::string> num, den;
  for (std::size_t k = 0; k < parts.others.size(); ++k) {
    const ExprId f = parts.others[k];
    if (unicode_denominator_factor(pool, f, den)) continue;
    TypesetText t = write_unicode(pool, f);
    const bool followed = k + 1 < parts.others.size();
    const bool bare = t.precedence >= kPrecProduct && !(followed && unicode_runs_to_right_end(pool, f));
    num.push_back(bare ? std::move(t.text) : unicode_wrap(t.text));
  }
  // A coefficient of 1 is left out. Any other goes to the front, whatever its position among the
  // factors, and keeps its unreduced form.
  if (parts.numerator != 1 || parts.denominator != 1) {
    num.insert(num.begin(), parts.denominator == 1 ? bigint_text(parts.numerator)
                                                   : unicode_fraction(parts.numerator, parts.denominator));
  }

  // Nothing is left when the coefficient is 1 or -1 and there are no other factors; the "1" keeps
  // the text from being empty, and the sign still reaches the caller.
  if (num.empty() && den.empty()) return {sign, "1"};
  if (den.empty()) return {sign, join_strings(num, kDot)};
  std::string n = num.empty() ? std::string("1") : join_strings(num, kDot);
  std::string d = join_strings(den, kDot);
  // A single denominator factor ends with its own exponent and needs no brackets. With several,
  // a/b¹·c¹ would read as a/b times c, so both sides are wrapped.
  if (den.size() == 1) return {sign, n + "/" + d};
  return {sign, unicode_wrap(n) + "/" + unicode_wrap(d)};
}

// The forms are tried in order: radical for an exponent 1/d, superscript for an integer, and
// ^(...) for the rest. So the exponent 1/5 gives ⁵√x, -2 gives x⁻² and 2/3 gives x^(⅔).
std::string write_unicode_pow(const ExprPool& pool, ExprId base, ExprId exp) {
  std::string b = unicode_base_text(pool, base);
  const ExprNode& e = pool.get(exp);
  if (const auto* q = std::get_if<node::Rational>(&e); q != nullptr && q->value.get_num() == 1) {
    static const BigInt two63 = BigInt(1) << 63;
    const BigInt& d = q->value.get_den();
    // A denominator of 2^63 or more is not written as a root index; no later case takes a
    // Rational, so it ends in the ^(...) form.
    if (d < two63) {
      if (d == 2) return "√" + b;
      if (d == 3) return "∛" + b;
      if (d == 4) return "∜" + b;
      return superscript_digits(bigint_text(d)) + "√" + b;
    }
  }
  if (const auto* i = std::get_if<node::Integer>(&e); i != nullptr && i->value.fits_slong_p()) {
    // Ties the range accepted by fits_slong_p to 64 bits; where long is narrower, this stops the
    // build instead of changing which exponents print as superscripts.
    static_assert(sizeof(long) == sizeof(std::int64_t));
    if (i->value == 1) return b;
    return b + superscript_digits(bigint_text(i->value));
  }
  return b + "^(" + unicode_text_of(pool, exp) + ")";
}

std::string write_unicode_func(const ExprPool& pool, std::string_view name, const std::vector<ExprId>& args) {
  // Special forms, used only when the node has an argument; otherwise the
  // default form prints what there is.
  if (!args.empty()) {
    if (name == "abs") return "|" + unicode_text_of(pool, args[0]) + "|";
    if (name == "exp") {
      std::string a = unicode_text_of(pool, args[0]);
      // The decision is made on the rendered argument: "-2" converts as a whole and gives e⁻²,
      // while "x" does not and gives e^(x).
      if (auto sup = to_superscript(a)) return "e" + *sup;
      return "e^(" + a + ")";
    }
    if (name == "sqrt") return "√" + unicode_base_text(pool, args[0]);
    if (name == "ceil") return "⌈" + unicode_text_of(pool, args[0]) + "⌉";
    if (name == "floor") return "⌊" + unicode_text_of(pool, args[0]) + "⌋";
  }
  struct Head {
    std::string_view name;
    std::string_view head;
  };
  static constexpr Head heads[] = {
      {"asin", "arcsin"}, {"acos", "arccos"},  {"atan", "arctan"},  {"log", "ln"},     {"gamma", "Γ"},
      {"digamma", "ψ"},   {"trigamma", "ψ₁"},  {"dilog", "Li₂"},    {"fresnels", "S"}, {"fresnelc", "C"},
      {"lambert_w", "W"}, {"bessel_j0", "J₀"}, {"bessel_j1", "J₁"},
  };
  // Names missing from the table stay as they are. greek_unicode is not consulted, so a function
  // called beta prints as beta(...), although a symbol of that name prints as β.
  std::string head(name);
  for (const Head& h : heads)
    if (h.name == name) head = h.head;
  return head + "(" + unicode_join_texts(pool, args, ", ") + ")";
}

// Each line holds the value first and then its condition, in branch order. The two spaces after
// each newline line the next value up with the text behind "{ ". With no branches only the default
// is left, as "{ v  otherwise".
std::string write_unicode_piecewise(const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches,
                                    ExprId otherwise) {
  std::string out = "{ ";
  for (const auto& [cond, value] : branches)
    out += unicode_text_of(pool, value) + "  if " + unicode_text_of(pool, cond) + "\n  ";
  out += unicode_text_of(pool, otherwise) + "  otherwise";
  return out;
}

std::string write_unicode_predicate(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& args) {
  switch (kind) {
    case PredicateKind::Not:
      return "¬" + (args.empty() ? std::string()
                                 : unicode_operand_text(pool, args[0], wrap_predicate_operand(pool, kind, args[0])));
    case PredicateKind::True: return "⊤";
    case PredicateKind::False: return "⊥";
    default: break;
  }
  // One padded operator text serves all the remaining kinds. It goes between operands, so a single
  // operand prints alone and an empty list gives an empty text.
  std::string op = " ";
  op += predicate_kind_text(kind);
  op += ' ';
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += op;
    out += unicode_operand_text(pool, args[i], wrap_predicate_operand(pool, kind, args[i]));
  }
  return out;
}

TypesetText write_unicode(const ExprPool& pool, ExprId id) {
  // The atom level keeps callers that decide by precedence from putting parentheses around the
  // empty text.
  if (typeset_cut()) return TypesetText{"", kPrecAtom};
  TypesetText out = std::visit(
      overloaded{
          [](const node::Symbol& s) {
            return TypesetText{greek_unicode(s.name), kPrecAtom};
          },
          [](const node::Integer& i) { return number_text(bigint_text(i.value)); },
          [](const node::Rational& q) {
            const BigInt& p = q.value.get_num();
            std::string f = unicode_fraction(abs(p), q.value.get_den());
            // A glyph is one character and binds like an atom, but the slash form binds like a
            // product, so as a power base 5/7 becomes (5/7)² while ½ stays bare.
            std::int32_t level = f.find('/') == std::string::npos ? kPrecAtom : kPrecProduct;
            // The minus may only lower the level, hence the minimum: without it -½ would keep the
            // atom level of its glyph and be written bare as a base.
            if (p < 0) return TypesetText{"-" + f, std::min(level, kPrecNegative)};
            return TypesetText{std::move(f), level};
          },
          [](const node::Float& f) { return number_text(bigfloat_text(f.value)); },
          [&](const node::Add& a) {
            return TypesetText{write_unicode_sum(pool, a.args), kPrecSum};
          },
          [&](const node::Mul& m) {
            SignedText s = write_unicode_product(pool, m.args);
            return TypesetText{(s.sign < 0 ? "-" : "") + s.text, kPrecProduct};
          },
          [&](const node::Pow& p) {
            return TypesetText{write_unicode_pow(pool, p.base, p.exp), kPrecPower};
          },
          [&](const node::Func& f) {
            return TypesetText{write_unicode_func(pool, f.name, f.args), func_precedence(f.name, f.args.size())};
          },
          [&](const node::Piecewise& pw) {
            // The atom level says nothing about the open right end, so code that puts text after a
            // Piecewise has to test for that separately.
            return TypesetText{write_unicode_piecewise(pool, pw.branches, pw.otherwise), kPrecAtom};
          },
          [&](const node::Predicate& p) {
            return TypesetText{write_unicode_predicate(pool, p.kind, p.args), kPrecSum};
          },
          [&](const node::Forall& q) {
            return TypesetText{"∀" + unicode_text_of(pool, q.var) + "." + unicode_text_of(pool, q.body), kPrecAtom};
          },
          [&](const node::Exists& q) {
            return TypesetText{"∃" + unicode_text_of(pool, q.var) + "." + unicode_text_of(pool, q.body), kPrecAtom};
          },
          [&](const node::BigO& o) {
            return TypesetText{"O(" + unicode_text_of(pool, o.arg) + ")", kPrecAtom};
          },
          [&](const node::RootSum& r) {
            TypesetText body = write_unicode(pool, r.body);
            // The body follows the "=0}" prefix directly, so a sum or anything looser is wrapped
            // to keep its later terms inside the RootSum; a product stays bare.
            if (body.precedence <= kPrecSum) body.text = unicode_wrap(body.text);
            return TypesetText{
                "∑_{" + unicode_text_of(pool, r.var) + ":" + unicode_text_of(pool, r.poly) + "=0} " + body.text,
                kPrecAtom};
          },
      },
      pool.get(id));
  // Reported after the operands have reported theirs, so nested text is counted again at each
  // enclosing level.
  typeset_written(out.text.size());
  return out;
}

std::string display_unicode(const ExprPool& pool, ExprId id) { return write_unicode(pool, id).text; }

}  // namespace veltrane
