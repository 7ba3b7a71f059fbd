// The Lean 4 export of positivity certificates.
#include "real/lean_export.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace veltrane {
namespace {

// Both ends are inclusive, so a single character is written with lo equal to hi.
struct LeanRange {
  char32_t lo;
  char32_t hi;
};

// Letters outside ASCII: Latin-1 and the Latin extensions, IPA, Greek and
// Coptic, Cyrillic, the phonetic extensions, Latin Extended Additional and
// Greek Extended, and the letterlike symbols that are letters (ℂ ℕ ℚ ℝ ℤ …).
constexpr std::array<LeanRange, 22> kLeanLetters{
    {{0xAA, 0xAA},     {0xB5, 0xB5},     {0xBA, 0xBA},     {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2C1},
     {0x370, 0x374},   {0x376, 0x377},   {0x37A, 0x37D},   {0x37F, 0x37F},   {0x386, 0x386},   {0x388, 0x3FF},
     {0x400, 0x481},   {0x48A, 0x52F},   {0x1D00, 0x1DBF}, {0x1E00, 0x1FBC}, {0x2071, 0x2071}, {0x207F, 0x207F},
     {0x2090, 0x209C}, {0x2102, 0x2102}, {0x2115, 0x2115}, {0x211A, 0x211D}}};
// Numbers outside ASCII: superscript and subscript digits, the Latin-1
// fractions.
constexpr std::array<LeanRange, 6> kLeanNumbers{
    {{0xB2, 0xB3}, {0xB9, 0xB9}, {0xBC, 0xBE}, {0x2070, 0x2070}, {0x2074, 0x2079}, {0x2080, 0x2089}}};

// Scans the ranges one by one, so a table need not be sorted; a new range can go anywhere in it.
bool lean_in(const LeanRange* begin, const LeanRange* end, char32_t c) {
  return std::any_of(begin, end, [c](const LeanRange& r) { return c >= r.lo && c <= r.hi; });
}

// ASCII is settled by the first test, and the 0x80 guard keeps other ASCII characters from
// scanning the table. The underscore is not a letter here; is_lean_identifier admits it
// separately.
bool lean_alpha(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c >= 0x80 && lean_in(kLeanLetters.data(), kLeanLetters.data() + kLeanLetters.size(), c);
}

bool lean_numeric(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  return c >= 0x80 && lean_in(kLeanNumbers.data(), kLeanNumbers.data() + kLeanNumbers.size(), c);
}

// Lean 4's identifier letters beyond ASCII: Greek without λ, Π and Σ,
// Coptic, Greek Extended, the letterlike block and the mathematical
// alphanumerics.
bool lean4_letter_like(char32_t c) {
  // The three holes are λ (0x3BB), Π (0x3A0) and Σ (0x3A3). The letter π (0x3C0) passes here and
  // is refused later, by the keyword list.
  return (c >= 0x3B1 && c <= 0x3C9 && c != 0x3BB) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A0 && c != 0x3A3) ||
         (c >= 0x3CA && c <= 0x3FB) || (c >= 0x1F00 && c <= 0x1FFE) || (c >= 0x2100 && c <= 0x214F) ||
         (c >= 0x1D49C && c <= 0x1D59F);
}

// Subscript digits and letters, which Lean 4 takes after the first
// character.
bool lean4_subscript(char32_t c) {
  return (c >= 0x2080 && c <= 0x2089) || (c >= 0x2090 && c <= 0x209C) || (c >= 0x1D62 && c <= 0x1D6A);
}

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name Lean 4 reads as one identifier of its own letters, digits and
// underscores (the primes, ! and ? it also allows are quoted instead).
bool lean4_plain(const std::vector<char32_t>& cps) {
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    const bool first = ascii_letter(c) || c == '_' || lean4_letter_like(c);
    const bool rest = (c >= '0' && c <= '9') || lean4_subscript(c);
    // A digit or subscript counts only after the first position: x1 and x₁ pass, 1x fails at i =
    // 0.
    if (!first && (i == 0 || !rest)) return false;
  }
  // The loop accepts an empty name without looking at anything, so emptiness is refused here.
  return !cps.empty();
}

