// Lean certificates of Gosper sums and of the factorial product, over
// Mathlib's Finset sums and products. Summands and antidifferences are
// printed with the index cast to ℝ as a value and kept a natural number in
// exponents.

#include <algorithm>
#include <cstdint>
#include <variant>

#include "codegen/lean_export.hpp"
#include "kernel/numbers.hpp"
#include "kernel/walk.hpp"
#include "sum/sum_definite.hpp"
#include "sum/sum_indefinite.hpp"

namespace veltrane {

namespace {

// Turns a summand F and its antidifference G into Lean text that proves the sum by telescoping,
// and the product of k from 1 to n into a proof about Nat.factorial. gosper_sum_to_lean obtains G
// from sum_indefinite, uses the predicates to refuse shapes the fixed tactics are not written for,
// prints F and G, and passes the strings to the template with or without bounds. The bounded path
// also needs the closed form from sum_definite. A refusal at any stage gives an empty string.
// SumBound carries one bound between these steps: name counts for Symbol, value for Natural, and a
// default object is Unsupported.
struct SumBound {
  enum Kind : std::uint8_t { Symbol, Natural, Unsupported };
  Kind kind = Unsupported;
  std::string name;
  std::uint64_t value = 0;
};

bool involves(const ExprPool& pool, ExprId id, ExprId k) { return id == k || occurs_inside(pool, id, k); }

// Prints an exponent in ℕ, with k as its bare name and no cast. Sums, products and non-negative
// integers are accepted: (2·k) + 1 gives ((2 * k) + 1). A negative constant, as in k + (-1),
// refuses the whole term because ℕ has no negative numbers. An id that is k itself is refused too,
// so the caller tests for it first.
std::optional<std::string> lean_nat_term(const ExprPool& pool, ExprId id, ExprId k, const std::string& name) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    if (i->value < 0 || !i->value.fits_slong_p()) return std::nullopt;
    return bigint_text(i->value);
  }
  const IdList* args = nullptr;
  std::string_view sep;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    args = &a->args;
    sep = " + ";
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    args = &m->args;
    sep = " * ";
  } else {
    return std::nullopt;
  }
  std::string out = "(";
  bool first = true;
  for (ExprId a : *args) {
    if (!first) out += sep;
    first = false;
    if (a == k) {
      out += name;
    } else if (auto t = lean_nat_term(pool, a, k, name)) {
      out += *t;
    } else {
      return std::nullopt;
    }
  }
  return out + ")";
}

std::optional<std::string> lean_sum_term(const ExprPool& pool, ExprId id, ExprId k, const std::string& name);

// Handles k before the recursion, since lean_sum_term has no case for symbols. This is also why a
// symbol other than k makes the whole term unprintable.
std::optional<std::string> lean_sum_term_or_var(const ExprPool& pool, ExprId id, ExprId k, const std::string& name) {
  if (id == k) return lean_fmt("({} : ℝ)", {name});
  return lean_sum_term(pool, id, k, name);
}

