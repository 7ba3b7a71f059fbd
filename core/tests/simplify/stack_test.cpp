#include "simplify/stack.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Calls `seen` at every node and never rewrites. Segments call it from their
// own threads (one at a time, the caller waiting).
class SegmentProbe final : public SimplifyRule {
 public:
  explicit SegmentProbe(std::function<void(ExprId)> seen) : seen_(std::move(seen)) {}
  const char* name() const override { return "probe"; }
  std::optional<Rewrite> apply(ExprId expr, ExprPool&) const override {
    seen_(expr);
    return std::nullopt;
  }
  std::uint16_t kind_mask() const override { return kind_bit::All; }

 private:
  std::function<void(ExprId)> seen_;
};

class StackSegments : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId one = pool.one();

  // f(f(...f(x))) with `depth` nodes on the path (x included).
  ExprId chain(const char* f, std::size_t depth) {
    ExprId e = x;
    for (std::size_t i = 1; i < depth; ++i) e = pool.func(f, {e});
    return e;
  }

  // Runs a probe over the expression and returns, per node, whether it was
  // visited on the calling thread.
  std::map<ExprId, bool> visited_on_caller(ExprId e) {
    std::mutex mu;
    std::map<ExprId, bool> on_caller;
    const auto caller = std::this_thread::get_id();
    RuleList rules;
    rules.push_back(std::make_unique<SegmentProbe>([&](ExprId id) {
      std::lock_guard lock(mu);
      on_caller[id] = std::this_thread::get_id() == caller;
    }));
    simplify_with_rules(e, pool, rules, SimplifyConfig{});
    return on_caller;
  }
};

TEST_F(StackSegments, ThirtyTwoNestedVisitsStayOnTheCallingThread) {
  std::size_t depth_before = stack_tracker().depth;
  auto on32 = visited_on_caller(chain("f", 32));
  ASSERT_EQ(on32.size(), 32u);
  for (auto [id, here] : on32) EXPECT_TRUE(here) << pool.depth(id);

  // The 33rd nested visit (x, at the bottom) moves to a segment.
  auto on33 = visited_on_caller(chain("f", 33));
  ASSERT_EQ(on33.size(), 33u);
  for (auto [id, here] : on33) EXPECT_EQ(here, id != x) << pool.depth(id);
  EXPECT_EQ(stack_tracker().depth, depth_before);
}

TEST_F(StackSegments, HundredThousandLevels) {
  // Pow(Pow(...Pow(x, 1)..., 1), 1): pow_one fires at every level, from the
  // bottom up, on a chain of about 130 segments.
  const std::size_t levels = 100000;
  ExprId e = x;
  for (std::size_t i = 0; i < levels; ++i) e = pool.pow(e, one);
  ASSERT_EQ(pool.depth(e), levels + 1);
  std::size_t depth_before = stack_tracker().depth;
  DerivationLog log = simplify(e, pool);
  EXPECT_EQ(log.value, x);
  ASSERT_EQ(log.steps.size(), levels);
  EXPECT_EQ(log.steps.front().before, pool.pow(x, one));
  for (const auto& s : log.steps) {
    ASSERT_STREQ(s.rule, "pow_one");
    ASSERT_EQ(s.after, x);
  }
  EXPECT_EQ(stack_tracker().depth, depth_before);

  // An expression as deep that no rule changes comes back as itself.
  ExprId f = chain("f", levels);
  DerivationLog same = simplify(f, pool);
  EXPECT_EQ(same.value, f);
  EXPECT_TRUE(same.steps.empty());
}

TEST_F(StackSegments, SegmentsWorkUnderTheCallersBudget) {
  push_budget(BudgetLimits{std::nullopt, 1000000, std::nullopt, std::nullopt});
  std::mutex mu;
  std::map<ExprId, std::size_t> frames;
  RuleList rules;
  rules.push_back(std::make_unique<SegmentProbe>([&](ExprId id) {
    std::lock_guard lock(mu);
    frames[id] = budget_depth();
  }));
  ExprId e = chain("f", 40);
  simplify_with_rules(e, pool, rules, SimplifyConfig{});
  pop_budget();
  EXPECT_EQ(frames.at(e), 1u);  // on the caller
  EXPECT_EQ(frames.at(x), 1u);  // on a segment, which adopts the caller's frames
}

