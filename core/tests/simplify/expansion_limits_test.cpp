// The expansion-limit records belong to the call that made them: every
// strategy reports the same records for the same expression, whichever
// threads ran its nodes, and nothing a call recorded reaches a later one.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/fork_join.hpp"
#include "simplify/parallel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

SimplifyConfig expanding() {
  SimplifyConfig c;
  c.expand = true;
  return c;
}

// The expressions named by the log's "expand_pow_limit_reached" steps.
std::vector<ExprId> reported(const DerivationLog& log) {
  std::vector<ExprId> out;
  for (const DerivationStep& s : log.steps) {
    if (std::string(s.rule) == "expand_pow_limit_reached") out.push_back(s.before);
  }
  return out;
}

// (p_i + q + r)^9: 3^9 products, more than expand_pow builds.
std::vector<ExprId> refused_powers(ExprPool& pool, int count, const std::string& prefix) {
  ExprId q = pool.symbol(prefix + "q", Domain::Real);
  ExprId r = pool.symbol(prefix + "r", Domain::Real);
  std::vector<ExprId> out;
  for (int i = 0; i < count; ++i) {
    ExprId p = pool.symbol(prefix + std::to_string(i), Domain::Real);
    out.push_back(pool.pow(pool.add({p, q, r}), pool.integer(9)));
  }
  return out;
}

struct Strategy {
  const char* name;
  std::function<DerivationLog(ExprId, ExprPool&, const SimplifyConfig&)> run;
};

std::vector<Strategy> strategies() {
  return {
      {"sequential",
       [](ExprId e, ExprPool& pool, const SimplifyConfig& c) {
         RuleList rules = default_rules(c);
         return simplify_with_rules(e, pool, rules, c);
       }},
      {"level-scheduled", [](ExprId e, ExprPool& pool, const SimplifyConfig& c) { return redex_simplify(e, pool, c); }},
      {"fork-join", [](ExprId e, ExprPool& pool, const SimplifyConfig& c) { return simplify_par_cached(e, pool, c); }},
  };
}

TEST(ConcurrencyExpansionLimitRecords, NothingLeaksIntoALaterCallOnAnotherPool) {
  // The runs on pool A refuse powers on the pool's workers; a later call on
  // pool B must report B's refusals only, at most 64 of them, and a call
  // without expansion none at all.
  {
    ExprPool a;
    ExprId on_a = a.add(refused_powers(a, 300, "a"));
    for (const Strategy& s : strategies()) s.run(on_a, a, expanding());
  }
  ExprPool b;
  std::vector<ExprId> powers = refused_powers(b, 2000, "b");
  ExprId on_b = b.add(powers);
  const std::set<ExprId> mine(powers.begin(), powers.end());
  for (const Strategy& s : strategies()) {
    SCOPED_TRACE(s.name);
    std::vector<ExprId> got = reported(s.run(on_b, b, expanding()));
    EXPECT_EQ(got.size(), MAX_EXPANSION_LIMIT_RECORDS);
    for (ExprId id : got) EXPECT_TRUE(mine.count(id)) << "a record names node " << id << ", not one of B's powers";
    EXPECT_TRUE(reported(s.run(on_b, b, SimplifyConfig{})).empty());
  }
}

// A refused power is refused again, and reported, by every later call that
// meets it, alone or among parts the earlier calls expanded and simplified.
TEST(ExpansionLimitRecords, ARefusedPowerIsReportedByEveryLaterCall) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId power = refused_powers(pool, 1, "p").front();
  const ExprId product = pool.mul({pool.add({x, pool.integer(1)}), pool.add({x, pool.integer(2)})});
  const ExprId e = pool.add({power, product});
  const DerivationLog first = simplify_expanded(e, pool);
  ASSERT_EQ(reported(first), std::vector<ExprId>{power});
  auto rules = [](const DerivationLog& log) {
    std::vector<std::string> out;
    for (const DerivationStep& s : log.steps) out.emplace_back(s.rule);
    return out;
  };
  for (int i = 0; i < 2; ++i) {
    const DerivationLog again = simplify_expanded(e, pool);
    EXPECT_EQ(again.value, first.value);
    EXPECT_EQ(rules(again), rules(first));
  }
  EXPECT_EQ(reported(simplify_expanded(power, pool)), std::vector<ExprId>{power});
  EXPECT_EQ(reported(simplify_expanded(pool.mul({x, power}), pool)), std::vector<ExprId>{power});
}

class ConcurrencyEqualRecords : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId zero = pool.integer(0);
  ExprId one = pool.integer(1);
  ExprId y = pool.symbol("y", Domain::Real);

  ExprId raw_add(std::vector<ExprId> args) { return pool.intern(node::Add{std::move(args)}); }
  ExprId raw_mul(std::vector<ExprId> args) { return pool.intern(node::Mul{std::move(args)}); }

  // 200 products s_i·P, the 50 refused powers P each shared by four of
  // them, so that parallel tasks meet them through the memo.
  ExprId shared() {
    std::vector<ExprId> powers = refused_powers(pool, 50, "h");
    std::vector<ExprId> terms;
    for (int i = 0; i < 200; ++i) {
      terms.push_back(raw_mul({pool.symbol("s" + std::to_string(i), Domain::Real), powers[(i * 7) % 50]}));
    }
    return raw_add(terms);
  }
  // e_{k+1} = e_k·1 + P_k + y + 0 for 150 levels: rewritten level by level,
  // deep enough for stack segments, a refused power at every level.
  ExprId deep() {
    std::vector<ExprId> powers = refused_powers(pool, 150, "d");
    ExprId e = y;
    for (ExprId p : powers) e = raw_add({raw_mul({e, one}), p, y, zero});
    return e;
  }
};

TEST_F(ConcurrencyEqualRecords, EveryStrategyReportsTheSequentialRecords) {
  std::vector<std::pair<const char*, ExprId>> inputs{
      {"2000 refused powers", pool.add(refused_powers(pool, 2000, "w"))},
      {"shared refused powers", shared()},
      {"a deep chain", deep()},
  };
  for (auto [label, e] : inputs) {
    SCOPED_TRACE(label);
    const std::vector<Strategy> all = strategies();
    const std::vector<ExprId> reference = reported(all[0].run(e, pool, expanding()));
    EXPECT_FALSE(reference.empty());
    EXPECT_LE(reference.size(), MAX_EXPANSION_LIMIT_RECORDS);
    for (const Strategy& s : all) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(reported(s.run(e, pool, expanding())), reference);
      for (int threads : {1, 3, 8}) {
        ForkJoinArena arena(threads);
        std::vector<ExprId> got;
        arena.execute([&] { got = reported(s.run(e, pool, expanding())); });
        EXPECT_EQ(got, reference) << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
