// Measures of expressions taken on their DAG (see dag.hpp).

#include "kernel/dag.hpp"

#include <algorithm>
#include <bit>
#include <variant>

#include "base/overloaded.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// The largest 64-bit value stands for "too large to count". monomials and multisets test for it
// themselves because they multiply and divide with plain operators.
constexpr std::uint64_t kSaturated = ~std::uint64_t{0};

std::uint64_t integer_text_length(const BigInt& v) {
  // Values that fit a signed long are measured on their actual text. For larger ones GMP's base-10
  // size avoids building the text; it ignores the sign, hence the extra byte, and may be one too
  // high but never too low.
  if (v.fits_slong_p()) return bigint_text(v).size();
  return sat_add(mpz_sizeinbase(v.get_mpz_t(), 10), sgn(v) < 0 ? 1 : 0);
}

std::uint64_t rational_text_length(const BigRat& q) {
  // A denominator of 1 is not counted. Otherwise the slash takes one byte: -3/4 gives 2 + 1 + 1 =
  // 4.
  if (q.get_den() == 1) return integer_text_length(q.get_num());
  return sat_add(sat_add(integer_text_length(q.get_num()), 1), integer_text_length(q.get_den()));
}

// The length of a node's plain text, and whether the text starts with "-"
// (only numbers and names can: every compound text opens with a bracket, a
// name or a sign of its own).
struct TextLength {
  std::uint64_t length = 0;
  bool minus = false;
};

// Sum of the children's lengths plus `fixed` bytes.
std::uint64_t joined(std::span<const TextLength> kids, std::uint64_t fixed) {
  std::uint64_t n = fixed;
  for (const TextLength& k : kids) n = sat_add(n, k.length);
  return n;
}

// The zero case is needed because count - 1 would wrap around. Three operands with separators of
// width 3 give 6.
std::uint64_t separators(std::size_t count, std::uint64_t width) { return count == 0 ? 0 : sat_mul(count - 1, width); }

// kids holds the answers for the node's children in stored order, so for a Pow kids[0] is the base
// and kids[1] the exponent.
TextLength text_length_of(const ExprPool& pool, const ExprNode& n, std::span<const TextLength> kids) {
  return std::visit(
      overloaded{
          [&](const node::Symbol& s) {
            return TextLength{s.name.size(), s.name.view().starts_with('-')};
          },
          [&](const node::Integer& i) {
            return TextLength{integer_text_length(i.value), sgn(i.value) < 0};
          },
          [&](const node::Rational& q) {
            return TextLength{rational_text_length(q.value), sgn(q.value) < 0};
          },
          [&](const node::Float& f) {
            const std::string t = bigfloat_text(f.value);
            return TextLength{t.size(), t.starts_with('-')};
          },
          [&](const node::Add& a) { return TextLength{joined(kids, sat_add(2, separators(a.args.size(), 3)))}; },
          [&](const node::Mul& m) { return TextLength{joined(kids, sat_add(2, separators(m.args.size(), 3)))}; },
          [&](const node::Pow& p) {
            // base part, "^", exponent part; an operand of a wrapped kind
            // gets brackets, and a base text opening with "-" another pair.
            std::uint64_t len = sat_add(sat_add(kids[0].length, kids[1].length), 1);
            // One pair of brackets serves both reasons. Base -2 with exponent 3 gives 2 + 1 + 1
            // and 2 more for the brackets, the length of (-2)^3.
            if (plain_operand_wrapped(pool.kind(p.base)) || kids[0].minus) len = sat_add(len, 2);
            if (plain_operand_wrapped(pool.kind(p.exp))) len = sat_add(len, 2);
            return TextLength{len};
          },
          [&](const node::Func& f) {
            // The 2 is for the brackets and each separator is a comma and a space: f(x, y) gives 1
            // + 2 + 2 + 1 + 1 = 7.
            return TextLength{joined(kids, sat_add(f.name.size() + 2, separators(f.args.size(), 2))),
                              f.name.view().starts_with('-')};
          },
          [&](const node::Piecewise& pw) {
            // "Piecewise(" (c ", " v) ", "... "; default=" d ")"
            std::uint64_t fixed = 10 + 10 + 1;
            // Each branch adds its brackets and the comma and space between condition and value.
            fixed = sat_add(fixed, sat_mul(pw.branches.size(), 4));
            fixed = sat_add(fixed, separators(pw.branches.size(), 2));
            return TextLength{joined(kids, fixed)};
          },
          [&](const node::Predicate& p) {
            const std::uint64_t kind_text = predicate_kind_text(p.kind).size();
            switch (p.kind) {
              case PredicateKind::Lt:
              case PredicateKind::Le:
              case PredicateKind::Gt:
              case PredicateKind::Ge:
              case PredicateKind::Eq:
              case PredicateKind::Ne:
                // The 4 covers two brackets and two spaces, as in (a < b). Arguments after the
                // second are not counted, and the min keeps first() within range when there are
                // fewer than two.
                return TextLength{joined(kids.first(std::min<std::size_t>(kids.size(), 2)), 4 + kind_text)};
              case PredicateKind::And:
              case PredicateKind::Or:
                return TextLength{joined(kids, sat_add(2, separators(p.args.size(), kind_text + 2)))};
              case PredicateKind::Not:
                // The negation sign takes two bytes in UTF-8, which with the brackets makes 4.
                return TextLength{joined(kids.first(std::min<std::size_t>(kids.size(), 1)), 4)};  // "¬(" ")"
              case PredicateKind::True: return TextLength{4};
              case PredicateKind::False: return TextLength{5};
            }
            return TextLength{};
          },
          [&](const node::Forall&) { return TextLength{joined(kids, 4 + 3)}; },  // "∀ " var " . " body
          [&](const node::Exists&) { return TextLength{joined(kids, 4 + 3)}; },
          [&](const node::BigO&) { return TextLength{joined(kids, 3)}; },
          [&](const node::RootSum&) { return TextLength{joined(kids, 8 + 2 + 3 + 1)}; },
      },
      n);
}