// Prints a term over ℝ, and calls itself through lean_sum_term_or_var so that k is cast wherever
// it stands as a value. One unprintable part gives nullopt for the whole term, so no partial text
// gets out.
std::optional<std::string> lean_sum_term(const ExprPool& pool, ExprId id, ExprId k, const std::string& name) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    if (!i->value.fits_slong_p()) return std::nullopt;
    return lean_fmt("({} : ℝ)", {bigint_text(i->value)});
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (!q->value.get_num().fits_slong_p() || !q->value.get_den().fits_slong_p()) return std::nullopt;
    return lean_fmt("({} / {} : ℝ)", {bigint_text(q->value.get_num()), bigint_text(q->value.get_den())});
  }
  const IdList* args = nullptr;
  std::string_view sep;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    args = &a->args;
    sep = " + ";
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    args = &m->args;
    sep = " * ";
  }
  if (args != nullptr) {
    std::string out = "(";
    bool first = true;
    for (ExprId a : *args) {
      if (!first) out += sep;
      first = false;
      auto t = lean_sum_term_or_var(pool, a, k, name);
      if (!t) return std::nullopt;
      out += *t;
    }
    return out + ")";
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    auto base = lean_sum_term_or_var(pool, p->base, k, name);
    if (!base) return std::nullopt;
    const std::string b = "(" + *base + ")";
    // k stays a bare natural number in an exponent. That keeps 2^k a natural power, the form that
    // pow_succ in the proofs rewrites.
    if (p->exp == k) return lean_fmt("{} ^ {}", {b, name});
    if (occurs_inside(pool, p->exp, k)) {
      auto e = lean_nat_term(pool, p->exp, k, name);
      if (!e) return std::nullopt;
      return lean_fmt("{} ^ {}", {b, *e});
    }
    // Integer exponents are written as natural powers, with negative ones moved onto the inverse:
    // exponent -1 gives b⁻¹, -3 gives b⁻¹ ^ (3 : ℕ) and 2 gives b ^ (2 : ℕ).
    if (const auto* e = std::get_if<node::Integer>(&pool.get(p->exp))) {
      static const BigInt kMinusTwoPow63 = -(BigInt(1) << 63);
      if (e->value == -1) return b + "⁻¹";
      if (e->value <= -2 && e->value >= kMinusTwoPow63) return lean_fmt("{}⁻¹ ^ ({} : ℕ)", {b, bigint_text(-e->value)});
      if (e->value >= 0) return lean_fmt("{} ^ ({} : ℕ)", {b, bigint_text(e->value)});
    }
    // Reached by exponents free of k such as 1/2, which prints as a real power, b ^ (1 / 2 : ℝ).
    auto e = lean_sum_term_or_var(pool, p->exp, k, name);
    if (!e) return std::nullopt;
    return lean_fmt("{} ^ {}", {b, *e});
  }
  return std::nullopt;
}

// Admits integers, rationals and k, combined by sums, products and powers; functions, floats and
// other symbols fail. It answers false when id is k itself, so callers allow that case separately.
bool built_from_var_and_numbers(const ExprPool& pool, ExprId id, ExprId k) {
  const ExprNode& n = pool.get(id);
  if (std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n)) return true;
  auto ok = [&](ExprId a) { return a == k || built_from_var_and_numbers(pool, a, k); };
  if (const auto* a = std::get_if<node::Add>(&n)) return std::all_of(a->args.begin(), a->args.end(), ok);
  if (const auto* m = std::get_if<node::Mul>(&n)) return std::all_of(m->args.begin(), m->args.end(), ok);
  if (const auto* p = std::get_if<node::Pow>(&n)) return ok(p->base) && ok(p->exp);
  return false;
}

// Returns null for powers as well as leaves, because the two walks that use it must look at base
// and exponent separately. The pointer refers into the node and owns nothing.
const IdList* add_mul_func_args(const ExprNode& n) {
  if (const auto* a = std::get_if<node::Add>(&n)) return &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return &f->args;
  return nullptr;
}

// Looks for a literal negative integer exponent over a base that contains k: (k + 1)^-1 counts,
// 2^-1 does not.
bool has_var_in_denominator(const ExprPool& pool, ExprId id, ExprId k) {
  const ExprNode& n = pool.get(id);
  if (const IdList* args = add_mul_func_args(n)) {
    return std::any_of(args->begin(), args->end(), [&](ExprId a) { return has_var_in_denominator(pool, a, k); });
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
    if (e != nullptr && e->value < 0 && involves(pool, p->base, k)) return true;
    return has_var_in_denominator(pool, p->base, k) || has_var_in_denominator(pool, p->exp, k);
  }
  return false;
}

// True for 2^k and false for (k + 1)^2. A hit selects the geometric proofs, which unfold powers
// with pow_succ.
bool has_var_in_exponent(const ExprPool& pool, ExprId id, ExprId k) {
  const ExprNode& n = pool.get(id);
  if (const IdList* args = add_mul_func_args(n)) {
    return std::any_of(args->begin(), args->end(), [&](ExprId a) { return has_var_in_exponent(pool, a, k); });
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    return involves(pool, p->exp, k) || has_var_in_exponent(pool, p->base, k);
  }
  return false;
}

