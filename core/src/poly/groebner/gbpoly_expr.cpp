// Expressions to GbPoly and back.
//
// The walk is recursive and depth-first, left to right, so the first
// refusal met is the one reported; each distinct node is converted once,
// the budget is polled per node and charged before each product. Sums and products fold left; powers are
// formed by squaring. Exponents are 32-bit: a power or product whose
// exponents (or total degrees) would leave that range is refused before it
// is formed.
#include "poly/groebner/gbpoly_expr.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include "base/overloaded.hpp"
#include "budget/budget.hpp"
#include "kernel/dag.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMaxExponent = std::numeric_limits<std::uint32_t>::max();

using ConvResult = Result<GbPoly, SolverError>;

SolverError exponent_range() { return SolverError::not_polynomial("exponent exceeds the 32-bit range"); }

// The largest exponent of each variable and the largest total degree.
struct DegreeBounds {
  std::vector<std::uint64_t> per_var;
  std::uint64_t total = 0;
};

DegreeBounds degree_bounds(const GbPoly& p) {
  DegreeBounds b{std::vector<std::uint64_t>(p.n_vars, 0), 0};
  for (std::size_t t = 0; t < p.size(); ++t) {
    std::uint64_t sum = 0;
    const auto e = p.exponents(t);
    for (std::size_t k = 0; k < e.size(); ++k) {
      b.per_var[k] = std::max<std::uint64_t>(b.per_var[k], e[k]);
      sum += e[k];
    }
    b.total = std::max(b.total, sum);
  }
  return b;
}

// The product's top exponents are the sums of the factors' (ℚ has no zero
// divisors), so this test is exact.
bool product_fits(const GbPoly& a, const GbPoly& b) {
  if (a.is_zero() || b.is_zero()) return true;
  const DegreeBounds da = degree_bounds(a);
  const DegreeBounds db = degree_bounds(b);
  if (da.total + db.total > kMaxExponent) return false;
  for (std::size_t k = 0; k < da.per_var.size() && k < db.per_var.size(); ++k) {
    if (da.per_var[k] + db.per_var[k] > kMaxExponent) return false;
  }
  return true;
}

SolverError budget_stop(BudgetExceeded stop) { return SolverError::not_polynomial(ConversionError::budget_stop(stop)); }

Result<GbPoly, SolverError> checked_mul(const GbPoly& a, const GbPoly& b) {
  if (!product_fits(a, b)) return err(exponent_range());
  auto p = gbpoly_mul_within_budget(a, b);
  if (!p.ok()) return err(budget_stop(p.error()));
  return std::move(p).value();
}

// The conversion of every distinct node once: a subexpression shared by
// several parents is converted at its first visit and its polynomial kept.
class GbConverter {
 public:
  GbConverter(std::span<const ExprId> vars, const ExprPool& pool) : vars_(vars), pool_(pool) {}

  ConvResult convert(ExprId id) {
    if (auto it = done_.find(id); it != done_.end()) return it->second;
    if (poll_()) return err(budget_stop(*poll_.stop));
    ConvResult r = convert_node(id);
    if (r.ok()) done_.emplace(id, *r);
    return r;
  }

