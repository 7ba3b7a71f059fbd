// SparseRatPoly: arithmetic, evaluation, the text forms, the expression form
// and the weighted-square lists.
#include "real/sparse_rat_poly.hpp"

#include <algorithm>
#include <limits>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// The monomial of two exponent vectors, over their common length. A sum past
// 32 bits is an invariant violation: the conversion refuses such products
// before they are formed.
Exponents srp_exponent_sum(const Exponents& a, const Exponents& b) {
  const std::size_t n = std::min(a.size(), b.size());
  Exponents out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = a[i] + b[i];
    // Unsigned addition wraps, so a sum smaller than an operand is the sign of overflow:
    // 4294967295 + 1 gives 0, which is below 4294967295.
    if (out[i] < a[i]) panic("SparseRatPoly: exponent overflow in a product");
  }
  return out;
}

// Also true for an empty vector, so a constant over zero variables is still recognised as one.
bool srp_all_zero(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t v) { return v == 0; });
}

const std::string& srp_name(const std::vector<std::string>& names, std::size_t i) {
  if (i >= names.size()) panic("SparseRatPoly: no name for variable " + std::to_string(i));
  return names[i];
}

// "(n : ℝ)" or "((n : ℝ) / (d : ℝ))".
std::string srp_lean_number(const BigRat& c) {
  // The sign stays inside the parentheses: -2 becomes "(-2 : ℝ)" and -3/4 becomes "((-3 : ℝ) / (4
  // : ℝ))", so the literal can follow " + " or " * " unchanged.
  if (c.get_den() == 1) return "(" + c.get_num().get_str() + " : ℝ)";
  return "((" + c.get_num().get_str() + " : ℝ) / (" + c.get_den().get_str() + " : ℝ))";
}

}  // namespace

SparseRatPoly SparseRatPoly::constant(std::size_t nvars, const BigRat& c) {
  SparseRatPoly p;
  p.nvars = nvars;
  // A zero must not be stored: is_zero tests for an empty map and operator== compares the maps
  // entry by entry.
  if (c != 0) p.terms.emplace(Exponents(nvars, 0), c);
  return p;
}

SparseRatPoly SparseRatPoly::monomial(std::size_t nvars, Exponents exponents, const BigRat& c) {
  SparseRatPoly p;
  p.nvars = nvars;
  if (c != 0) p.terms.emplace(std::move(exponents), c);
  return p;
}

SparseRatPoly SparseRatPoly::sum_of_squares(std::size_t n) {
  SparseRatPoly p;
  p.nvars = n;
  for (std::size_t i = 0; i < n; ++i) {
    Exponents e(n, 0);
    e[i] = 2;
    p.terms.emplace(std::move(e), BigRat(1));
  }
  return p;
}

void SparseRatPoly::add_term(const Exponents& exponents, const BigRat& c) {
  // Without this return, a zero coefficient on a new key would be inserted as an entry.
  if (c == 0) return;
  auto it = terms.find(exponents);
  if (it == terms.end()) {
    terms.emplace(exponents, c);
    return;
  }
  it->second += c;
  // Cancellation removes the key, so adding -x to x leaves an empty map, the one form of the zero
  // polynomial.
  if (it->second == 0) terms.erase(it);
}

std::optional<BigRat> SparseRatPoly::as_constant() const {
  if (terms.empty()) return BigRat(0);
  // Stored coefficients are non-zero, so one term with a non-zero exponent is enough to make the
  // polynomial non-constant.
  if (terms.size() == 1 && srp_all_zero(terms.begin()->first)) return terms.begin()->second;
  return std::nullopt;
}

BigRat SparseRatPoly::coeff(const Exponents& exponents) const {
  auto it = terms.find(exponents);
  return it == terms.end() ? BigRat(0) : it->second;
}

namespace {

std::uint32_t srp_degree(const Exponents& e) {
  // Summed in 64 bits and clamped on return: exponents 4294967295 and 1 report 4294967295 instead
  // of wrapping to 0.
  std::uint64_t d = 0;
  for (std::uint32_t v : e) d += v;
  return d > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(d);
}

}  // namespace