// Wherever k stands in an exponent, the base must be an integer of magnitude at least 2 that fits
// a long: 2^k and (-3)^k pass, while (1/2)^k and (-1)^k fail. Parts without such a power pass
// unchanged.
bool integer_exponential_bases(const ExprPool& pool, ExprId id, ExprId k) {
  const ExprNode& n = pool.get(id);
  auto ok = [&](ExprId a) { return integer_exponential_bases(pool, a, k); };
  if (const auto* a = std::get_if<node::Add>(&n)) return std::all_of(a->args.begin(), a->args.end(), ok);
  if (const auto* m = std::get_if<node::Mul>(&n)) return std::all_of(m->args.begin(), m->args.end(), ok);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (involves(pool, p->exp, k)) {
      const auto* b = std::get_if<node::Integer>(&pool.get(p->base));
      if (b == nullptr) return false;
      const BigInt mag = abs(b->value);
      return mag >= 2 && mag.fits_slong_p() && ok(p->exp);
    }
    return ok(p->base) && ok(p->exp);
  }
  return true;
}

// The closed form may hold numbers and, when the upper bound is a symbol, that symbol. With a
// numeric bound hi_symbol is false, so any symbol at all fails.
bool closed_form_walk(const ExprPool& pool, ExprId id, ExprId k, bool hi_symbol, ExprId hi) {
  const ExprNode& n = pool.get(id);
  if (std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n)) return true;
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    return hi_symbol && id == hi && std::string_view(s->name) != "∞";
  }
  auto ok = [&](ExprId a) { return a != k && closed_form_walk(pool, a, k, hi_symbol, hi); };
  if (const auto* a = std::get_if<node::Add>(&n)) return std::all_of(a->args.begin(), a->args.end(), ok);
  if (const auto* m = std::get_if<node::Mul>(&n)) return std::all_of(m->args.begin(), m->args.end(), ok);
  if (const auto* p = std::get_if<node::Pow>(&n)) return ok(p->base) && ok(p->exp);
  return false;
}

// The walk compares k with the children before descending into them, so the root has to be
// compared here.
bool closed_form_in_upper_bound(const ExprPool& pool, ExprId M, ExprId k, bool hi_symbol, ExprId hi) {
  return M != k && closed_form_walk(pool, M, k, hi_symbol, hi);
}

// pi and ∞ are symbols in the pool but cannot be read as natural number variables, so they are
// refused with negative integers and those too large for a long.
SumBound sum_bound(const ExprPool& pool, ExprId id) {
  if (auto name = symbol_name(pool, id)) {
    if (*name == "pi" || *name == "∞") return {};
    return {SumBound::Symbol, lean_name(*name), 0};
  }
  if (const auto* i = std::get_if<node::Integer>(&pool.get(id))) {
    if (i->value >= 0 && i->value.fits_slong_p()) {
      return {SumBound::Natural, {}, static_cast<std::uint64_t>(i->value.get_si())};
    }
  }
  return {};
}

// The summation variable cannot serve as its own bound, since the binder in the printed sum would
// hide it.
SumBound sum_bound_of(ExprPool& pool, ExprId id, ExprId k) {
  if (id == k || id == pool.pos_infinity()) return {};
  return sum_bound(pool, id);
}

// The telescoped sum ends one past the inclusive upper bound: n gives (n + 1) and 10 gives 11. The
// increment cannot wrap, as value came from a signed long.
std::string bound_successor_text(const SumBound& b) {
  if (b.kind == SumBound::Symbol) return lean_fmt("({} + 1)", {b.name});
  return std::to_string(b.value + 1);
}