// Keywords and notation tokens: as written they are no names, quoted they
// are fresh ones.
// clang-format off
constexpr std::string_view kLeanKeywords[] = {
    "_", "fun", "by", "theorem", "lemma", "def", "example", "abbrev", "instance", "structure", "class",
    "inductive", "where", "deriving", "namespace", "section", "end", "open", "import", "export", "variable",
    "universe", "axiom", "noncomputable", "private", "protected", "partial", "unsafe", "mutual", "set_option",
    "attribute", "local", "scoped", "macro", "macro_rules", "syntax", "notation", "infix", "infixl", "infixr",
    "prefix", "postfix", "elab", "let", "have", "show", "from", "suffices", "obtain", "calc", "do", "then",
    "else", "if", "match", "with", "at", "in", "Type", "Sort", "Prop", "forall", "exists", "nomatch", "nofun",
    "return", "for", "unless", "try", "catch", "finally", "mut", "break", "continue", "decreasing_by",
    "termination_by", "extends", "opaque", "this", "using", "generalizing", "omit", "include", "ℝ", "ℕ", "ℤ",
    "ℚ", "ℂ", "π"};
// clang-format on

}  // namespace

// Decodes UTF-8 into code points. The result is nullopt for a byte that cannot start a sequence, a
// sequence cut off by the end of the text, or a following byte not of the form 10xxxxxx. Empty
// input gives an empty vector, not nullopt, so callers that need a name test for emptiness
// themselves.
std::optional<std::vector<char32_t>> lean_code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative and pass
    // the ASCII test below.
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      c = b & 0x07;
    } else {
      return std::nullopt;
    }
    // Must come before the loop, which reads s[i + 1] to s[i + len - 1] without further checks.
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t j = 1; j < len; ++j) {
      const auto cb = static_cast<unsigned char>(s[i + j]);
      if ((cb & 0xC0) != 0x80) return std::nullopt;
      // Each following byte adds six bits. For ℝ, the bytes E2 84 9D give 0x02, then 0x84, then
      // 0x211D.
      c = (c << 6) | (cb & 0x3F);
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

namespace {

std::string lean_join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Only ever sets flags, so calls for several polynomials accumulate in the same vector. An
// exponent vector longer or shorter than `used` is read only as far as both reach.
void lean_mark_used(const SparseRatPoly& p, std::vector<bool>& used) {
  for (const auto& [e, c] : p.terms) {
    for (std::size_t v = 0; v < e.size() && v < used.size(); ++v) {
      if (e[v] > 0) used[v] = true;
    }
  }
}

// Numerator and denominator are each typed as real, so the division is that of ℝ: 3/2 becomes ((3
// : ℝ) / (2 : ℝ)), while 3 becomes (3 : ℝ).
std::string lean_weight(const BigRat& w) {
  if (w.get_den() == 1) return "(" + w.get_num().get_str() + " : ℝ)";
  return "((" + w.get_num().get_str() + " : ℝ) / (" + w.get_den().get_str() + " : ℝ))";
}

// An application passed as an argument needs parentheses, a bare hypothesis such as hg0 does not.
// The rfind from position 0 is a prefix test.
std::string lean_wrap_product(const std::string& proof) {
  return proof.rfind("mul_nonneg", 0) == 0 ? "(" + proof + ")" : proof;
}

}  // namespace

bool lean_keyword(std::string_view name) {
  return std::find(std::begin(kLeanKeywords), std::end(kLeanKeywords), name) != std::end(kLeanKeywords);
}

// Both identifier tests are needed, as neither contains the other: é is a letter for
// is_lean_identifier but not for lean4_plain, and the mathematical alphanumerics are the reverse.
// The decoding result is tested first because lean4_plain dereferences it.
bool lean_plain_name(std::string_view name) {
  const std::optional<std::vector<char32_t>> cps = lean_code_points(name);
  return cps && is_lean_identifier(name) && lean4_plain(*cps) && !lean_keyword(name);
}

// The wider of the two name tests: it takes letters such as é and λ and does not look at keywords.
// Numerals are allowed only after the first character, and text that is empty or does not decode
// is refused.
bool is_lean_identifier(std::string_view name) {
  std::optional<std::vector<char32_t>> cps = lean_code_points(name);
  if (!cps || cps->empty()) return false;
  for (std::size_t i = 0; i < cps->size(); ++i) {
    const char32_t c = (*cps)[i];
    const bool ok = c == '_' || lean_alpha(c) || (i > 0 && lean_numeric(c));
    if (!ok) return false;
  }
  return true;
}

// Each binder ends in a space, so the caller can append the colon or further binders directly.
std::string lean_all_binders(const PositivityCertificate& c) {
  std::string out;
  for (const std::string& name : c.variable_names) out += "(" + name + " : ℝ) ";
  return out;
}

// Binds the variables that occur in the target, a constraint or a square, in their declared order.
// The target alone would not do: the statements also print the constraints and squares, and a
// variable may cancel out of the target while it still appears there.
std::string lean_used_binders(const PositivityCertificate& c) {
  std::vector<bool> used(c.variable_names.size(), false);
  lean_mark_used(c.target, used);
  for (const SparseRatPoly& g : c.constraints) lean_mark_used(g, used);
  for (const CertificateBlock& b : c.blocks) {
    for (const WeightedSquare& s : b.squares) lean_mark_used(s.poly, used);
  }
  std::string out;
  for (std::size_t v = 0; v < c.variable_names.size(); ++v) {
    if (used[v]) out += "(" + c.variable_names[v] + " : ℝ) ";
  }
  return out;
}

// The number in hg0, hg1, … is the index in c.constraints. certificate_to_lean builds its hints
// from the same indices, so the two must keep the same numbering.
std::string lean_constraint_hypotheses(const PositivityCertificate& c) {
  std::string out;
  for (std::size_t i = 0; i < c.constraints.size(); ++i) {
    out += "(hg" + std::to_string(i) + " : (0 : ℝ) ≤ " + lean_real_literal(c.constraints[i], c.variable_names) + ") ";
  }
  return out;
}

// Builds the tactic that proves the sum of all squares positive when `h` says that names[k] is not
// zero: one strict square plus non-negative others. With names x, y, z, k = 1 and h0 it gives
// nlinarith [sq_pos_of_ne_zero h0, sq_nonneg x, sq_nonneg z].
std::string lean_positive_square_hint(const std::vector<std::string>& names, std::string_view h, std::size_t k) {
  std::vector<std::string> others;
  for (std::size_t v = 0; v < names.size(); ++v) {
    if (v != k) others.push_back("sq_nonneg " + names[v]);
  }
  std::string out = "nlinarith [sq_pos_of_ne_zero " + std::string(h);
  if (!others.empty()) out += ", " + lean_join(others, ", ");
  return out + "]";
}

// Proves the sum of squares positive from `h`, the negation of "names[k] = 0 ∧ … ∧ last = 0". Each
// level splits off the first conjunct: h0 says names[k] is not zero, hz' is the negation of the
// rest. For x, y, z the first level handles x and recurses with k = 1, whose two bullets handle y
// and z. The inner split reuses the names h0 and hz', which hide the outer ones.
std::string lean_nonzero_proof(const std::vector<std::string>& names, std::size_t k, std::string_view h,
                               std::size_t indent) {
  const std::string pad(indent, ' ');
  const std::size_t n = names.size();
  if (k + 1 < n) {
    const std::string q = lean_positive_square_hint(names, "h0", k);
    const std::string head =
        pad + "rcases not_and_or.mp " + std::string(h) + " with h0 | hz'\n" + pad + "· " + q + "\n";
    // The nested tactics stand two columns deeper than their bullet, since Lean reads the block
    // structure from the indentation.
    if (k + 2 < n) return head + pad + "·\n" + lean_nonzero_proof(names, k + 1, "hz'", indent + 2);
    return head + pad + "· " + lean_positive_square_hint(names, "hz'", k + 1) + "\n";
  }
  // Reached only by a call that starts at the last name; the recursion stops one level earlier,
  // where hz' already speaks of a single variable.
  return pad + lean_positive_square_hint(names, h, k) + "\n";
}

namespace {

// A name the file itself gives a meaning: its hypotheses (hg0, h1, hz, …),
// the lemmas and tactics it calls and its own theorems. A variable of that
// name would be captured by them.
bool certificate_file_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"hz",
                                                "hz'",
                                                "hs",
                                                "hs0",
                                                "hid",
                                                "hrhs",
                                                "Real",
                                                "True",
                                                "False",
                                                "sq_nonneg",
                                                "sq_pos_of_ne_zero",
                                                "mul_nonneg",
                                                "pow_pos",
                                                "not_and_or",
                                                "veltrane_sos_identity",
                                                "veltrane_nonneg",
                                                "veltrane_positivstellensatz_identity",
                                                "veltrane_multiplier_factor",
                                                "veltrane_rhs_nonneg"};
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return true;
  // h<digits> and hg<digits>.
  std::string_view digits = name.substr(0, 2) == "hg" ? name.substr(2) : name.substr(0, 1) == "h" ? name.substr(1) : "";
  // The emptiness test matters because all_of is true on an empty range: the names h and hg stay
  // allowed, while h12 and hg0 are refused.
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; });
}

}  // namespace

