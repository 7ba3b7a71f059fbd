/*
 * Two independent tools work on the text that the Lean writers print. The first splits a finished
 * file into lines, checks encoding, header, statement endings, indentation and bracket balance,
 * then looks up its words in the lemma table and two fixed word sets, peeling method suffixes
 * until a known name remains. The second is a recursive-descent reader that turns one printed term
 * back into pool nodes, moving a single byte position forward and rewinding it where two forms
 * share a beginning. Neither proves anything, so a pass means well-formed text, not a valid proof.
 */
#pragma once
// Test helpers for the Lean writers: a syntax-level check of an emitted
// file (no Lean toolchain runs here) and a re-parser of printed terms.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/lean_term.hpp"
#include "kernel/pool.hpp"

namespace veltrane::lean_test {

// The loop runs while pos <= size, so text ending in a newline yields a last empty line: "a\n"
// gives "a" and "", and empty text gives one empty line. That makes lines[0] valid for the caller.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    out.emplace_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// Checks structure: the top bits of the lead byte give the sequence length (110 is 2, 1110 is 3,
// 11110 is 4), and the bytes after it must start with the bits 10. A stray continuation byte gets
// length 0 and fails.
inline bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length test comes before the inner loop, so a sequence cut off by the end of the text is
    // refused without reading past it.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

// Dots and primes count as word characters, so "Real.sin" and "hx.ne'" are each one word.
// Non-ASCII bytes do not count: a name such as hΔ is checked as "h" alone, and ℝ or « simply
// separates words.
inline bool lean_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '\'';
}

// Words of a proof that are not lemma names: tactics, keywords, types,
// functions, local hypotheses and dot-notation methods.
inline const std::set<std::string>& lean_vocabulary() {
  // Dotted entries are matched whole. Real.tan has to be listed because "tan" is not among the
  // strippable methods, so it could not be reduced to "Real".
  static const std::set<std::string> kWords = {"by",
                                               "simp",
                                               "only",
                                               "rw",
                                               "ring",
                                               "ring_nf",
                                               "field_simp",
                                               "push_cast",
                                               "try",
                                               "have",
                                               "intro",
                                               "exact",
                                               "simpa",
                                               "using",
                                               "convert",
                                               "ext",
                                               "calc",
                                               "let",
                                               "fun",
                                               "at",
                                               "norm_num",
                                               "omega",
                                               "tauto",
                                               "show",
                                               "config",
                                               "maxDischargeDepth",
                                               "continuity",
                                               "Continuous",
                                               "HasDerivAt",
                                               "IntervalIntegrable",
                                               "MeasureTheory.volume",
                                               "Filter.Tendsto",
                                               "Filter.atTop",
                                               "nhds",
                                               "nhdsWithin",
                                               "Set",
                                               "Set.uIcc",
                                               "deriv",
                                               "example",
                                               "rfl",
                                               "range",
                                               "Icc",
                                               "Nat.factorial",
                                               "slope",
                                               "Real",
                                               "Real.sin",
                                               "Real.cos",
                                               "Real.tan",
                                               "Real.exp",
                                               "Real.log",
                                               "Real.sqrt",
                                               "Real.sinh",
                                               "Real.cosh",
                                               "Real.tanh",
                                               "Real.arctan",
                                               "Real.arcsin",
                                               "Real.Gamma",
                                               "Real.arctan",
                                               "h",
                                               "hx",
                                               "hw",
                                               "hy",
                                               "ha",
                                               "hb",
                                               "hne",
                                               "hg",
                                               "hf",
                                               "hinv",
                                               "hsq",
                                               "hderiv",
                                               "hint",
                                               "hxpos",
                                               "hk",
                                               "hk0",
                                               "htel",
                                               "G",
                                               "t",
                                               "i",
                                               "k",
                                               "n",
                                               "x",
                                               "y",
                                               "w",
                                               "a",
                                               "b",
                                               "_x",
                                               "_k",
                                               "_y",
                                               "hn",
                                               "using",
                                               "atan2",
                                               "erf",
                                               "in",
                                               "_",
                                               "sorryx"};
  return kWords;
}
inline const std::set<std::string>& lean_methods() {
  // Last components that known_word may cut off a dotted word. "1" and "2" are the projections of
  // a conjunction, as in hx.1.ne', which reduces to hx.1 and then to hx.
  static const std::set<std::string> kMethods = {"deriv",     "mul",       "inv",
                                                 "pow",       "sin",       "cos",
                                                 "exp",       "neg",       "add",
                                                 "const_mul", "mul_const", "add_const",
                                                 "const_add", "div_const", "intervalIntegrable",
                                                 "symm",      "mp",        "mpr",
                                                 "ne'",       "ne",        "differentiableAt",
                                                 "sub",       "div",       "1",
                                                 "2"};
  return kMethods;
}

