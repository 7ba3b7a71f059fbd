// product_definite and product_indefinite: read, clear, factor, assemble.
#include "sum/product.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/occurs.hpp"
#include "sum/product_term.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

DerivationLog one_step(const char* rule, ExprId term, ExprId value) {
  DerivationLog log{value, {}};
  log.push(DerivationStep{rule, term, value, {}});
  return log;
}

struct Factored {
  UniPolyFactorization num;
  UniPolyFactorization den;
  BigRat c;  // L_D / L_N
};

Result<Factored, ProductError> clear_and_factor(const RatUniFrac& q, ExprId k) {
  Result<ClearedPoly, ProductError> num = product_clear_denominators(q.num, k);
  if (!num.ok()) return err(std::move(num.error()));
  Result<ClearedPoly, ProductError> den = product_clear_denominators(q.den, k);
  if (!den.ok()) return err(std::move(den.error()));
  Result<UniPolyFactorization, FactorError> fnum = fmpz_poly_factor_z(num->poly);
  if (!fnum.ok()) return err(ProductError{ProductError::Kind::FactorisationFailed, {}});
  Result<UniPolyFactorization, FactorError> fden = fmpz_poly_factor_z(den->poly);
  if (!fden.ok()) return err(ProductError{ProductError::Kind::FactorisationFailed, {}});
  BigRat c(den->multiplier, num->multiplier);
  c.canonicalize();
  return Factored{std::move(fnum.value()), std::move(fden.value()), std::move(c)};
}

ExprId assemble(ExprPool& pool, const BigRat& c, ExprId count, ExprId fnum, ExprId fden) {
  std::vector<ExprId> parts;
  if (c != 1) parts.push_back(pool.pow(rational_to_expr(pool, c), count));
  parts.push_back(fnum);
  parts.push_back(pool.pow(fden, pool.integer(-1)));
  return simplify_value(pool.mul(std::move(parts)), pool);
}

}  // namespace

Result<DerivationLog, ProductError> product_definite(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  Result<RatUniFrac, ProductError> q = term_to_rational_in_k(pool, term, k);
  if (!q.ok()) return err(std::move(q.error()));
  const ExprId inf = pool.pos_infinity();
  if (occurs_in(pool, lo, inf) || occurs_in(pool, hi, inf)) {
    return err(ProductError{ProductError::Kind::UnsupportedShape, "the product range must be finite"});
  }
  const std::optional<std::int64_t> a = integer_node_i64(pool, lo);
  const std::optional<std::int64_t> b = integer_node_i64(pool, hi);
  if (a && b && *b < *a) return one_step("product_definite_empty", term, simplify_value(pool.integer(1), pool));
  const ExprId zero = simplify_value(pool.integer(0), pool);
  if (q->num.is_zero()) return one_step("product_definite_zero", term, zero);
  Result<Factored, ProductError> f = clear_and_factor(q.value(), k);
  if (!f.ok()) return err(std::move(f.error()));
  if (a && b) {
    const std::vector<std::int64_t> poles = linear_integer_roots(f->den, *a, *b);
    if (!poles.empty()) {
      return err(ProductError{
          ProductError::Kind::BoundSubstitution,
          "the term is undefined at k = " + std::to_string(poles.front()) + ", which lies inside the product range"});
    }
    if (!linear_integer_roots(f->num, *a, *b).empty()) return one_step("product_definite_zero", term, zero);
  }
  const ExprId n = simplify_value(pool.add({hi, pool.mul({lo, pool.integer(-1)}), pool.integer(1)}), pool);
  Result<ExprId, ProductError> fnum = product_factor_definite(pool, f->num, lo, hi, n);
  if (!fnum.ok()) return err(std::move(fnum.error()));
  Result<ExprId, ProductError> fden = product_factor_definite(pool, f->den, lo, hi, n);
  if (!fden.ok()) return err(std::move(fden.error()));
  const ExprId value = product_drop_unit_factors(assemble(pool, f->c, n, fnum.value(), fden.value()), pool);
  return one_step("product_definite", term, value);
}

Result<DerivationLog, ProductError> product_indefinite(ExprId term, ExprId k, ExprPool& pool) {
  Result<RatUniFrac, ProductError> q = term_to_rational_in_k(pool, term, k);
  if (!q.ok()) return err(std::move(q.error()));
  if (q->num.is_zero()) {
    return err(ProductError{ProductError::Kind::UnsupportedShape, "indefinite product of zero unsupported"});
  }
  Result<Factored, ProductError> f = clear_and_factor(q.value(), k);
  if (!f.ok()) return err(std::move(f.error()));
  Result<ExprId, ProductError> gnum = product_factor_indefinite(pool, f->num, k);
  if (!gnum.ok()) return err(std::move(gnum.error()));
  Result<ExprId, ProductError> gden = product_factor_indefinite(pool, f->den, k);
  if (!gden.ok()) return err(std::move(gden.error()));
  return one_step("product_indefinite", term, assemble(pool, f->c, k, gnum.value(), gden.value()));
}

ExprId product_drop_unit_factors(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* b = std::get_if<node::Integer>(&pool.get(p->base));
    return b != nullptr && b->value == 1 ? pool.integer(1) : e;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    const ExprId one = pool.integer(1);
    std::vector<ExprId> kept;
    for (ExprId f : args) {
      const ExprId t = product_drop_unit_factors(f, pool);
      if (t != one) kept.push_back(t);
    }
    if (kept.empty()) return one;
    if (kept.size() == 1) return kept[0];
    return pool.mul(std::move(kept));
  }
  return e;
}

}  // namespace veltrane