// Emits two examples, the step identity and its telescoped sum over range n, which stops at n - 1.
// With F = k, G = k(k - 1)/2 and n = 3, the sum 0 + 1 + 2 equals G 3 - G 0 = 3. The geometric
// tactics add pow_succ so that ring sees b^(k+1) as b^k times b.
std::string gosper_indefinite_lean(const std::string& FT, const std::string& GT, const std::string& binder,
                                   bool geometric) {
  const std::string_view t1 = geometric ? "simp\n  try rw [pow_succ]\n  ring" : "simp\n  ring";
  const std::string_view t2 =
      geometric ? "intro k\n    simp [G, pow_succ]\n    ring" : "intro k\n    simp [G]\n    ring";
  std::string out(lean_header_finset());
  out += "-- Gosper antidifference: G(k+1) − G(k) = F(k)\n";
  out += lean_fmt(
      "example (k : ℕ) :\n"
      "    (fun t : ℕ => {}) (k + 1) - (fun t : ℕ => {0}) k = {} := by\n"
      "  {}\n",
      {GT, FT, t1});
  out += "\n-- The difference telescopes on Finset.range.\n";
  // Plain {} takes the next argument in turn and a numbered one repeats an earlier argument,
  // without moving that count. Here 0 is the binder, 1 is F, 2 is G and the last plain {} is t2,
  // so a new plain slot shifts those after it.
  out += lean_fmt(
      "example (n : ℕ) :\n"
      "    ∑ {} ∈ range n, {} = (fun t : ℕ => {}) n - (fun t : ℕ => {2}) 0 := by\n"
      "  let G : ℕ → ℝ := fun t => {2}\n"
      "  have hΔ : ∀ k : ℕ, G (k + 1) - G k = {1} := by\n"
      "    {}\n"
      "  calc\n"
      "    ∑ {0} ∈ range n, {1}\n"
      "        = ∑ k ∈ range n, (G (k + 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm\n"
      "    _ = G n - G 0 := sum_range_sub G n\n"
      "    _ = (fun t : ℕ => {2}) n - (fun t : ℕ => {2}) 0 := by simp [G]\n",
      {binder, FT, GT, t2});
  return out;
}