std::uint32_t SparseRatPoly::total_degree() const {
  // The zero polynomial reports 0, the same as a non-zero constant; callers that must tell them
  // apart need is_zero.
  std::uint32_t d = 0;
  for (const auto& [e, c] : terms) d = std::max(d, srp_degree(e));
  return d;
}

std::pair<bool, std::uint32_t> SparseRatPoly::homogeneous_degree() const {
  if (terms.empty()) return {true, 0};
  // The smallest key sets the degree to compare with. For x^2 + y that key is y, so the result is
  // (false, 1) although the total degree is 2.
  const std::uint32_t d = srp_degree(terms.begin()->first);
  for (const auto& [e, c] : terms) {
    if (srp_degree(e) != d) return {false, d};
  }
  return {true, d};
}

std::uint32_t SparseRatPoly::degree_in(std::size_t var) const {
  std::uint32_t d = 0;
  for (const auto& [e, c] : terms) {
    if (var < e.size()) d = std::max(d, e[var]);
  }
  return d;
}

BigRat SparseRatPoly::eval(const std::vector<BigRat>& point) const {
  BigRat total = 0;
  for (const auto& [e, c] : terms) {
    BigRat t = c;
    for (std::size_t i = 0; i < e.size(); ++i) {
      // Skipped before the length check, so a point may be shorter than the exponent vector as
      // long as the missing variables do not occur.
      if (e[i] == 0) continue;
      if (i >= point.size()) panic("SparseRatPoly::eval: no value for variable " + std::to_string(i));
      BigRat power;
      // Numerator and denominator are raised separately. Powers of coprime integers stay coprime,
      // so a reduced coordinate needs no further reduction: (-3/2)^3 gives -27/8.
      mpz_pow_ui(power.get_num_mpz_t(), point[i].get_num_mpz_t(), e[i]);
      mpz_pow_ui(power.get_den_mpz_t(), point[i].get_den_mpz_t(), e[i]);
      t *= power;
    }
    total += t;
  }
  return total;
}

std::string rational_to_text(const BigRat& c) {
  if (c.get_den() == 1) return c.get_num().get_str();
  return c.get_num().get_str() + "/" + c.get_den().get_str();
}

std::string SparseRatPoly::to_text(const std::vector<std::string>& names) const {
  if (terms.empty()) return "0";
  std::string out;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    const auto& [e, c] = *it;
    if (!out.empty()) out += " + ";
    // A constant term always prints its number, even 1, because it has no variable to stand for
    // it.
    if (srp_all_zero(e)) {
      out += rational_to_text(c);
      continue;
    }
    // Only the coefficient 1 is left out; -1 is written, as in "x + -1*y", since terms are always
    // joined by " + ".
    if (c != 1) out += rational_to_text(c) + "*";
    bool first = true;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (!first) out += "*";
      first = false;
      out += srp_name(names, i);
      if (e[i] > 1) out += "^" + std::to_string(e[i]);
    }
  }
  return out;
}

std::string lean_real_literal(const SparseRatPoly& p, const std::vector<std::string>& names) {
  if (p.terms.empty()) return "(0 : ℝ)";
  std::string out = "(";
  bool first_term = true;
  for (auto it = p.terms.rbegin(); it != p.terms.rend(); ++it) {
    const auto& [e, c] = *it;
    if (!first_term) out += " + ";
    first_term = false;
    std::vector<std::string> factors;
    // The constant term 1 still gets its literal; otherwise the factor list would be empty and
    // nothing would follow the " + ".
    if (c != 1 || srp_all_zero(e)) factors.push_back(srp_lean_number(c));
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      std::string v = "(" + srp_name(names, i) + " : ℝ)";
      // The ascription to ℕ makes Lean read a natural-number power rather than one with a real
      // exponent.
      if (e[i] > 1) v += " ^ (" + std::to_string(e[i]) + " : ℕ)";
      factors.push_back(std::move(v));
    }
    for (std::size_t f = 0; f < factors.size(); ++f) {
      if (f > 0) out += " * ";
      out += factors[f];
    }
  }
  return out + ")";
}

