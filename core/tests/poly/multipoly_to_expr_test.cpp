// The expression of a polynomial, from its term map and from FLINT's form,
// against the plain constructors term by term: the same nodes, made in the
// same order, so that later expressions order their operands alike.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

// A fresh pool holding the variables x, y, z, a non-commuting n and sin(x),
// made in that order.
struct VarPool {
  std::unique_ptr<ExprPool> pool = std::make_unique<ExprPool>();
  std::vector<ExprId> vars;
  VarPool() {
    const ExprId x = pool->symbol("x", Domain::Real);
    vars = {x, pool->symbol("y", Domain::Real), pool->symbol("z", Domain::Real), pool->symbol("n", Domain::Real, false),
            pool->func("sin", {x})};
  }
};

// The expression term by term with the constructors: the coefficient, then
// x_i or Pow(x_i, e) for each exponent, their product, and the sum.
ExprId by_constructors(const MultiTerms& terms, const std::vector<ExprId>& vars, ExprPool& pool) {
  std::vector<ExprId> sum;
  for (const auto& [v, c] : terms) {
    std::vector<ExprId> factors;
    if (c != 1) factors.push_back(pool.intern(node::Integer{c}));
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 0) continue;
      factors.push_back(v[i] == 1 ? vars[i] : pool.pow(vars[i], pool.intern(node::Integer{BigInt(v[i])})));
    }
    if (factors.empty()) {
      sum.push_back(pool.integer(1));
    } else if (factors.size() == 1) {
      sum.push_back(factors[0]);
    } else {
      sum.push_back(pool.mul(std::move(factors)));
    }
  }
  if (sum.empty()) return pool.integer(0);
  if (sum.size() == 1) return sum[0];
  return pool.add(std::move(sum));
}

// Every node of the pool, by id.
std::vector<std::string> nodes_of(const ExprPool& pool) {
  std::vector<std::string> out;
  for (ExprId id = 0; id < pool.len(); ++id) out.push_back(display_plain(pool, id));
  return out;
}

TEST(MultiPolyToExpr, SameNodesInTheSameOrderAsTheConstructors) {
  const BigInt big = BigInt(1) << 70;
  struct Row {
    const char* label;
    std::size_t nvars;
    std::function<MultiTerms(const VarPool&)> terms;
  };
  // (1 + v_0 + ... + v_(nvars−1))^power.
  auto expanded = [](std::size_t nvars, std::uint32_t power) {
    return [=](const VarPool&) {
      MultiTerms sum{{ExpVec{}, BigInt(1)}};
      for (std::size_t i = 0; i < nvars; ++i) {
        ExpVec v(i + 1, 0);
        v[i] = 1;
        sum.emplace(std::move(v), BigInt(1));
      }
      return multipoly_pow(sum, power).value();
    };
  };
  const std::vector<Row> table{
      {"zero", 2, [](const VarPool&) { return MultiTerms{}; }},
      {"the constant 1", 2,
       [](const VarPool&) {
         return MultiTerms{{ExpVec{}, BigInt(1)}};
       }},
      {"a constant", 2,
       [](const VarPool&) {
         return MultiTerms{{ExpVec{}, BigInt(-7)}};
       }},
      {"one variable, coefficient -1", 2,
       [](const VarPool&) {
         return MultiTerms{{ExpVec{1}, BigInt(-1)}};
       }},
      {"coefficients past a machine word", 3,
       [&](const VarPool&) {
         return MultiTerms{{ExpVec{}, -big}, {ExpVec{1, 1, 1}, big}, {ExpVec{0, 2}, BigInt(1) << 64}};
       }},
      {"exponents past the dense table, met twice", 2,
       [](const VarPool&) {
         return MultiTerms{{ExpVec{1500}, BigInt(3)}, {ExpVec{1500, 70000}, BigInt(2)}, {ExpVec{0, 70000}, BigInt(5)}};
       }},
      {"(1 + x + y + z)^6", 3, expanded(3, 6)},
      {"(1 + x + y + z + n + sin x)^3, a non-commuting variable", 5, expanded(5, 3)},
  };
  for (const Row& row : table) {
    VarPool a;
    VarPool b;
    VarPool c;
    const std::vector<ExprId> vars(a.vars.begin(), a.vars.begin() + static_cast<std::ptrdiff_t>(row.nvars));
    const MultiTerms terms = row.terms(a);
    const ExprId want = by_constructors(terms, vars, *a.pool);
    const ExprId from_map = MultiPoly{vars, terms}.to_expr(*b.pool);
    const FlintMPolyCtx ctx = flint_mpoly_ctx_new(row.nvars);
    const std::optional<ExprId> from_flint = flint_mpoly_to_expr(terms_to_flint(terms, ctx), vars, *c.pool);
    ASSERT_TRUE(from_flint) << row.label;
    EXPECT_EQ(from_map, want) << row.label;
    EXPECT_EQ(*from_flint, want) << row.label;
    EXPECT_EQ(nodes_of(*b.pool), nodes_of(*a.pool)) << row.label;
    EXPECT_EQ(nodes_of(*c.pool), nodes_of(*a.pool)) << row.label;
  }
}

TEST(MultiPolyToExpr, FlintExponentsPastTheRangeAreRefusedBeforeAnyNode) {
  VarPool v;
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(2);
  FlintMPoly f(ctx);
  const ulong small[] = {3, 1};
  const ulong huge[] = {ulong{1} << 33, 0};
  fmpz_mpoly_push_term_ui_ui(f.get(), 5, small, ctx.get());
  fmpz_mpoly_push_term_ui_ui(f.get(), 7, huge, ctx.get());
  fmpz_mpoly_sort_terms(f.get(), ctx.get());
  const std::uint64_t before = v.pool->len();
  EXPECT_FALSE(flint_mpoly_to_expr(f, {v.vars[0], v.vars[1]}, *v.pool));
  EXPECT_EQ(v.pool->len(), before);
}

}  // namespace
}  // namespace veltrane