// Writes a Lean file that states the certificate's identity and derives 0 ≤ target from it. The
// proof takes one of three shapes: plain squares, squares times constraints, or an identity for
// the target times a multiplier. The result is nullopt when verify_certificate returns something,
// or when a variable name is not plain or clashes with a name used in the file.
std::optional<std::string> certificate_to_lean(const PositivityCertificate& c) {
  if (verify_certificate(c)) return std::nullopt;
  for (const std::string& name : c.variable_names) {
    if (!lean_plain_name(name) || certificate_file_name(name)) return std::nullopt;
  }
  const std::vector<std::string>& names = c.variable_names;
  std::vector<std::string> terms;
  for (const CertificateBlock& b : c.blocks) {
    for (const WeightedSquare& s : b.squares) {
      std::vector<std::string> factors;
      if (s.weight != 1) factors.push_back(lean_weight(s.weight));
      // A constraint index out of range throws here, through at(). The factors stand in the order
      // weight, constraints, square, with a weight of 1 left out.
      for (std::size_t i : b.constraint_indices) factors.push_back(lean_real_literal(c.constraints.at(i), names));
      factors.push_back(lean_real_literal(s.poly, names) + " ^ (2 : ℕ)");
      terms.push_back(lean_join(factors, " * "));
    }
  }
  // With no squares at all the right side is a typed zero, so the theorem statements still have a
  // term there.
  const std::string r = terms.empty() ? std::string("(0 : ℝ)") : "(" + lean_join(terms, " + ") + ")";
  const std::string p = lean_real_literal(c.target, names);
  const std::optional<SparseRatPoly> sigma = certificate_multiplier(c);
  std::string out = "import Mathlib.Tactic\n\n";
  out += "-- Veltrane positivity certificate (" + std::string(certificate_kind_text(c.kind)) + ", degree " +
         std::to_string(c.degree) + ")\n";
  out += "-- " + certificate_claim(c) + "\n\n";
  if (!sigma && c.constraints.empty()) {
    const std::string b = lean_used_binders(c);
    // Both theorems print the same text `p`, so that rw finds the left side of the identity in the
    // goal and leaves the weighted sum of squares for positivity.
    out += "theorem veltrane_sos_identity " + b + ":\n    " + p + " = " + r + " := by\n  ring\n\n";
    out += "theorem veltrane_nonneg " + b + ":\n    (0 : ℝ) ≤ " + p +
           " := by\n  rw [veltrane_sos_identity]\n  positivity\n";
  } else if (!sigma) {
    const std::string b = lean_used_binders(c);
    const std::string h = lean_constraint_hypotheses(c);
    out += "theorem veltrane_positivstellensatz_identity " + b + ":\n    " + p + " = " + r + " := by\n  ring\n\n";
    std::vector<std::string> hints;
    for (const CertificateBlock& blk : c.blocks) {
      for (const WeightedSquare& s : blk.squares) {
        const std::string sq = "sq_nonneg " + lean_real_literal(s.poly, names);
        if (blk.constraint_indices.empty()) {
          hints.push_back(sq);
          continue;
        }
        // Builds the proof that the product of the block's constraints is non-negative, nested to
        // the left like the printed product. Indices 0, 1, 2 give mul_nonneg (mul_nonneg hg0 hg1)
        // hg2, which is then wrapped and multiplied by the square. The weight is left out, as
        // nlinarith can scale a hint by a positive constant.
        std::string proof = "hg" + std::to_string(blk.constraint_indices[0]);
        for (std::size_t j = 1; j < blk.constraint_indices.size(); ++j) {
          proof = "mul_nonneg " + lean_wrap_product(proof) + " hg" + std::to_string(blk.constraint_indices[j]);
        }
        hints.push_back("mul_nonneg " + lean_wrap_product(proof) + " (" + sq + ")");
      }
    }
    // std::unique drops only adjacent repeats, so the sort must come first. Repeats arise when one
    // square occurs twice in a block with different weights.
    std::sort(hints.begin(), hints.end());
    hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
    out += "theorem veltrane_nonneg " + b + h + ":\n    (0 : ℝ) ≤ " + p +
           " := by\n  rw [veltrane_positivstellensatz_identity]\n  nlinarith [" + lean_join(hints, ", ") + "]\n";
  } else {
    // All variables are bound here, used or not, because the multiplier is printed over all of
    // them. The list `v` passes them to the two earlier theorems by position, so it must have the
    // same names in the same order as `a`.
    const std::string a = lean_all_binders(c);
    const std::string v = lean_join(names, " ");
    std::vector<std::string> sq_terms;
    for (const std::string& name : names) sq_terms.push_back(name + " ^ 2");
    const std::string s = lean_join(sq_terms, " + ");
    const std::string sp = "(" + s + ")";
    std::uint32_t power = 0;
    {
      const SparseRatPoly base = SparseRatPoly::sum_of_squares(names.size());
      SparseRatPoly acc = SparseRatPoly::constant(names.size(), BigRat(1));
      // Finds the exponent by trial: acc is base raised to `power`, starting from 1. For a
      // multiplier (x² + y²)² the loop passes 1 and x² + y² and stops with power 2.
      while (power < 4 && acc != *sigma) {
        acc = mul(acc, base);
        ++power;
      }
    }
    // Power 1 is printed without an exponent, so it is the very text of hs0, which can then serve
    // as the positivity of the multiplier directly.
    const std::string sigma_text = power == 1 ? sp : "(" + s + ") ^ " + std::to_string(power);
    out += "theorem veltrane_multiplier_factor " + a + ":\n    " + sigma_text + " * (" + p + ") = " + r +
           " := by\n  ring\n\n";
    out += "theorem veltrane_rhs_nonneg " + a + ":\n    (0 : ℝ) ≤ " + r + " := by\n  positivity\n\n";
    out += "theorem veltrane_nonneg " + a + ":\n    (0 : ℝ) ≤ " + p + " := by\n";
    out += "  have hid := veltrane_multiplier_factor " + v + "\n";
    out += "  have hrhs := veltrane_rhs_nonneg " + v + "\n";
    if (names.size() == 1) {
      // Zero needs its own case: the multiplier vanishes there, so the identity says nothing about
      // the target, and its value is computed instead. Elsewhere the multiplier is strictly
      // positive.
      out += "  by_cases hz : " + names[0] + " = 0\n";
      out += "  · subst hz\n    norm_num\n";
      out += "  · have hs0 : (0 : ℝ) < " + sp + " := by\n      nlinarith [sq_pos_of_ne_zero hz]\n";
    } else {
      std::vector<std::string> conds;
      std::vector<std::string> hs;
      std::vector<std::string> substs;
      for (std::size_t i = 0; i < names.size(); ++i) {
        conds.push_back(names[i] + " = 0");
        // Numbered from 1, which keeps them apart from the h0 of lean_nonzero_proof.
        // certificate_file_name refuses variables of this form, so none can collide with them.
        hs.push_back("h" + std::to_string(i + 1));
        substs.push_back("    subst h" + std::to_string(i + 1));
      }
      // The conjuncts follow the order of `names`, and ∧ groups to the right; lean_nonzero_proof
      // relies on both when it peels off the first one at each level.
      out += "  by_cases hz : " + lean_join(conds, " ∧ ") + "\n";
      out += "  · obtain ⟨" + lean_join(hs, ", ") + "⟩ := hz\n" + lean_join(substs, "\n") + "\n    norm_num\n";
      out += "  · have hs0 : (0 : ℝ) < " + sp + " := by\n" + lean_nonzero_proof(names, 0, "hz", 6);
    }
    if (power == 1) {
      out += "    nlinarith [hid, hrhs, hs0]\n";
    } else {
      // pow_pos lifts hs0 to the printed power. A negative target times this positive multiplier
      // would be negative, against hid and hrhs, which is the contradiction nlinarith looks for.
      out += "    have hs : (0 : ℝ) < " + sigma_text + " := pow_pos hs0 " + std::to_string(power) +
             "\n    nlinarith [hid, hrhs, hs]\n";
    }
  }
  // In Lean these words close a goal without proving it, so no text containing them is returned.
  // The search covers the whole output, comments and variable names included: a printed variable
  // called admitted also leads to nullopt.
  if (out.find("sorry") != std::string::npos || out.find("admit") != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace veltrane
