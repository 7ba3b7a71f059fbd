#pragma once
// The Python object of a user rewrite rule: one PatternRule (two ids) and
// the pool object its ids belong to, so that simplify_with can refuse a rule
// of another pool (its ids would name unrelated nodes there). It never
// changes after creation, so readers need no borrow.

#include <Python.h>

#include "binding/ref.hpp"
#include "pattern/pattern.hpp"

namespace veltrane::py {

struct RewriteRuleValue {
  PatternRule rule;
  Ref pool;
};

// A new RewriteRule object over ids of `pool_object`; a failure to create it
// panics.
PyObject* new_rewrite_rule_object(const PatternRule& rule, PyObject* pool_object);
bool is_rewrite_rule_object(PyObject* obj);
const PatternRule& rewrite_rule_of(PyObject* obj);
// The pool object whose ids the rule holds (borrowed).
PyObject* rewrite_rule_pool(PyObject* obj);

}  // namespace veltrane::py