 private:
  ConvResult convert_node(ExprId id) {
    const std::size_t n = vars_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (vars_[i] != id) continue;
      ExpVector e(n, 0);
      e[i] = 1;
      return gbpoly_monomial(std::move(e), BigRat(1));
    }
    RingTerm t = expr_to_ring_term(pool_, id);
    using K = RingTerm::Kind;
    switch (t.kind) {
      case K::Symbol: return err(SolverError::not_polynomial("free symbol '" + t.name + "' not in variable list"));
      case K::Integer: return gbpoly_constant(BigRat(t.integer), n);
      case K::Rational: return gbpoly_constant(t.rational, n);
      case K::Float: {
        Result<BigRat, SolverError> v = ring_term_float_value(t);
        if (!v.ok()) return err(v.error());
        return gbpoly_constant(v.value(), n);
      }
      case K::Add: {
        GbPoly acc(n);
        for (ExprId a : t.args) {
          auto part = convert(a);
          if (!part.ok()) return part;
          acc = gbpoly_add(acc, *part);
        }
        return acc;
      }
      case K::Mul: {
        GbPoly acc = gbpoly_constant(BigRat(1), n);
        for (ExprId a : t.args) {
          auto part = convert(a);
          if (!part.ok()) return part;
          auto prod = checked_mul(acc, *part);
          if (!prod.ok()) return prod;
          acc = std::move(prod).value();
        }
        return acc;
      }
      case K::Pow: {
        const auto* ex = std::get_if<node::Integer>(&pool_.get(t.exp));
        if (ex == nullptr) return err(SolverError::not_polynomial("symbolic or non-integer exponent"));
        auto base_r = convert(t.base);
        if (!base_r.ok()) return base_r;
        GbPoly base = std::move(base_r).value();
        BigInt magnitude = ex->value;
        if (sgn(ex->value) < 0) {
          // A non-zero constant to a negative power is the rational
          // 1/c^|e|; on anything else it makes a rational function.
          const bool constant = base.size() == 1 && gbmono::exponent_sum(base.exponents(0)) == 0;
          if (!constant) {
            return err(SolverError::not_polynomial("negative exponent " + ex->value.get_str() + " in polynomial"));
          }
          base = gbpoly_constant(BigRat(1) / base.coeff(0), n);
          magnitude = -magnitude;
        }
        if (magnitude > kMaxExponent) return err(exponent_range());
        std::uint64_t e = magnitude.get_ui();
        // The power's exponents are e times the base's: refuse before working.
        if (!base.is_zero() && e > 0) {
          const DegreeBounds b = degree_bounds(base);
          if (b.total > 0 && b.total > kMaxExponent / e) return err(exponent_range());
        }
        GbPoly result = gbpoly_constant(BigRat(1), n);
        while (e > 0) {
          if (e & 1u) {
            auto r = gbpoly_mul_within_budget(result, base);
            if (!r.ok()) return err(budget_stop(r.error()));
            result = std::move(r).value();
          }
          e >>= 1;
          if (e > 0) {
            auto sq = gbpoly_mul_within_budget(base, base);
            if (!sq.ok()) return err(budget_stop(sq.error()));
            base = std::move(sq).value();
          }
        }
        return result;
      }
      case K::Func: return err(SolverError::not_polynomial("function '" + t.name + "' is not a polynomial"));
      case K::Other: break;
    }
    return err(SolverError::not_polynomial("unsupported expression node"));
  }

  std::span<const ExprId> vars_;
  const ExprPool& pool_;
  NodeMemo<GbPoly> done_;
  NodePoll poll_;
};

}  // namespace

Result<BigRat, SolverError> ring_term_float_value(const RingTerm& t) {
  if (std::isfinite(t.real)) return BigRat(t.real);
  return err(SolverError::not_polynomial("the float coefficient " + t.name + " has no finite value"));
}

RingTerm expr_to_ring_term(const ExprPool& pool, ExprId id) {
  RingTerm t;
  using K = RingTerm::Kind;
  std::visit(overloaded{
                 [&](const node::Symbol& s) {
                   t.kind = K::Symbol;
                   t.name = std::string(s.name.view());
                 },
                 [&](const node::Integer& i) {
                   t.kind = K::Integer;
                   t.integer = i.value;
                 },
                 [&](const node::Rational& q) {
                   t.kind = K::Rational;
                   t.rational = q.value;
                 },
                 [&](const node::Float& f) {
                   t.kind = K::Float;
                   t.real = f.value.to_f64();
                   if (!std::isfinite(t.real)) t.name = bigfloat_text(f.value);
                 },
                 [&](const node::Add& a) {
                   t.kind = K::Add;
                   t.args.assign(a.args.begin(), a.args.end());
                 },
                 [&](const node::Mul& m) {
                   t.kind = K::Mul;
                   t.args.assign(m.args.begin(), m.args.end());
                 },
                 [&](const node::Pow& p) {
                   t.kind = K::Pow;
                   t.base = p.base;
                   t.exp = p.exp;
                 },
                 [&](const node::Func& f) {
                   t.kind = K::Func;
                   t.name = std::string(f.name.view());
                 },
                 [&](const auto&) { t.kind = K::Other; },
             },
             pool.get(id));
  return t;
}

Result<GbPoly, SolverError> expr_to_gbpoly(ExprId id, std::span<const ExprId> vars, const ExprPool& pool) {
  // A shared power can make the polynomial astronomically larger than the
  // expression: its estimated size is charged to the budget first.
  if (pool.holds_infinity(id)) return err(SolverError::infinity());
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, id, vars)) return err(budget_stop(*stop));
  return GbConverter(vars, pool).convert(id);
}

std::optional<ExprId> gbpoly_to_expr(const GbPoly& p, std::span<const ExprId> vars, ExprPool& pool) {
  std::vector<ExprId> terms;
  terms.reserve(p.size());
  for (std::size_t t = 0; t < p.size(); ++t) {
    const BigRat& c = p.coeff(t);
    if (sgn(c) == 0) continue;
    std::vector<ExprId> factors;
    const auto e = p.exponents(t);
    for (std::size_t k = 0; k < e.size(); ++k) {
      if (e[k] == 0) continue;
      if (k >= vars.size()) return std::nullopt;
      factors.push_back(e[k] == 1 ? vars[k] : pool.pow(vars[k], pool.integer_i64(e[k])));
    }
    if (c == 1 && !factors.empty()) {
      terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
      continue;
    }
    const ExprId num = rational_to_expr(pool, c);
    if (factors.empty()) {
      terms.push_back(num);
    } else {
      factors.insert(factors.begin(), num);
      terms.push_back(pool.mul(std::move(factors)));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace veltrane