// Expects bounds already vetted by gosper_sum_to_lean: L is Natural, H is not Unsupported, a
// numeric H is at least L, and a symbolic H comes with L of 0 or 1. Just L.value is read here, so
// another kind of L would silently count as 0.
std::string gosper_definite_lean(const std::string& FT, const std::string& GT, const std::string& binder,
                                 bool denominator, bool geometric, const SumBound& L, const SumBound& H,
                                 const std::string& CT) {
  const std::uint64_t l = L.value;
  const std::string LO = std::to_string(l);
  const std::string HI = H.kind == SumBound::Natural ? std::to_string(H.value) : H.name;
  // A symbolic upper bound becomes a ℕ parameter of the example, so the theorem holds for every
  // value of it.
  const std::string E = H.kind == SumBound::Natural ? std::string("example") : lean_fmt("example ({} : ℕ)", {H.name});
  const std::string RG = lean_fmt("Icc ({} : ℕ) {}", {LO, HI});
  const std::string GU = lean_fmt("G {}", {bound_successor_text(H)});
  const std::string GL = lean_fmt("G {}", {LO});
  // The telescoping proof depends on the lower bound, because sum_range_sub speaks of ranges that
  // start at 0. From 0 the interval becomes range (hi + 1) directly; from any other start the
  // index has to be shifted first.
  std::string HT;
  if (l == 0) {
    HT = lean_fmt("    rw [← Nat.Ico_succ_right, Nat.Ico_zero_eq_range]\n    exact sum_range_sub G ({})\n",
                  {bound_successor_text(H)});
  } else if (l == 1) {
    // For 1..10 the shifted function G (i + 1) runs over 10 steps, from G 1 to G 11, so the number
    // of terms is the upper bound itself and may stay symbolic.
    HT = lean_fmt(
        "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    try simp only [Nat.succ_sub_one]\n    convert "
        "sum_range_sub (fun i => G (i + 1)) {} using 1\n    try simp [add_assoc, add_comm, add_left_comm]\n",
        {HI});
  } else {
    // The term count is computed here, so both bounds must be numbers: 3..7 gives 7 - 3 + 1 = 5
    // steps of G (3 + i), from G 3 to G 8. A symbolic H holds value 0, and the unsigned
    // subtraction would wrap.
    HT = lean_fmt(
        "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    convert sum_range_sub (fun i => G ({} + i)) {} using "
        "1\n    try simp [add_assoc, add_comm, add_left_comm]\n",
        {LO, std::to_string(H.value - l + 1)});
  }
  std::string HS;
  std::string HC;
  std::string SC;
  // With k in a denominator the identity is stated for members of the interval alone, because
  // field_simp needs k ≠ 0. omega gets that from the membership bounds, which requires a lower
  // bound of at least 1.
  if (denominator) {
    HS = lean_fmt("∀ k ∈ {}, G (k + 1) - G k = {}", {RG, FT});
    HC = "intro k hk\n    have hk0 : k ≠ 0 := by\n      rw [mem_Icc] at hk\n      omega\n    simp [G]\n    field_simp "
         "[hk0]\n    ring";
    // Must agree with the form of HS: this hΔ takes the membership proof hk as a second argument,
    // the one in the other branch does not.
    SC = "sum_congr rfl fun k hk => (hΔ k hk).symm";
  } else {
    HS = lean_fmt("∀ k : ℕ, G (k + 1) - G k = {}", {FT});
    HC = geometric ? "intro k\n    simp [G, pow_succ]\n    ring" : "intro k\n    simp [G]\n    ring";
    SC = "sum_congr rfl fun k _ => (hΔ k).symm";
  }
  std::string out(lean_header_finset());
  out += "-- Σ_{k=" + LO + ".." + HI + "} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)\n";
  // Numbered slots reuse arguments by their place in the list below: 2 is the interval, 4 the
  // closed form, 8 and 9 the two end values of G. Reordering the list means renumbering them. The
  // closing tactics are wrapped in try, since an earlier one may already have finished the goal or
  // may not apply.
  out += lean_fmt(
      "{} :\n"
      "    ∑ {} ∈ {}, {} = {} := by\n"
      "  let G : ℕ → ℝ := fun t => {}\n"
      "  have hΔ : {} := by\n"
      "    {}\n"
      "  have htel : ∑ k ∈ {2}, (G (k + 1) - G k) = {} - {} := by\n"
      "{}  calc\n"
      "    ∑ {1} ∈ {2}, {3}\n"
      "        = ∑ k ∈ {2}, (G (k + 1) - G k) := {}\n"
      "    _ = {8} - {9} := htel\n"
      "    _ = {4} := by\n"
      "        simp [G]\n"
      "        try simp [pow_zero]\n"
      "        try field_simp\n"
      "        try ring\n"
      "        try norm_num\n",
      {E, binder, RG, FT, CT, GT, HS, HC, GU, GL, HT, SC});
  return out;
}

}  // namespace

// Opening Finset lets the templates write Icc, range and sum_range_sub without the prefix.
std::string_view lean_header_finset() {
  return "import Mathlib.Tactic\nimport Mathlib.Algebra.BigOperators.Intervals\nimport "
         "Mathlib.Algebra.BigOperators.Group.Finset\n\nopen Finset\n\n";
}

