// Sequence equations read as Σ_j m_j·f(n − j) = rhs(n) (see rsolve.hpp).

#include <map>
#include <string>
#include <variant>

#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"
#include "sum/rsolve.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

RsolveError rn_parse(std::string text) { return {RsolveError::Kind::Message, std::move(text), std::nullopt}; }

// Only integer and rational nodes count as numbers. A float yields nothing, so
// normalize_recurrence treats it as a factor that is not a rational coefficient.
std::optional<BigRat> rn_number(const ExprPool& pool, ExprId e) {
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
  if (const auto* r = std::get_if<node::Rational>(&node)) return r->value;
  return std::nullopt;
}

// out is written only on a match and then points into the pool's node, not to a copy.
bool rn_is_seq(const ExprPool& pool, ExprId e, std::string_view name, const node::Func** out) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || std::string_view(f->name.data(), f->name.size()) != name) return false;
  *out = f;
  return true;
}

// Collects the leaves of nested sums, or of nested products when sums is false, from left to
// right: a + (b + c) gives a, b, c. The other operator is left whole, so a product inside a sum is
// one entry.
void rn_flatten(const ExprPool& pool, ExprId e, bool sums, std::vector<ExprId>& out) {
  const ExprNode& node = pool.get(e);
  const IdList* args = nullptr;
  if (sums) {
    if (const auto* a = std::get_if<node::Add>(&node)) args = &a->args;
  } else if (const auto* m = std::get_if<node::Mul>(&node)) {
    args = &m->args;
  }
  if (args == nullptr) {
    out.push_back(e);
    return;
  }
  const std::vector<ExprId> copy(args->begin(), args->end());
  for (ExprId a : copy) rn_flatten(pool, a, sums, out);
}

Result<RatTermMap, ConversionError> rn_rhs_terms(ExprPool& pool, ExprId rhs, ExprId n) {
  return expr_to_rat_poly_terms(rhs, n, pool);
}

// A budget stop must stay recognizable as such, so it is passed on in its own field and not
// reported as a right-hand side that is no polynomial.
RsolveError rn_conversion_error(const ConversionError& e) {
  if (e.budget) return RsolveError{{}, {}, e.budget};
  return RsolveError{RsolveError::Kind::NonPolynomialRhs, e.display(), std::nullopt};
}

}  // namespace

// An expression that is not a sum comes back as the single entry, so callers need no special case
// for it.
std::vector<ExprId> flat_summands(const ExprPool& pool, ExprId e) {
  std::vector<ExprId> out;
  rn_flatten(pool, e, true, out);
  return out;
}

std::vector<ExprId> flat_factors(const ExprPool& pool, ExprId e) {
  std::vector<ExprId> out;
  rn_flatten(pool, e, false, out);
  return out;
}