// In base 2 the GMP size is exact and ignores the sign, so 5 and -5 both have 3 bits; zero counts
// as one bit.
std::uint64_t bit_length(const BigInt& v) { return sgn(v) == 0 ? 1 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// ceil(log2(n)) for n >= 1.
std::uint64_t log2_ceil(std::uint64_t n) {
  // Counting from n - 1 keeps exact powers of two from rounding up: 8 gives 3 and 9 gives 4.
  return n <= 1 ? 0 : 64 - static_cast<std::uint64_t>(std::countl_zero(n - 1));
}

// The number of monomials of total degree at most d in v variables,
// C(d + v, v), saturating.
std::uint64_t monomials(std::uint64_t d, std::size_t v) {
  // For d = 2 and v = 2 the loop goes 1, 3, 6, matching 1, x, y, x², xy, y². Without variables it
  // does not run and the answer is 1.
  if (d == kSaturated) return kSaturated;
  std::uint64_t r = 1;
  for (std::uint64_t i = 1; i <= v; ++i) {
    // r·(d + i) / i is the next binomial coefficient, an exact division.
    const std::uint64_t f = sat_add(d, i);
    // The test is on the product before the division, so a coefficient that would just fit may
    // still be reported as saturated; the error is on the high side.
    if (f == kSaturated || r > kSaturated / f) return kSaturated;
    r = r * f / i;
  }
  return r;
}

// C(t + n - 1, n), the number of products of n terms out of t, saturating.
std::uint64_t multisets(std::uint64_t t, std::uint64_t n) {
  // Handled first because t - 1 would wrap below. No terms give no products, except the empty
  // product for n = 0.
  if (t == 0) return n == 0 ? 1 : 0;
  // C(m, n) equals C(m, t - 1), so the loop runs over the smaller of the two: a binomial to the
  // power 1000000 takes one step. For t = 3 and n = 2, r goes 1, 3, 6, the six products in (a + b
  // + c)².
  const std::uint64_t k = std::min(n, t - 1);
  const std::uint64_t m = sat_add(t - 1, n);
  if (m == kSaturated) return kSaturated;
  std::uint64_t r = 1;
  for (std::uint64_t i = 1; i <= k; ++i) {
    const std::uint64_t f = m - k + i;
    if (r > kSaturated / f) return kSaturated;
    r = r * f / i;
  }
  return r;
}

ExpansionSize constant_size(std::uint64_t bits) { return ExpansionSize{0, 1, bits}; }

}  // namespace

