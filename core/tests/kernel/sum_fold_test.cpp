#include "kernel/sum_fold.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {
namespace {

// What `e = e + t` in a loop builds: one binary add per term.
ExprId literal_fold(ExprPool& pool, ExprId first, const std::vector<ExprId>& rest) {
  ExprId acc = first;
  for (ExprId t : rest) acc = pool.add({acc, t});
  return acc;
}

struct FoldCase {
  const char* name;
  // Builds (first, rest) in the pool.
  std::pair<ExprId, std::vector<ExprId>> (*make)(ExprPool& pool);
};

std::vector<ExprId> symbols(ExprPool& pool, const char* prefix, int n) {
  std::vector<ExprId> out;
  for (int i = 0; i < n; ++i) out.push_back(pool.symbol(prefix + std::to_string(i), Domain::Real));
  return out;
}

const FoldCase kCases[] = {
    {"plain terms in creation order",
     [](ExprPool& p) {
       auto s = symbols(p, "x", 50);
       return std::pair{s[0], std::vector<ExprId>(s.begin() + 1, s.end())};
     }},
    {"reversed order with repeats",
     [](ExprPool& p) {
       auto s = symbols(p, "x", 30);
       std::vector<ExprId> rest(s.rbegin(), s.rend());
       rest.push_back(s[3]);
       rest.push_back(s[3]);
       return std::pair{p.integer(0), rest};
     }},
    {"sums, products, a nested sum and an empty sum among the terms",
     [](ExprPool& p) {
       auto s = symbols(p, "x", 12);
       ExprId inner = p.add({s[0], s[1]});
       ExprId nested = p.intern(node::Add{{inner, s[2]}});  // a sum holding a sum
       std::vector<ExprId> rest{
           s[3], p.add({s[4], s[5]}), p.mul({s[6], s[7]}), nested, s[8], p.add({}), s[9], p.add({s[10]}), s[11]};
       return std::pair{p.add({s[0], s[11], s[5]}), rest};
     }},
    {"a running sum that reaches the flattening limit",
     [](ExprPool& p) {
       std::vector<ExprId> big;
       for (int i = 0; i < static_cast<int>(MAX_FLATTEN) - 3; ++i) big.push_back(p.integer(i + 1000));
       auto s = symbols(p, "y", 8);
       std::vector<ExprId> rest{s[0], s[1], p.add({s[2], s[3]}), s[4], s[5], p.add({s[6], s[7]})};
       return std::pair{p.add(big), rest};
     }},
    {"a running sum past the limit: a chain of two-term sums",
     [](ExprPool& p) {
       std::vector<ExprId> big;
       for (int i = 0; i < static_cast<int>(MAX_FLATTEN); ++i) big.push_back(p.integer(i + 1000));
       auto s = symbols(p, "z", 20);
       std::vector<ExprId> rest(s.begin(), s.begin() + 10);
       rest.push_back(p.add({s[10], s[11]}));
       rest.push_back(p.integer(0));  // older than the sums: sorts first
       rest.insert(rest.end(), s.begin() + 12, s.end());
       return std::pair{p.add(big), rest};
     }},
};

TEST(SumFold, EqualsTheLoopOfBinaryAdds) {
  for (const FoldCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExprPool pool;
    auto [first, rest] = c.make(pool);
    // The fold runs first, so it cannot reuse the loop's intermediate sums;
    // hash-consing then makes equal results equal ids.
    ExprId folded = add_fold(pool, first, rest);
    EXPECT_EQ(folded, literal_fold(pool, first, rest));
  }
}

TEST(SumFold, InternsOnlyTheResult) {
  ExprPool pool;
  auto s = symbols(pool, "x", 1000);
  const auto before = pool.len();
  ExprId folded = add_fold(pool, s[0], std::vector<ExprId>(s.begin() + 1, s.end()));
  EXPECT_EQ(pool.len(), before + 1);
  EXPECT_EQ(std::get<node::Add>(pool.get(folded)).args, s);
  // A single term is left as it is, as the loop leaves it.
  EXPECT_EQ(add_fold(pool, s[7], {}), s[7]);
}

}  // namespace
}  // namespace veltrane