std::string gosper_sum_to_lean(ExprPool& pool, ExprId F, ExprId k, std::optional<std::pair<ExprId, ExprId>> bounds) {
  if (!symbol_name(pool, k)) return {};
  if (F != k && !built_from_var_and_numbers(pool, F, k)) return {};
  auto ind = sum_indefinite(F, k, pool);
  if (!ind.ok()) return {};
  const ExprId G = ind.value().value;
  if (G != k && !built_from_var_and_numbers(pool, G, k)) return {};
  const bool denominator = has_var_in_denominator(pool, F, k) || has_var_in_denominator(pool, G, k);
  const bool exponent = has_var_in_exponent(pool, F, k) || has_var_in_exponent(pool, G, k);
  // Neither template has tactics for an antidifference with k both in a denominator and in an
  // exponent, so the mixture is refused. This also lets gosper_definite_lean test denominator
  // first and ignore geometric there.
  if (exponent && denominator) return {};
  if (exponent && !(integer_exponential_bases(pool, F, k) && integer_exponential_bases(pool, G, k))) return {};
  const bool geometric = exponent;
  // G is printed in t and F in k to match the templates, which bind G as fun t : ℕ and state F
  // under the binder k.
  auto GT = G == k ? std::optional<std::string>("(t : ℝ)") : lean_sum_term(pool, G, k, "t");
  auto FT = lean_sum_term_or_var(pool, F, k, "k");
  if (!GT || !FT) return {};
  // A constant summand leaves the index unused, and the leading underscore is Lean's mark for
  // that.
  const std::string binder = F == k || occurs_inside(pool, F, k) ? "k" : "_k";
  std::string text;
  if (!bounds) {
    // Without bounds the identity would be claimed for each natural k, including 0, where the
    // denominator may vanish.
    if (denominator) return {};
    text = gosper_indefinite_lean(*FT, *GT, binder, geometric);
  } else {
    auto [lo, hi] = *bounds;
    const ExprId inf = pool.pos_infinity();
    if (lo == inf || hi == inf || contains_infinity(pool, lo) || contains_infinity(pool, hi)) return {};
    const SumBound L = sum_bound_of(pool, lo, k);
    const SumBound H = sum_bound_of(pool, hi, k);
    if (L.kind != SumBound::Natural || H.kind == SumBound::Unsupported) return {};
    // An empty interval such as 5..2 is refused, which keeps the term count in
    // gosper_definite_lean positive.
    if (H.kind == SumBound::Natural && H.value < L.value) return {};
    if (H.kind == SumBound::Symbol && L.value > 1) return {};
    if (denominator && L.value == 0) return {};
    auto def = sum_definite(F, k, lo, hi, pool);
    if (!def.ok()) return {};
    const ExprId M = def.value().value;
    const bool hi_symbol = H.kind == SumBound::Symbol;
    if (!closed_form_in_upper_bound(pool, M, k, hi_symbol, hi)) return {};
    std::string CT;
    if (!hi_symbol) {
      CT = lean_real_term(pool, M);
    } else {
      // The printer now treats the upper bound as its variable, so n is cast to ℝ as a value but
      // stays natural in an exponent such as 2^(n + 1).
      auto ct = lean_sum_term_or_var(pool, M, hi, H.name);
      if (H.name.empty() || !ct) return {};
      CT = *ct;
    }
    text = gosper_definite_lean(*FT, *GT, binder, denominator, geometric, L, H, CT);
  }
  if (text.empty()) return {};
  return lean_finish_names(lean_withhold_placeholder(std::move(text)));
}

// Covers exactly the product of k itself from the literal 1 up to a symbol or a number of at least
// 1. Other factors, another start or an infinite bound give an empty string. Unlike the sums, the
// statement stays in ℕ, with no cast to ℝ.
std::string factorial_product_to_lean(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi) {
  const ExprId inf = pool.pos_infinity();
  if (term != k || lo == inf || hi == inf || contains_infinity(pool, lo) || contains_infinity(pool, hi) || lo == k) {
    return {};
  }
  const SumBound L = sum_bound(pool, lo);
  if (L.kind != SumBound::Natural || L.value != 1 || hi == k) return {};
  const SumBound H = sum_bound(pool, hi);
  if (!((H.kind == SumBound::Natural && H.value >= 1) || H.kind == SumBound::Symbol)) return {};
  const std::string E = H.kind == SumBound::Natural ? std::string("example") : lean_fmt("example ({} : ℕ)", {H.name});
  const std::string N = H.kind == SumBound::Natural ? std::to_string(H.value) : H.name;
  const std::string RG = lean_fmt("Icc (1 : ℕ) {}", {N});
  std::string out(lean_header_finset());
  out += "-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n";
  // Nat.factorial is matched through the half-open interval: the rewrite turns Icc 1 n into Ico 1
  // (n + 1), the form in which the Mathlib lemma is stated.
  out += lean_fmt(
      "{} : ∏ k ∈ {}, k = Nat.factorial {} := by\n"
      "  rw [← Nat.Ico_succ_right]\n"
      "  exact prod_Ico_id_eq_factorial {2}\n",
      {E, RG, N});
  return lean_finish_names(lean_withhold_placeholder(std::move(out)));
}

}  // namespace veltrane