// Returns (a, b) with e = a·var + b, or nothing when e does not have a form recognized here. For
// var = n, n - 2 gives (1, -2), 3n gives (3, 0) and the number 5 gives (0, 5). Since e is
// simplified first, only simplified shapes need handling.
std::optional<std::pair<BigRat, BigRat>> affine_in(ExprPool& pool, ExprId e, ExprId var) {
  e = simplify_value(e, pool);
  if (e == var) return std::pair<BigRat, BigRat>{1, 0};
  if (std::optional<BigRat> c = rn_number(pool, e)) return std::pair<BigRat, BigRat>{0, *c};
  const ExprNode& node = pool.get(e);
  if (const auto* add = std::get_if<node::Add>(&node)) {
    // The recursion takes the pool as mutable and may add nodes to it, so the loop runs over its
    // own copy of the ids.
    const std::vector<ExprId> args(add->args.begin(), add->args.end());
    BigRat a = 0;
    BigRat b = 0;
    for (ExprId arg : args) {
      if (arg == var) {
        a += 1;
        continue;
      }
      // One summand that is not affine makes the whole sum fail; otherwise the slopes and the
      // offsets are added separately.
      std::optional<std::pair<BigRat, BigRat>> part = affine_in(pool, arg, var);
      if (!part) return std::nullopt;
      a += part->first;
      b += part->second;
    }
    return std::pair<BigRat, BigRat>{a, b};
  }
  if (const auto* mul = std::get_if<node::Mul>(&node)) {
    // Only a number times var qualifies, in either order. A product of three factors, or one with
    // a symbol as coefficient, is refused.
    if (mul->args.size() != 2) return std::nullopt;
    const ExprId x = mul->args[0];
    const ExprId y = mul->args[1];
    if (x == var) {
      if (std::optional<BigRat> c = rn_number(pool, y)) return std::pair<BigRat, BigRat>{*c, 0};
    } else if (y == var) {
      if (std::optional<BigRat> c = rn_number(pool, x)) return std::pair<BigRat, BigRat>{*c, 0};
    }
    return std::nullopt;
  }
  if (const auto* pw = std::get_if<node::Pow>(&node)) {
    if (pw->base == var) {
      const auto* i = std::get_if<node::Integer>(&pool.get(pw->exp));
      if (i != nullptr && i->value == 1) return std::pair<BigRat, BigRat>{1, 0};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Searches function arguments, sums, products, and the base and exponent of powers, so f is found
// inside sin(f(n)) and 2^f(n). Only the name is compared, not the number of arguments. Other kinds
// of node count as leaves without a reference.
bool references_function(const ExprPool& pool, ExprId e, std::string_view name) {
  const ExprNode& node = pool.get(e);
  if (const auto* f = std::get_if<node::Func>(&node)) {
    if (std::string_view(f->name.data(), f->name.size()) == name) return true;
    for (ExprId a : f->args)
      if (references_function(pool, a, name)) return true;
    return false;
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    for (ExprId x : a->args)
      if (references_function(pool, x, name)) return true;
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    for (ExprId x : m->args)
      if (references_function(pool, x, name)) return true;
    return false;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    return references_function(pool, p->base, name) || references_function(pool, p->exp, name);
  }
  return false;
}

// Reads the equation as an expression equal to 0 and sorts its summands into sequence terms and
// the rest. f(n+2) - 5f(n+1) + 6f(n) - n fills by_shift with 2→1, 1→-5, 0→6 and leaves -n. Moved
// to the other side that is n, and after replacing n by n - 2 the result is coefficients 1, -5, 6,
// right-hand side n - 2 and top_shift 2.
Result<NormalizedRecurrence, RsolveError> normalize_recurrence(ExprPool& pool, ExprId equation, ExprId n,
                                                               std::string_view seq_name) {
  // A NaN or an infinity would swallow the sum it stands in (NaN + f(n) is
  // NaN): the recurrence has no meaning, and is refused by name.
  if (std::optional<ExprId> f = first_non_finite_float(pool, equation)) {
    const std::string text = bigfloat_text(std::get<node::Float>(pool.get(*f)).value);
    return err(RsolveError{RsolveError::Kind::Unsupported, "the float " + text + " has no finite value", std::nullopt});
  }
  const ExprId e = simplify_value(equation, pool);
  const std::vector<ExprId> terms = flat_summands(pool, e);
  // Ordered by shift, so the first and last entries give the bottom and the top of the recurrence.
  std::map<std::int64_t, BigRat> by_shift;
  std::vector<ExprId> rhs_terms;
  for (ExprId term : terms) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(RsolveError{{}, {}, *stop});
    const std::vector<ExprId> factors = flat_factors(pool, term);
    BigRat c = 1;
    std::vector<ExprId> others;
    std::optional<std::int64_t> shift;
    ExprId application = term;
    for (ExprId factor : factors) {
      if (std::optional<BigRat> q = rn_number(pool, factor)) {
        c *= *q;
        continue;
      }
      const node::Func* f = nullptr;
      if (!rn_is_seq(pool, factor, seq_name, &f)) {
        others.push_back(factor);
        continue;
      }
      if (f->args.size() != 1) return err(rn_parse("sequence applications must have exactly one index argument"));
      // A second application in the same product, such as f(n)·f(n-1), is not linear.
      if (shift) return err(RsolveError{RsolveError::Kind::Nonlinear, {}, std::nullopt});
      // The index is read out of f before affine_in runs, because that call may add nodes to the
      // pool; f is not used after it.
      const ExprId index = f->args[0];
      std::optional<std::pair<BigRat, BigRat>> ab = affine_in(pool, index, n);
      if (!ab) return err(rn_parse("sequence index must be an affine integer shift of the recurrence variable"));
      // This refuses f(2n) as well as a fixed index such as f(3), whose coefficient of n is 0.
      if (ab->first != 1) return err(rn_parse("recurrence variable must appear with coefficient 1 in each index"));
      if (ab->second.get_den() != 1) return err(rn_parse("index shift must be an integer"));
      if (!ab->second.get_num().fits_slong_p()) {
        return err(RsolveError{RsolveError::Kind::Unsupported,
                               "index shift " + ab->second.get_num().get_str() + " is beyond this solver",
                               std::nullopt});
      }
      shift = ab->second.get_num().get_si();
      application = factor;
    }
    if (shift) {
      if (!others.empty()) {
        // A factor that holds the sequence makes the term nonlinear; any
        // other factor is a coefficient that is not a number, which is a
        // linear recurrence of a kind this solver does not take.
        for (ExprId o : others) {
          if (references_function(pool, o, seq_name))
            return err(RsolveError{RsolveError::Kind::Nonlinear, {}, std::nullopt});
        }
        const ExprId factor = others.size() == 1 ? others[0] : simplify_value(pool.mul(others), pool);
        return err(RsolveError{RsolveError::Kind::Unsupported,
                               display_plain_excerpt(pool, application) + " is multiplied by " +
                                   display_plain_excerpt(pool, factor) +
                                   ", which is not a rational number; rsolve solves linear recurrences with "
                                   "constant rational coefficients only",
                               std::nullopt});
      }
      // Terms with the same shift add up. An entry that sums to 0 stays in the map and still
      // counts towards top and bottom, which is why the leading coefficient is tested below.
      by_shift[*shift] += c;
      continue;
    }
    if (others.empty()) {
      rhs_terms.push_back(rational_to_expr(pool, c));
    } else if (others.size() == 1 && c == 1) {
      rhs_terms.push_back(others[0]);
    } else {
      // Rebuilds the term from its collected number and its other factors, leaving out a
      // coefficient of 1.
      std::vector<ExprId> mul;
      if (c != 1) mul.push_back(rational_to_expr(pool, c));
      mul.insert(mul.end(), others.begin(), others.end());
      rhs_terms.push_back(simplify_value(pool.mul(std::move(mul)), pool));
    }
  }
  if (by_shift.empty()) return err(rn_parse("no sequence term in equation"));
  const std::int64_t top = by_shift.rbegin()->first;
  const std::int64_t bottom = by_shift.begin()->first;
  // top ≥ bottom, so the difference is exact in unsigned arithmetic.
  const std::uint64_t spread = static_cast<std::uint64_t>(top) - static_cast<std::uint64_t>(bottom);
  // Checked before raw is allocated, since its length follows from the spread: shifts 0 and
  // 1000000 alone would ask for 1000001 entries.
  if (spread > static_cast<std::uint64_t>(kRsolveMaxOrder)) {
    const std::string k = std::to_string(spread);
    return err(
        RsolveError{RsolveError::Kind::Unsupported, "recurrence order " + k + " is beyond this solver", std::nullopt});
  }
  const auto order = static_cast<std::size_t>(spread);
  std::vector<BigRat> raw(order + 1, BigRat(0));
  // Index 0 holds the highest shift. Shifts missing from the map keep the coefficient 0, so f(n+2)
  // - f(n) gives 1, 0, -1.
  for (const auto& [s, c] : by_shift) raw[static_cast<std::size_t>(top - s)] = c;
  if (raw[0] == 0) return err(rn_parse("leading coefficient of f(n) vanishes after normalization"));

  // The remaining terms change sign as they move to the other side; without any, the right-hand
  // side is 0.
  ExprId rhs = pool.integer(0);
  if (!rhs_terms.empty()) {
    const ExprId sum = simplify_value(pool.add(rhs_terms), pool);
    rhs = simplify_value(pool.mul({sum, pool.integer(-1)}), pool);
  }
  // Catches forms that the factor loop does not see as an application, such as f(n)^2 or sin(f(n))
  // standing beside a linear term.
  if (references_function(pool, rhs, seq_name)) return err(rn_parse("right-hand side still references the sequence"));
  // The degree is bounded before the shift: expanding (n − M)^d costs d²
  // operations on growing numbers, and no particular solution exceeds
  // degree 42 anyway.
  Result<RatTermMap, ConversionError> poly = rn_rhs_terms(pool, rhs, n);
  if (!poly.ok()) return err(rn_conversion_error(poly.error()));
  if (!poly.value().empty() && poly.value().rbegin()->first > kRsolveMaxRhsDegree) {
    return err(RsolveError{
        RsolveError::Kind::Unsupported,
        "right-hand side of degree " + std::to_string(poly.value().rbegin()->first) + " is beyond this solver",
        std::nullopt});
  }
  // The highest term is f(n + top), so n is replaced by n - top throughout to make it f(n). With
  // top = -1 this is n + 1. A zero right-hand side does not change under the shift.
  if (top != 0 && !poly.value().empty()) {
    SubsMapping m;
    m[n] = simplify_value(pool.add({n, pool.integer_i64(-top)}), pool);
    rhs = simplify_value(subs(rhs, m, pool), pool);
    // The first conversion describes the unshifted polynomial, so the terms have to be read again.
    poly = rn_rhs_terms(pool, rhs, n);
    if (!poly.ok()) return err(rn_conversion_error(poly.error()));
  }
  NormalizedRecurrence out;
  const RatTermMap& map = poly.value();
  // Known to be non-zero from the check above. Dividing both sides by it makes the first
  // coefficient 1: 2f(n) - 6f(n-1) = 4n becomes 1, -3 with right-hand side 2n.
  const BigRat lead = raw[0];
  out.coeffs.reserve(raw.size());
  for (const BigRat& c : raw) {
    BigRat q = c / lead;
    q.canonicalize();
    out.coeffs.push_back(q);
  }
  if (!map.empty()) {
    // The map holds terms by exponent, so the vector starts as zeros up to the highest one and
    // absent powers stay 0: n² + 1 becomes 1, 0, 1.
    out.rhs.coeffs.assign(map.rbegin()->first + 1, BigRat(0));
    for (const auto& [k, v] : map) {
      BigRat q = v / lead;
      q.canonicalize();
      out.rhs.coeffs[k] = q;
    }
    out.rhs = ratunipoly_trim(std::move(out.rhs));
  }
  out.top_shift = top;
  return out;
}

}  // namespace veltrane