// Accepts a word if it, or what is left after removing trailing methods one at a time, is a
// number, an emitted lemma name or a vocabulary word. ".deriv" from "(hg.sin).deriv" becomes
// "x.deriv" and passes as method plus "x". The ".." of an interval becomes "x.." and, with its
// trailing dots removed, "x".
inline bool known_word(std::string w) {
  std::set<std::string> lemmas;
  for (const LeanLemmaName& row : lean_lemma_names()) lemmas.insert(std::string(row.emitted));
  // A method applied to a parenthesised term: check the method chain.
  if (w.starts_with(".")) w = "x" + w;
  while (!w.empty() && w.back() == '.') w.pop_back();
  while (true) {
    // Numerals pass by their first digit alone, so "2" needs no vocabulary entry.
    if (w.empty() || (w[0] >= '0' && w[0] <= '9')) return true;
    if (lemmas.count(w) != 0 || lean_vocabulary().count(w) != 0) return true;
    const std::size_t dot = w.rfind('.');
    // A last component that is not a listed method ends the search with a failure, so a misspelt
    // lemma is reported even when its namespace is known.
    if (dot == std::string::npos || lean_methods().count(w.substr(dot + 1)) == 0) return false;
    w.erase(dot);
  }
}

// Checks the syntax-level rules every emitted file follows.
inline void expect_lean_file(const std::string& text) {
  // The whole file is attached to any failure below. The ASSERT checks return from this helper
  // only; the calling test goes on.
  SCOPED_TRACE(text);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(valid_utf8(text));
  EXPECT_FALSE(lean_has_placeholder(text));
  const std::vector<std::string> lines = split_lines(text);
  std::size_t i = 0;
  ASSERT_EQ(lines[0], "import Mathlib.Tactic");
  // After this loop i is the first comment or example line. Lines before it may only be blank,
  // Mathlib imports or open commands, and i later marks where statement and word checks begin.
  for (; i < lines.size() && !lines[i].starts_with("--") && !lines[i].starts_with("example"); ++i) {
    const std::string& l = lines[i];
    EXPECT_TRUE(l.empty() || l.starts_with("import Mathlib.") || l.starts_with("open ")) << l;
  }
  // Open round, square and curly brackets, carried across lines because statements and proofs span
  // several. A count may never drop below zero and must be zero at the end of the file; brackets
  // in comments count too.
  int depth[3] = {0, 0, 0};
  bool in_by_block = false;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const std::string& l = lines[j];
    if (j >= i && l.starts_with("example")) {
      // Walks from an example to the line that ends its statement with ":=" or ":= by". Reaching a
      // blank line, another example or the end of the file first means the statement was never
      // closed. The bound is tested before lines[k] is read.
      std::size_t k = j;
      while (k < lines.size() && !lines[k].ends_with(":=") && !lines[k].ends_with(":= by")) {
        ++k;
        ASSERT_TRUE(k < lines.size() && !lines[k].empty() && !lines[k].starts_with("example")) << l;
      }
    }
    // Only a line that is exactly "  by" opens a block; a one-line "  by simp" does not. Until the
    // next blank line, the tactics must be indented by four spaces, while a two-space comment such
    // as the side-condition line is let through.
    if (l == "  by") {
      in_by_block = true;
    } else if (in_by_block) {
      if (l.empty()) {
        in_by_block = false;
      } else if (!l.starts_with("  -- ")) {
        EXPECT_TRUE(l.starts_with("    ")) << l;
      }
    }
    for (char c : l) {
      depth[0] += c == '(' ? 1 : c == ')' ? -1 : 0;
      depth[1] += c == '[' ? 1 : c == ']' ? -1 : 0;
      depth[2] += c == '{' ? 1 : c == '}' ? -1 : 0;
      EXPECT_GE(depth[0], 0) << l;
      EXPECT_GE(depth[1], 0) << l;
      EXPECT_GE(depth[2], 0) << l;
    }
    // Header and comment lines skip the vocabulary check, since rule names and prose there are not
    // Lean names. Their brackets were already counted above.
    if (j < i || l.starts_with("--") || l.starts_with("  --")) continue;
    for (std::size_t p = 0; p < l.size();) {
      if (!lean_word_char(l[p])) {
        ++p;
        continue;
      }
      std::size_t q = p;
      while (q < l.size() && lean_word_char(l[q])) ++q;
      EXPECT_TRUE(known_word(l.substr(p, q - p))) << "unknown name " << l.substr(p, q - p);
      p = q;
    }
  }
  EXPECT_EQ(depth[0], 0);
  EXPECT_EQ(depth[1], 0);
  EXPECT_EQ(depth[2], 0);
}