// A shared node is measured once, but its length enters the sum at each place it is used. The
// total is that of the text written out in full, which can grow exponentially with the DAG, hence
// the saturating sums.
std::uint64_t plain_text_length(const ExprPool& pool, ExprId id) {
  return fold_dag<TextLength>(
             pool, id,
             [&](ExprId, const ExprNode& n, std::span<const TextLength> kids) { return text_length_of(pool, n, kids); })
      .length;
}

std::uint64_t typeset_text_length(const ExprPool& pool, ExprId id) {
  // Per child at most a bracket pair, a fraction or an operator sign; per
  // leaf a macro, a subscript brace or an escape.
  constexpr std::uint64_t kPerChild = 16;
  constexpr std::uint64_t kPerLeaf = 8;
  return fold_dag<std::uint64_t>(pool, id, [&](ExprId, const ExprNode& n, std::span<const std::uint64_t> kids) {
    std::uint64_t leaf = 0;
    if (const auto* s = std::get_if<node::Symbol>(&n)) leaf = sat_mul(s->name.size(), 2);
    if (const auto* f = std::get_if<node::Func>(&n)) leaf = sat_mul(f->name.size(), 2);
    // Digits may become superscripts of up to three bytes each.
    if (const auto* i = std::get_if<node::Integer>(&n)) leaf = sat_mul(integer_text_length(i->value), 3);
    if (const auto* q = std::get_if<node::Rational>(&n)) leaf = sat_mul(rational_text_length(q->value), 3);
    if (const auto* f = std::get_if<node::Float>(&n)) leaf = sat_mul(bigfloat_text(f->value).size(), 3);
    // The leaf allowance is added at every node, compound ones too. For x + y each symbol gives 2
    // + 8 = 10 and the sum gives 8 + 2·(10 + 16) = 60.
    std::uint64_t len = sat_add(leaf, kPerLeaf);
    for (std::uint64_t k : kids) len = sat_add(len, sat_add(k, kPerChild));
    return len;
  });
}

std::uint64_t typeset_text_lower_bound(const ExprPool& pool, ExprId id) {
  return fold_dag<std::uint64_t>(pool, id, [&](ExprId, const ExprNode& n, std::span<const std::uint64_t> kids) {
    std::uint64_t len = 0;
    switch (kind_of(n)) {
      case NodeKind::Symbol: return std::get<node::Symbol>(n).name.empty() ? std::uint64_t{0} : std::uint64_t{1};
      // Only the signs of a sum are counted; a product or function adds nothing beyond its
      // children. x + y gives 3 + 1 + 1 = 5.
      case NodeKind::Add: len = kids.empty() ? 0 : sat_mul(kids.size() - 1, 3); [[fallthrough]];  // " + "
      case NodeKind::Mul:
      case NodeKind::Func:
        for (std::uint64_t k : kids) len = sat_add(len, k);
        return len;
      case NodeKind::Pow:
        len = 1;  // "^", a superscript, a root or a fraction
        for (std::uint64_t k : kids) len = sat_add(len, k);
        return len;
      // Numbers and the remaining kinds count as zero, and so does whatever lies inside them,
      // which keeps the result a lower bound.
      default: return std::uint64_t{0};
    }
  });
}

// Occurrences are counted as in the written-out expression, not as distinct nodes: x·(x + y) gives
// 3 although x is stored once.
std::uint64_t symbol_occurrences(const ExprPool& pool, ExprId id) {
  return fold_dag<std::uint64_t>(pool, id, [](ExprId, const ExprNode& n, std::span<const std::uint64_t> kids) {
    if (const auto* s = std::get_if<node::Symbol>(&n)) return s->name.empty() ? std::uint64_t{0} : std::uint64_t{1};
    std::uint64_t count = 0;
    for (std::uint64_t k : kids) count = sat_add(count, k);
    return count;
  });
}

// bits / 8 rounds down and the 1 makes up for it. Ten terms of 64 bits give 10·(8 + 17) = 250.
std::uint64_t ExpansionSize::bytes() const { return sat_mul(terms, sat_add(bits / 8, 1 + 16)); }

