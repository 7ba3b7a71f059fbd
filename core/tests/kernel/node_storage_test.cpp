// The compact node fields (IdList, Name) against their std counterparts, and
// the pool's storage of long lists, long names and one-limb integers: what a
// stored node reads back, and copies that outlive their pool.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/id_list.hpp"
#include "kernel/name.hpp"
#include "kernel/pool.hpp"

namespace veltrane {
namespace {

// Random edits applied to an IdList and to a std::vector in step; both must
// agree after each one, across the inline/heap boundary in both directions.
TEST(NodeStorage, IdListFollowsAVectorThroughRandomEdits) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    IdList l;
    std::vector<ExprId> v;
    for (int step = 0; step < 40; ++step) {
      const auto pick = rng() % 7;
      const auto x = static_cast<ExprId>(rng() % 100);
      const std::size_t at = v.empty() ? 0 : rng() % (v.size() + 1);
      switch (pick) {
        case 0:
        case 1:
          l.push_back(x);
          v.push_back(x);
          break;
        case 2:
          if (!v.empty()) {
            l.pop_back();
            v.pop_back();
          }
          break;
        case 3:
          l.insert(l.begin() + at, {x, x + 1});
          v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), {x, x + 1});
          break;
        case 4:
          if (at < v.size()) {
            l.erase(l.begin() + at);
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
          }
          break;
        case 5:  // a self-insert: the source aliases the list
          l.insert(l.begin(), l.begin(), l.begin() + at);
          v.insert(v.begin(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default: {
          IdList copy = l;
          l = std::move(copy);
        }
      }
      ASSERT_EQ(std::vector<ExprId>(l), v) << "round " << round << " step " << step;
      ASSERT_TRUE(l == v);
    }
  }
}

TEST(NodeStorage, NameComparesAndConcatenatesLikeAString) {
  for (const std::string s : {"", "x", "fifteen_bytes__", "sixteen_bytes___", "a much longer function name"}) {
    Name n(s);
    EXPECT_EQ(n.size(), s.size());
    EXPECT_EQ(std::string(n), s);
    EXPECT_EQ(n.c_str()[s.size()], '\0');
    EXPECT_TRUE(n == s);
    EXPECT_TRUE(n == s.c_str());
    EXPECT_EQ(n + "!", s + "!");
    EXPECT_EQ("<" + n, "<" + s);
    EXPECT_EQ(n < "m", s < std::string("m"));
    Name moved(std::move(n));
    EXPECT_EQ(moved, s);
    n = moved;  // a moved-from name may be assigned
    EXPECT_EQ(n, moved);
  }
}

// Long names and lists live in the pool's arena and one-limb integers in
// their slot; reading them back, interning them again and copying them out
// of a pool that is then destroyed all see the same values.
TEST(NodeStorage, StoredPayloadsReadBackAndCopiesOutliveThePool) {
  auto pool = std::make_unique<ExprPool>();
  std::vector<ExprId> syms;
  for (int i = 0; i < 6; ++i)
    syms.push_back(pool->symbol("a_rather_long_symbol_name_" + std::to_string(i), Domain::Real));
  const ExprId f = pool->func("a_function_with_a_long_name", syms);
  const ExprId sum = pool->add(syms);
  const ExprId big = pool->integer_i64(-(std::int64_t{1} << 62));
  const ExprId zero = pool->integer(0);

  EXPECT_EQ(pool->func("a_function_with_a_long_name", syms), f);
  EXPECT_EQ(pool->add(syms), sum);
  EXPECT_EQ(pool->integer_i64(-(std::int64_t{1} << 62)), big);
  EXPECT_EQ(pool->integer(0), zero);

  const ExprNode f_copy = pool->get(f);
  const ExprNode sum_copy = pool->get(sum);
  const ExprNode big_copy = pool->get(big);
  const ExprNode sym_copy = pool->get(syms[5]);
  pool.reset();

  const auto& fc = std::get<node::Func>(f_copy);
  EXPECT_EQ(fc.name, "a_function_with_a_long_name");
  EXPECT_EQ(std::vector<ExprId>(fc.args), syms);
  EXPECT_EQ(std::vector<ExprId>(std::get<node::Add>(sum_copy).args), syms);
  EXPECT_EQ(std::get<node::Integer>(big_copy).value, BigInt(-(std::int64_t{1} << 62)));
  EXPECT_EQ(std::get<node::Symbol>(sym_copy).name, "a_rather_long_symbol_name_5");
}

// A number interned from a view of the caller's limbs (rational_to_expr,
// reduced_rational_of_words) is stored with limbs of its own: the node keeps
// its value once the caller's number is changed and gone, and equal numbers
// made any other way find it.
TEST(NodeStorage, NumbersInternedFromTheCallersLimbsOwnTheirStoredValue) {
  ExprPool pool;
  const BigInt big = BigInt(1) << 100;
  struct Case {
    BigRat value;
  };
  const Case cases[] = {
      {BigRat(BigInt(-3), BigInt(7))}, {BigRat(big, BigInt(3))},        {BigRat(BigInt(5), BigInt(big + 1))},
      {BigRat(big, BigInt(1))},        {BigRat(BigInt(-5), BigInt(1))},
  };
  for (const Case& c : cases) {
    auto q = std::make_unique<BigRat>(c.value);
    const ExprId id = rational_to_expr(pool, *q);
    *q = BigRat(BigInt(1) << 300, BigInt(11));  // the viewed limbs are freed and their memory reused
    q.reset();
    const ExprNode& n = pool.get(id);
    if (c.value.get_den() == 1) {
      EXPECT_EQ(std::get<node::Integer>(n).value, c.value.get_num());
      EXPECT_EQ(pool.intern(node::Integer{c.value.get_num()}), id);
    } else {
      EXPECT_EQ(std::get<node::Rational>(n).value, c.value);
      EXPECT_EQ(pool.rational(c.value.get_num(), c.value.get_den()), id);
    }
    EXPECT_EQ(rational_to_expr(pool, c.value), id);
  }
  const ExprId words = [&] { return reduced_rational_of_words(pool, -(std::int64_t{1} << 62), 3); }();
  EXPECT_EQ(std::get<node::Rational>(pool.get(words)).value, BigRat(BigInt(-(std::int64_t{1} << 62)), BigInt(3)));
  EXPECT_EQ(pool.rational_i64(-(std::int64_t{1} << 62), 3), words);
}

}  // namespace
}  // namespace veltrane