// Reads a term printed with the flag off back into the pool, node by node
// exactly as printed (no flattening or sorting); none on a syntax error.
class LeanTermReader {
 public:
  // The reader keeps a reference to the pool and a view of the text, so both must outlive it.
  LeanTermReader(ExprPool& pool, std::string_view text) : pool_(pool), s_(text) {}

  // Succeeds only when the whole text is one term; anything left over is a syntax error.
  std::optional<ExprId> read() {
    auto t = term();
    if (!t || pos_ != s_.size()) return std::nullopt;
    return t;
  }

 private:
  // Consumes w only on a full match and otherwise leaves the position alone, so alternatives can
  // be tried in turn.
  bool eat(std::string_view w) {
    if (s_.substr(pos_).starts_with(w)) {
      pos_ += w.size();
      return true;
    }
    return false;
  }
  // Stops at a dot and accepts '-', so "-3" is one word while "Real.sin" gives just "Real". The
  // result may be empty.
  std::string word() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (lean_word_char(s_[pos_]) || s_[pos_] == '-') && s_[pos_] != '.') ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  ExprId integer(const BigInt& v) {
    if (v.fits_slong_p()) return pool_.integer_i64(v.get_si());
    return pool_.intern(node::Integer{v});
  }
  // Needs at least one digit after an optional minus: "-12" is a number, "-" and "" are not.
  static bool is_number(const std::string& w) {
    if (w.empty()) return false;
    std::size_t k = w[0] == '-' ? 1 : 0;
    if (k == w.size()) return false;
    for (; k < w.size(); ++k) {
      if (w[k] < '0' || w[k] > '9') return false;
    }
    return true;
  }
  std::optional<ExprId> func_app() {
    // The opening " (" is part of each match, so "Real.sin" cannot match the start of "Real.sinh
    // (". Some pool names differ from Lean's, such as atan for Real.arctan.
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"Real.sin", "sin"},   {"Real.cos", "cos"},     {"Real.tan", "tan"},     {"Real.exp", "exp"},
        {"Real.log", "log"},   {"Real.sqrt", "sqrt"},   {"Real.sinh", "sinh"},   {"Real.cosh", "cosh"},
        {"Real.tanh", "tanh"}, {"Real.arctan", "atan"}, {"Real.arcsin", "asin"}, {"Real.Gamma", "gamma"}};
    for (const auto& [lean, name] : kNames) {
      if (eat(std::string(lean) + " (")) {
        auto a = term();
        if (!a || !eat(")")) return std::nullopt;
        return pool_.intern(node::Func{std::string(name), IdList{*a}});
      }
    }
    // Other functions are read by their own name with one or more comma-separated arguments. If no
    // " (" follows, the position goes back to where the word began.
    std::size_t start = pos_;
    std::string name = word();
    if (name.empty() || !eat(" (")) {
      pos_ = start;
      return std::nullopt;
    }
    std::vector<ExprId> args;
    do {
      auto a = term();
      if (!a) return std::nullopt;
      args.push_back(*a);
    } while (eat(", "));
    if (!eat(")")) return std::nullopt;
    return pool_.intern(node::Func{name, IdList(args)});
  }
  std::optional<ExprId> term() {
    if (s_.substr(pos_, 1) != "(") return func_app();
    ++pos_;
    // An ascribed atom: (name : ℝ), (n : ℝ) or (p / q : ℝ).
    std::size_t start = pos_;
    std::string w = word();
    if (!w.empty()) {
      if (eat(" : ℝ)")) {
        if (is_number(w)) return integer(BigInt(w));
        // The printed atom shows only ℝ, so a name comes back as a Real symbol whatever domain it
        // had before printing.
        return pool_.symbol(w, Domain::Real);
      }
      if (is_number(w) && eat(" / ")) {
        std::string d = word();
        if (!is_number(d) || !eat(" : ℝ)")) return std::nullopt;
        return pool_.rational(BigInt(w), BigInt(d));
      }
    }
    // Not an atom after all: word() may already have taken "Real" from "(Real.sin (…) * …)", so
    // the inner term has to be read again from its start.
    pos_ = start;
    auto first = term();
    if (!first) return std::nullopt;
    std::vector<ExprId> args{*first};
    // The first separator fixes the kind of the whole list. A mix of " + " and " * " at one level
    // stops the loop and then fails on the missing ")".
    std::string_view sep = s_.substr(pos_).starts_with(" + ") ? " + " : " * ";
    while (eat(sep)) {
      auto t = term();
      if (!t) return std::nullopt;
      args.push_back(*t);
    }
    if (!eat(")")) return std::nullopt;
    if (args.size() >= 2) {
      if (sep == " + ") return pool_.intern(node::Add{IdList(args)});
      return pool_.intern(node::Mul{IdList(args)});
    }
    const ExprId base = args[0];
    // This longer form must be tried before the plain inverse, which is its prefix. "((x : ℝ))⁻¹ ^
    // (3 : ℕ)" becomes a single power with exponent -3.
    if (eat("⁻¹ ^ (")) {
      std::string n = word();
      if (!is_number(n) || !eat(" : ℕ)")) return std::nullopt;
      return pool_.intern(node::Pow{base, integer(-BigInt(n))});
    }
    if (eat("⁻¹")) return pool_.intern(node::Pow{base, pool_.integer(-1)});
    if (eat(" ^ ")) {
      // A natural exponent such as "(2 : ℕ)" is tried first. For "(1 / 2 : ℝ)" that fails, and the
      // position returns here so the exponent is read as an ordinary term.
      std::size_t at = pos_;
      if (eat("(")) {
        std::string n = word();
        if (is_number(n) && eat(" : ℕ)")) return pool_.intern(node::Pow{base, integer(BigInt(n))});
      }
      pos_ = at;
      auto e = term();
      if (!e) return std::nullopt;
      return pool_.intern(node::Pow{base, *e});
    }
    // Extra parentheses around a single term are accepted only as the base of a power or inverse,
    // so "((x : ℝ))" alone is refused.
    return std::nullopt;
  }

  ExprPool& pool_;
  std::string_view s_;
  // Byte offset of the next unread character. It grows only by matched text, so it never passes
  // the end and substr(pos_) cannot throw.
  std::size_t pos_ = 0;
};

}  // namespace veltrane::lean_test