ExprId rational_to_expr(const BigRat& c, ExprPool& pool) { return pool.from_number(ExactNumber(c)); }

ExprId SparseRatPoly::to_expr(const std::vector<ExprId>& variables, ExprPool& pool) const {
  if (terms.empty()) return pool.integer(0);
  std::vector<ExprId> parts;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    const auto& [e, c] = *it;
    std::vector<ExprId> factors;
    // Same rule as in lean_real_literal: a term has a coefficient factor or at least one variable,
    // so factors[0] below always exists.
    if (c != 1 || srp_all_zero(e)) factors.push_back(rational_to_expr(c, pool));
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (i >= variables.size()) panic("SparseRatPoly::to_expr: no expression for variable " + std::to_string(i));
      if (e[i] == 1) {
        factors.push_back(variables[i]);
      } else {
        factors.push_back(pool.pow(variables[i], pool.integer_i64(e[i])));
      }
    }
    // A lone factor is passed on bare, so x yields the variable's own expression and not a product
    // of one operand; the sum below treats a lone term likewise.
    parts.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  return parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
}

SparseRatPoly add(const SparseRatPoly& a, const SparseRatPoly& b) {
  SparseRatPoly out = a;
  for (const auto& [e, c] : b.terms) out.add_term(e, c);
  return out;
}

SparseRatPoly sub(const SparseRatPoly& a, const SparseRatPoly& b) {
  SparseRatPoly out = a;
  for (const auto& [e, c] : b.terms) out.add_term(e, BigRat(-c));
  return out;
}

// Forms one coefficient product per pair of terms, with no size or budget check of its own;
// srp_checked_mul makes those checks before calling it.
SparseRatPoly mul(const SparseRatPoly& a, const SparseRatPoly& b) {
  SparseRatPoly out;
  out.nvars = a.nvars;
  BigRat prod;
  for (const auto& [ea, ca] : a.terms) {
    for (const auto& [eb, cb] : b.terms) {
      prod = ca * cb;
      // add_term merges equal monomials: in (x + y)(x - y) the two x*y products, -1 and 1, cancel
      // and leave x^2 - y^2.
      out.add_term(srp_exponent_sum(ea, eb), prod);
    }
  }
  return out;
}

SparseRatPoly pow(const SparseRatPoly& p, std::uint32_t n) {
  SparseRatPoly result = SparseRatPoly::constant(p.nvars, BigRat(1));
  SparseRatPoly base = p;
  // For n = 5 (binary 101) the result becomes p, the base goes through p^2 to p^4, and the last
  // step gives p * p^4.
  while (n > 0) {
    if ((n & 1U) != 0) result = mul(result, base);
    n >>= 1U;
    // The squaring after the last bit is skipped: it would be the largest product, its value is
    // unused, and its exponents could overflow and panic when those of p^n still fit.
    if (n > 0) base = mul(base, base);
  }
  return result;
}

void push_weighted_square(std::vector<WeightedSquare>& list, const BigRat& w, SparseRatPoly q) {
  if (w <= 0 || q.is_zero()) return;
  list.push_back(WeightedSquare{std::move(q), w});
}

SparseRatPoly weighted_sum_of_squares(const std::vector<WeightedSquare>& list, std::size_t nvars) {
  SparseRatPoly total = SparseRatPoly::constant(nvars, BigRat(0));
  for (const WeightedSquare& s : list) {
    // Scaling by zero below would leave zero coefficients in the map, which must hold none.
    if (s.weight == 0) continue;
    SparseRatPoly sq = mul(s.poly, s.poly);
    // Scaling in place bypasses add_term, which is sound because a non-zero coefficient times a
    // non-zero weight is never zero. With w = 1/2 and q = x - y, the square x^2 - 2xy + y^2
    // becomes 1/2 x^2 - xy + 1/2 y^2. A negative weight is summed as it stands.
    for (auto& [e, c] : sq.terms) c *= s.weight;
    total = add(total, sq);
  }
  return total;
}

}  // namespace veltrane
