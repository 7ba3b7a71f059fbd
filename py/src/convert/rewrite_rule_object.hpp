#pragma once
// The Python object of a user rewrite rule: one PatternRule (two ids, no
// pool). It never changes after creation, so readers need no borrow.

#include <Python.h>

#include "pattern/pattern.hpp"

namespace veltrane::py {

struct RewriteRuleValue {
  PatternRule rule;
};

// A new RewriteRule object; a failure to create it panics.
PyObject* new_rewrite_rule_object(const PatternRule& rule);
bool is_rewrite_rule_object(PyObject* obj);
const PatternRule& rewrite_rule_of(PyObject* obj);

}  // namespace veltrane::py
