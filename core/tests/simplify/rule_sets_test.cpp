/*
 * Pins the built-in rule lists: which rules they hold, in what order, and which node kinds each
 * rule's mask names. A list is reduced to pairs of name and mask, so one equality covers all three
 * and a moved, renamed or re-masked rule fails the test. The last test fixes the bit of each node
 * kind, which is the key to reading the masks in the other tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "simplify/rule.hpp"

namespace veltrane {
namespace {

using Entry = std::pair<std::string, std::uint16_t>;

// Names are copied into strings so that the pairs compare by text and not by pointer.
std::vector<Entry> entries(const RuleList& list) {
  std::vector<Entry> out;
  for (const auto& r : list) out.emplace_back(r->name(), r->kind_mask());
  return out;
}

// A mask is the sum of the bits listed in KindBits. For example, const_fold has 47 = 1 + 2 + 4 + 8
// + 32, which is Add, Mul, Pow, Func and Rational but not Integer (16). The 12 of
// sqrt_of_even_power is Pow + Func, since a root can be written either way.
const std::vector<Entry> kDefault{
    {"flatten_mul", 2},
    {"flatten_add", 1},
    {"mul_zero", 2},
    {"add_zero", 1},
    {"mul_one", 2},
    {"pow_zero", 4},
    {"pow_one", 4},
    {"const_fold", 47},
    {"primitive_simplify", 8},
    {"sqrt_integer", 8},
    {"collect_add_terms", 1},
    {"collect_mul_factors", 2},
    {"canonical_order", 3},
    {"distribute_neg_over_add", 2},
    {"sqrt_of_even_power", 12},
};

TEST(RuleSets, DefaultListOrderNamesAndMasks) {
  EXPECT_EQ(entries(default_rules(SimplifyConfig{})), kDefault);
  SimplifyConfig expanding;
  expanding.expand = true;
  // Expansion only appends: the default rules keep their places and the two expanding rules come
  // last.
  std::vector<Entry> expected = kDefault;
  expected.emplace_back("expand_pow", 4);
  expected.emplace_back("expand_mul", 2);
  EXPECT_EQ(entries(default_rules(expanding)), expected);
  // The shared lists are these, one object each however often asked for.
  EXPECT_EQ(entries(shared_default_rules(false)), kDefault);
  EXPECT_EQ(entries(shared_default_rules(true)), expected);
  EXPECT_EQ(&shared_default_rules(false), &shared_default_rules(false));
  EXPECT_EQ(&shared_default_rules(true), &shared_default_rules(true));
}

TEST(RuleSets, TrigonometricLogExpAndAlgebraLists) {
  // The mask 0xffff has all sixteen bits set, so it leaves out none of the node kinds.
  std::vector<Entry> trig{{"flatten_mul", 2},
                          {"flatten_add", 1},
                          {"sin_neg", 0xffff},
                          {"cos_neg", 0xffff},
                          {"tan_expand", 0xffff},
                          {"sin_sq_plus_cos_sq", 0xffff},
                          {"cosh_sq_minus_sinh_sq", 0xffff},
                          {"sin_double_angle", 0xffff},
                          {"cos_double_angle", 0xffff},
                          {"sin_angle_sub", 0xffff},
                          {"cos_angle_sub", 0xffff}};
  EXPECT_EQ(entries(trig_rules()), trig);

  // Starting from kDefault ties this list to the default one, so a rule added there is expected
  // here too.
  std::vector<Entry> normal_form = kDefault;
  normal_form.insert(normal_form.end(), {{"expand_pow", 4},
                                         {"expand_mul", 2},
                                         {"sin_neg", 0xffff},
                                         {"cos_neg", 0xffff},
                                         {"sin_sq_plus_cos_sq", 0xffff},
                                         {"pythagorean_multi_angle", 0xffff}});
  EXPECT_EQ(entries(trig_normal_form_rules()), normal_form);

  std::vector<Entry> log_exp{
      {"log_of_exp", 0xffff}, {"product_of_exps", 2}, {"pow_of_exp", 4}, {"collect_add_terms", 1}};
  EXPECT_EQ(entries(log_exp_rules()), log_exp);

  EXPECT_EQ(entries(pauli_rules()), (std::vector<Entry>{{"pauli_algebra", 0xffff}}));
  EXPECT_EQ(entries(clifford_orthogonal_rules()), (std::vector<Entry>{{"clifford_orthogonal", 0xffff}}));
  // These two rules are in none of the lists checked above, so their masks and names are read from
  // the rule objects.
  EXPECT_EQ(rule::exp_pow{}.kind_mask(), 4);
  EXPECT_STREQ(rule::exp_pow{}.name(), "exp_pow");
  EXPECT_EQ(rule::collect_exp{}.kind_mask(), 2);
  EXPECT_STREQ(rule::collect_exp{}.name(), "collect_exp");
}

TEST(RuleSets, KindBits) {
  // The last six kinds share the bit 256, so a mask cannot tell a Piecewise from a BigO.
  std::vector<std::pair<NodeKind, std::uint16_t>> table{
      {NodeKind::Add, 1},         {NodeKind::Mul, 2},         {NodeKind::Pow, 4},      {NodeKind::Func, 8},
      {NodeKind::Integer, 16},    {NodeKind::Rational, 32},   {NodeKind::Float, 64},   {NodeKind::Symbol, 128},
      {NodeKind::Piecewise, 256}, {NodeKind::Predicate, 256}, {NodeKind::Forall, 256}, {NodeKind::Exists, 256},
      {NodeKind::BigO, 256},      {NodeKind::RootSum, 256}};
  for (auto [kind, bit] : table) EXPECT_EQ(kind_bit_of(kind), bit) << node_kind_name(kind);
}

}  // namespace
}  // namespace veltrane
