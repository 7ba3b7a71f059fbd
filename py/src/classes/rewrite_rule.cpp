// RewriteRule: an opaque holder of one user rewrite rule and its pool, made
// by make_rule and consumed by simplify_with. No constructor, methods or attributes.

#include "binding/class_type.hpp"
#include "classes/class_impls.hpp"
#include "convert/rewrite_rule_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

PyObject* new_rewrite_rule_object(const PatternRule& rule, PyObject* pool_object) {
  try {
    return new_instance(require_class(ClassId::RewriteRule), RewriteRuleValue{rule, Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a RewriteRule object");
  }
}

bool is_rewrite_rule_object(PyObject* obj) { return is_instance_of(obj, ClassId::RewriteRule); }

const PatternRule& rewrite_rule_of(PyObject* obj) { return instance_value<RewriteRuleValue>(obj).rule; }

PyObject* rewrite_rule_pool(PyObject* obj) { return instance_value<RewriteRuleValue>(obj).pool.get(); }

const ClassImpl kRewriteRuleImpl = {
    instance_size<RewriteRuleValue>, &release_instance<RewriteRuleValue>, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace veltrane::py
