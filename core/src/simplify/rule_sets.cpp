// The built-in rule lists. Building a list allocates one rule object per
// entry, in list order; nothing else is computed. The flattening rules come
// before every rule that inspects argument lists.

#include <utility>

#include "simplify/rule.hpp"

namespace veltrane {
namespace {

// Assembles the ordered rule lists that a simplification run works through, one function for each
// purpose. The comma fold below runs left to right, so the order of the template arguments is the
// order of the list. Most functions build a new list that the caller owns, while
// shared_default_rules hands out references to lists built once.
template <class... Rules>
void append(RuleList& list) {
  (list.push_back(std::make_unique<Rules>()), ...);
}

}  // namespace

RuleList default_rules(const SimplifyConfig& config) {
  RuleList list;
  // Room for the 15 rules that are always added plus the 2 expansion rules.
  list.reserve(17);
  append<rule::flatten_mul, rule::flatten_add, rule::mul_zero, rule::add_zero, rule::mul_one, rule::pow_zero,
         rule::pow_one, rule::const_fold, rule::primitive_simplify, rule::sqrt_integer, rule::collect_add_terms,
         rule::collect_mul_factors, rule::canonical_order, rule::distribute_neg_over_add, rule::sqrt_of_even_power>(
      list);
  if (config.expand) append<rule::expand_pow, rule::expand_mul>(list);
  return list;
}

const RuleList& shared_default_rules(bool expand) {
  // Both lists are built on the first call, whichever one is asked for. They are never deleted, so
  // the references stay valid even while other static objects are destroyed at exit. Only expand
  // is chosen here; any other setting keeps its default.
  static const RuleList& plain = *new RuleList(default_rules(SimplifyConfig{}));
  static const RuleList& expanding = *new RuleList([] {
    SimplifyConfig config;
    config.expand = true;
    return default_rules(config);
  }());
  return expand ? expanding : plain;
}

RuleList trig_rules() {
  RuleList list;
  append<rule::flatten_mul, rule::flatten_add, rule::sin_neg, rule::cos_neg, rule::tan_expand, rule::sin_sq_plus_cos_sq,
         rule::cosh_sq_minus_sinh_sq, rule::sin_double_angle, rule::cos_double_angle, rule::sin_angle_sub,
         rule::cos_angle_sub>(list);
  return list;
}

RuleList trig_normal_form_rules() {
  SimplifyConfig expanding;
  expanding.expand = true;
  // The default list already starts with the flattening rules, so only the trigonometric rules are
  // appended, after the expansion rules.
  RuleList list = default_rules(expanding);
  append<rule::sin_neg, rule::cos_neg, rule::sin_sq_plus_cos_sq, rule::pythagorean_multi_angle>(list);
  return list;
}

RuleList log_exp_rules() {
  RuleList list;
  append<rule::log_of_exp, rule::product_of_exps, rule::pow_of_exp, rule::collect_add_terms>(list);
  return list;
}

RuleList pauli_rules() {
  RuleList list;
  append<rule::pauli_algebra>(list);
  return list;
}

RuleList clifford_orthogonal_rules() {
  RuleList list;
  append<rule::clifford_orthogonal>(list);
  return list;
}

}  // namespace veltrane