TEST_F(StackSegments, ExpansionRecordsOfASegmentAreTheCalls) {
  // A record made on a segment joins the call's list like one made on the
  // caller: reported once, at the end, however deep it was made.
  class RefuseX final : public SimplifyRule {
   public:
    explicit RefuseX(ExprId x) : x_(x) {}
    const char* name() const override { return "refuse_x"; }
    std::optional<Rewrite> apply(ExprId, ExprPool&) const override { return std::nullopt; }
    std::optional<Rewrite> apply_recording(ExprId expr, ExprPool&, ExpansionLimits& limits) const override {
      if (expr == x_) limits.record(expr, 7, 2);
      return std::nullopt;
    }
    std::uint16_t kind_mask() const override { return kind_bit::All; }

   private:
    ExprId x_;
  };
  auto run = [&](std::size_t depth) {
    RuleList rules = default_rules(SimplifyConfig{});
    rules.push_back(std::make_unique<RefuseX>(x));
    SimplifyConfig config;
    config.expand = true;
    std::vector<std::string> tags;
    for (const auto& s : simplify_with_rules(pool.pow(chain("f", depth), one), pool, rules, config).steps) {
      tags.emplace_back(s.rule);
      if (tags.back() == "expand_pow_limit_reached") {
        EXPECT_EQ(s.before, x);
      }
    }
    return tags;
  };
  EXPECT_EQ(run(5), (std::vector<std::string>{"pow_one", "expand_pow_limit_reached"}));
  EXPECT_EQ(run(40), (std::vector<std::string>{"pow_one", "expand_pow_limit_reached"}));
}

// Runs `thrower` when it meets x.
class ThrowAtX final : public SimplifyRule {
 public:
  ThrowAtX(ExprId x, std::function<void()> thrower) : x_(x), thrower_(std::move(thrower)) {}
  const char* name() const override { return "throw_at_x"; }
  std::optional<Rewrite> apply(ExprId expr, ExprPool&) const override {
    if (expr == x_) thrower_();
    return std::nullopt;
  }
  std::uint16_t kind_mask() const override { return kind_bit::Symbol; }

 private:
  ExprId x_;
  std::function<void()> thrower_;
};

using ConcurrencyStackSegments = StackSegments;

TEST_F(ConcurrencyStackSegments, FailuresTravelUpTheChainWithTheirOwnMessage) {
  ExprId e = chain("f", 2000);  // a chain of three segments below the caller
  std::size_t depth_before = stack_tracker().depth;
  auto run = [&](std::function<void()> thrower) {
    RuleList rules;
    rules.push_back(std::make_unique<ThrowAtX>(x, std::move(thrower)));
    simplify_with_rules(e, pool, rules, SimplifyConfig{});
  };
  try {
    run([] { panic("deep invariant broken"); });
    ADD_FAILURE() << "no exception";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "deep invariant broken");
  }
  EXPECT_THROW(run([] { throw std::out_of_range("index 7"); }), std::out_of_range);
  try {
    run([] { throw 42; });
    ADD_FAILURE() << "no exception";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "a scoped thread panicked");
  }
  EXPECT_EQ(stack_tracker().depth, depth_before);
}

TEST_F(ConcurrencyStackSegments, DeepResultsMatchAcrossThreads) {
  // Several callers at once, each with its own chain of segments on one pool.
  ExprId e = x;
  for (int i = 0; i < 5000; ++i) e = pool.pow(pool.func("f", {e}), one);
  ExprId expected = chain("f", 5001);
  std::vector<ExprId> got(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back([&, t] { got[t] = simplify(e, pool).value; });
  for (auto& th : threads) th.join();
  for (ExprId g : got) EXPECT_EQ(g, expected);
}

TEST(StackTracker, DecisionAndSegmentValues) {
  StackTracker t;
  EXPECT_TRUE(should_stay_on_stack(t, 1000000));
  EXPECT_EQ(t.highest_sp, 1000000u);
  // 512 KiB below the highest position is the limit.
  EXPECT_TRUE(should_stay_on_stack(t, 1000000 - (512u << 10) + 1));
  EXPECT_FALSE(should_stay_on_stack(t, 1000000 - (512u << 10)));
  EXPECT_TRUE(should_stay_on_stack(t, 2000000));  // above: nothing used, recorded
  EXPECT_EQ(t.highest_sp, 2000000u);
  t.depth = 32;
  EXPECT_FALSE(should_stay_on_stack(t, 2000000));

  std::thread([] {
    EXPECT_EQ(stack_tracker().depth_limit, 32u);  // a new thread starts with the ordinary values
    start_stack_segment_tracker();
    const StackTracker& s = stack_tracker();
    EXPECT_EQ(s.highest_sp, 0u);
    EXPECT_EQ(s.byte_budget, 12u << 20);
    EXPECT_EQ(s.depth, 1u);
    EXPECT_EQ(s.depth_limit, 768u);
  }).join();

  int answer = spawn_stack_segment([] { return 6 * 7; });
  EXPECT_EQ(answer, 42);
}

}  // namespace
}  // namespace veltrane