ExpansionSize expansion_size(const ExprPool& pool, ExprId id, std::span<const ExprId> vars) {
  const std::size_t v = vars.size();
  auto is_var = [&](ExprId e) { return std::find(vars.begin(), vars.end(), e) != vars.end(); };
  // Like terms merge, so a polynomial cannot have more terms than there are monomials up to its
  // degree. (x + 1)(x + 2)(x + 3) gives 2·2·2 = 8 products, capped to 4 in one variable.
  auto capped = [&](ExpansionSize s) {
    s.terms = std::min(s.terms, monomials(s.degree, v));
    return s;
  };
  return fold_dag<ExpansionSize>(
      pool, id, [&](ExprId e, const ExprNode& n, std::span<const ExpansionSize> kids) -> ExpansionSize {
        // This test comes before the visit by kind, so any node can serve as a variable. With
        // sin(x) in vars it has degree 1; otherwise a function counts as a constant.
        if (is_var(e)) return ExpansionSize{1, 1, 1};
        return std::visit(
            overloaded{
                [&](const node::Integer& i) {
                  // Zero has no terms, which makes the term count of a product containing it zero
                  // as well.
                  return ExpansionSize{0, sgn(i.value) == 0 ? 0u : 1u, bit_length(i.value)};
                },
                [&](const node::Rational& q) {
                  return constant_size(sat_add(bit_length(q.value.get_num()), bit_length(q.value.get_den())));
                },
                [&](const node::Float&) { return constant_size(64); },
                [&](const node::Add&) {
                  ExpansionSize s{0, 0, 1};
                  for (const ExpansionSize& k : kids) {
                    s.degree = std::max(s.degree, k.degree);
                    s.terms = sat_add(s.terms, k.terms);
                    s.bits = std::max(s.bits, k.bits);
                  }
                  // Adding k coefficients can carry into at most ceil(log2(k)) further bits.
                  s.bits = sat_add(s.bits, log2_ceil(kids.size()));
                  return capped(s);
                },
                [&](const node::Mul&) {
                  ExpansionSize s{0, 1, 0};
                  std::uint64_t fewest = kSaturated;
                  for (const ExpansionSize& k : kids) {
                    s.degree = sat_add(s.degree, k.degree);
                    s.terms = sat_mul(s.terms, k.terms);
                    s.bits = sat_add(s.bits, k.bits);
                    // In a product of two factors, each coefficient sums at most as many products
                    // as the shorter factor has terms; that sum is what the log2 of fewest allows
                    // for below.
                    fewest = std::min(fewest, k.terms);
                  }
                  s.bits = std::max<std::uint64_t>(sat_add(s.bits, kids.empty() ? 0 : log2_ceil(fewest)), 1);
                  return capped(s);
                },
                [&](const node::Pow& p) {
                  const auto* k = std::get_if<node::Integer>(&pool.get(p.exp));
                  const ExpansionSize& base = kids[0];
                  // A power whose exponent is not an Integer is treated as a single constant, even
                  // when its base contains one of vars.
                  if (k == nullptr) return constant_size(1);
                  const BigInt magnitude = abs(k->value);
                  // An exponent beyond unsigned long becomes the saturated value, which then
                  // carries through the products below.
                  const std::uint64_t m = magnitude.fits_ulong_p() ? magnitude.get_ui() : kSaturated;
                  // c^(-m) of an Integer c is the constant 1/c^m.
                  if (sgn(k->value) < 0 && std::holds_alternative<node::Integer>(pool.get(p.base))) {
                    // 2^(-10) gives 10·2 = 20 bits, since 2 has two bits.
                    return constant_size(sat_mul(m, base.bits));
                  }
                  // Any other b^(-m) puts b^m into a denominator, which a
                  // conversion to a fraction multiplies out as it would b^m.
                  if (m == 0) return constant_size(1);
                  ExpansionSize s;
                  s.degree = sat_mul(base.degree, m);
                  // For (x + 1)^3 the base has 2 terms and 2 bits, so the power has degree 3,
                  // multisets(2, 3) = 4 terms and (2 + 1)·3 = 9 bits.
                  s.terms = multisets(base.terms, m);
                  s.bits = sat_mul(sat_add(base.bits, log2_ceil(base.terms)), m);
                  return capped(s);
                },
                for_kinds<node::Symbol, node::Func, node::Piecewise, node::Predicate, node::Forall, node::Exists,
                          node::BigO, node::RootSum>([](const auto&) { return constant_size(1); }),
            },
            n);
      });
}

}  // namespace veltrane
