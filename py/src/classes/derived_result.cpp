// DerivedResult: an engine result with its derivation, read-only. The texts
// were rendered when the result was packed (convert/derived_result.hpp); the
// certificate, its status and the verification are derived on each access.
// A result equals an Expr or another result of the same pool object with the
// same value; it has no hash, and its truth value is "the value is not the
// number zero".

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/excerpt.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"

namespace veltrane::py {

namespace {

// Exposes an engine result to Python as a class, through the property, method and slot tables that
// end in kDerivedResultImpl. Callbacks first reach the stored DerivedResultValue through this
// accessor, then build fresh Python objects inside a guard, so a C++ exception does not cross into
// the interpreter. The envelope path runs from to_dict or to_json through check_dict_mode into
// derived_result_to_dict, which gathers verification, certificate status and steps. Ref owns each
// half-built object until release() hands it over.
const DerivedResultValue& derived_result_value_of(PyObject* self) { return derived_result_value(self); }

// Wraps the stored value id with the result's own pool object, since an id has meaning only
// together with the pool it came from.
PyObject* derived_result_get_value(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded(
      [&] { return new_expr_object(derived_result_value_of(self).pool.get(), derived_result_value_of(self).value); });
}

PyObject* get_derivation(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(derived_derivation(derived_result_value_of(self))); });
}

// Builds the list at its final length and fills the slots in order; an empty vector gives an empty
// list, not None. If a conversion throws midway, Ref drops the list, and CPython copes with slots
// that are still null.
PyObject* text_list(const std::vector<std::string>& texts) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(texts.size()))));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // PyList_SetItem takes over the new string's reference, so nothing is released here.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), unicode_from_text(texts[i]));
  }
  return list.release();
}

// Consumes the reference passed as value: PyDict_SetItemString adds its own reference, unlike
// PyList_SetItem, so the caller's must be dropped, also when the insert fails and check_status
// throws. Pass only new references; handing in a borrowed one would release an object somebody
// else owns.
void set_item(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(value);
  check_status(PyDict_SetItemString(dict, key, owned.get()));
}

// Returns a list of dicts with four long keys, rebuilt on each access, so a caller that edits it
// does not change the result. The full mode of steps_to_dicts writes the same keys in the same
// order; change both together, because to_dict documents that it carries the same information.
PyObject* get_steps(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const std::vector<RenderedStep>& steps = derived_steps(derived_result_value_of(self));
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(steps.size()))));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Ref dict = Ref::steal(check(PyDict_New()));
      set_item(dict.get(), "rule", unicode_from_text(steps[i].rule));
      set_item(dict.get(), "before", unicode_from_text(steps[i].before));
      set_item(dict.get(), "after", unicode_from_text(steps[i].after));
      set_item(dict.get(), "side_conditions", text_list(steps[i].side_conditions));
      // The list takes the finished dict; release() gives up Ref's claim so the dict is not
      // released twice.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());
    }
    return list.release();
  });
}

// Maps an absent certificate to None, and a present one to its source text. The has_certificate
// entry of the envelope tests the same call, so the two agree.
PyObject* get_certificate(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    std::optional<std::string> text = derived_result_certificate(derived_result_value_of(self));
    if (!text) Py_RETURN_NONE;
    return unicode_from_text(*text);
  });
}

PyObject* get_certificate_status(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return derived_result_certificate_status(derived_result_value_of(self)); });
}

PyObject* get_verification(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return derived_result_verification(derived_result_value_of(self)); });
}

// Embeds the plain text of the value alone, without derivation or status: a value rendered as x
// gives DerivedResult(value=x).
PyObject* result_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const DerivedResultValue& r = derived_result_value_of(self);
    return unicode_from_text("DerivedResult(value=" + expr_plain_text(r.pool.get(), r.value) + ")");
  });
}

// Returns 0 for the number zero and 1 for other values. The -1 given to guarded is what nb_bool
// must return when an exception is set, so it cannot be confused with either truth value.
int result_bool(PyObject* self) noexcept {
  return guarded(-1, [&] {
    const DerivedResultValue& r = derived_result_value_of(self);
    // The borrow is a named local so that it lasts through the is_zero_literal call, which reads
    // the pool.
    SharedPoolBorrow borrow(r.pool.get());
    return is_zero_literal(borrow.pool(), r.value) ? 0 : 1;
  });
}

// Equality compares identity of the pool object and then the value id, not mathematical
// equivalence. Equal ids in two different pools therefore compare unequal, and derivations play no
// part. An object of any other type yields False, not NotImplemented, so Python does not go on to
// try that object's own reflected comparison.
PyObject* result_richcompare(PyObject* self, PyObject* other, int op) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (op == Py_EQ) {
      const DerivedResultValue& r = derived_result_value_of(self);
      bool equal = false;
      if (is_derived_result_object(other)) {
        const DerivedResultValue& o = derived_result_value_of(other);
        equal = r.pool.get() == o.pool.get() && r.value == o.value;
      } else if (is_expr_object(other)) {
        equal = r.pool.get() == expr_pool_object(other) && r.value == expr_id(other);
      }
      return PyBool_FromLong(equal ? 1 : 0);
    }
    // Derives != by running == and negating its truth, so the two cannot drift apart.
    // PyObject_IsTrue may return -1, which check_status has to catch before the conditional, or an
    // error would count as true and come out as False.
    if (op == Py_NE) {
      Ref eq = Ref::steal(check(PyObject_RichCompare(self, other, Py_EQ)));
      return PyBool_FromLong(check_status(PyObject_IsTrue(eq.get())) ? 0 : 1);
    }
    // Ordering operators end here; when the other operand declines as well, Python raises
    // TypeError.
    Py_RETURN_NOTIMPLEMENTED;
  });
}

// --- the dict and JSON envelope ---------------------------------------------------

// The mode argument: compact (true) or full (false); ValueError otherwise.
bool check_dict_mode(PyObject* mode) {
  // A null pointer stands for an omitted argument and selects full. An explicit None is a real
  // object and fails the str check below instead.
  if (mode == nullptr) return false;
  // The type test has to come first, because PyUnicode_CompareWithASCIIString may only be given a
  // str. convert_argument receives the parameter name for the conversion error.
  convert_argument("mode", [&] {
    if (!PyUnicode_Check(mode)) raise_conversion_error(mode, "str");
  });
  // The match is exact and case-sensitive: "Compact" falls through to the ValueError.
  if (PyUnicode_CompareWithASCIIString(mode, "full") == 0) return false;
  if (PyUnicode_CompareWithASCIIString(mode, "compact") == 0) return true;
  const std::string message =
      "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got " + quoted_literal(mode);
  PyErr_SetString(PyExc_ValueError, excerpt(message).c_str());
  // The Python error is already set at this point; the exception only unwinds to the guard of the
  // calling method.
  throw PythonError{};
}

// Renders the steps for the envelope in either key style. A step with rule R and no side
// conditions becomes {"r": "R"} in compact mode, while full mode gives all four keys, with
// side_conditions as an empty list.
PyObject* steps_to_dicts(const std::vector<RenderedStep>& steps, bool compact) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(steps.size()))));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RenderedStep& step = steps[i];
    Ref dict = Ref::steal(check(PyDict_New()));
    if (compact) {
      set_item(dict.get(), "r", unicode_from_text(step.rule));
      // Consumers of the compact form must read a missing "s" as an empty list.
      if (!step.side_conditions.empty()) set_item(dict.get(), "s", text_list(step.side_conditions));
    } else {
      set_item(dict.get(), "rule", unicode_from_text(step.rule));
      set_item(dict.get(), "before", unicode_from_text(step.before));
      set_item(dict.get(), "after", unicode_from_text(step.after));
      set_item(dict.get(), "side_conditions", text_list(step.side_conditions));
    }
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());
  }
  return list.release();
}

// A new dict with `keys` of `whole`, in that order.
PyObject* pruned(PyObject* whole, std::initializer_list<const char*> keys) {
  Ref dict = Ref::steal(check(PyDict_New()));
  for (const char* key : keys) {
    // The reference stays owned by whole, so v goes straight to PyDict_SetItemString, which adds
    // its own; set_item would wrongly consume it.
    PyObject* v = PyDict_GetItemString(whole, key);  // borrowed
    // A missing key is treated as a broken internal contract, not a user error: the names listed
    // in derived_result_to_dict must match those the verification and status builders write.
    if (v == nullptr) panic("DerivedResult: envelope part without its key");
    check_status(PyDict_SetItemString(dict.get(), key, v));
  }
  return dict.release();
}

// Assembles the envelope shared by to_dict and to_json. Python dicts keep insertion order, so the
// order of the set_item calls is also the key order of the JSON text.
PyObject* derived_result_to_dict(const DerivedResultValue& r, bool compact) {
  Ref verification = Ref::steal(derived_result_verification(r));
  Ref certificate_status = Ref::steal(derived_result_certificate_status(r));

  Ref envelope = Ref::steal(check(PyDict_New()));
  set_item(envelope.get(), "kind", check(PyUnicode_FromString("veltrane.derived_result")));
  // The two version numbers here repeat the one in make_schema_version; raise them together, or
  // the class attributes will disagree with the envelope.
  set_item(envelope.get(), "schema_version", check(PyLong_FromLong(1)));
  set_item(envelope.get(), "steps_schema_version", check(PyLong_FromLong(1)));
  set_item(envelope.get(), "value", unicode_from_text(expr_plain_text(r.pool.get(), r.value)));
  if (compact) {
    // Compact mode copies two keys out of each part, and the Refs free the complete dicts on
    // return. The full branch moves the dicts themselves into the envelope, which is why it calls
    // release().
    set_item(envelope.get(), "verification", pruned(verification.get(), {"status", "externally_verified"}));
    set_item(envelope.get(), "certificate_status", pruned(certificate_status.get(), {"certifiable", "reason"}));
  } else {
    set_item(envelope.get(), "verification", verification.release());
    set_item(envelope.get(), "certificate_status", certificate_status.release());
  }
  set_item(envelope.get(), "steps", steps_to_dicts(derived_steps(r), compact));
  // Derives the certificate only to test whether there is one; the text is dropped and never
  // enters the envelope.
  set_item(envelope.get(), "has_certificate", PyBool_FromLong(derived_result_certificate(r) ? 1 : 0));
  return envelope.release();
}

constexpr Param kModeParams[] = {Param::optional("mode")};

PyObject* result_to_dict(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [mode] = match_arguments("DerivedResult.to_dict", kModeParams, args, kwargs);
    const bool compact = check_dict_mode(mode);
    return derived_result_to_dict(derived_result_value_of(self), compact);
  });
}

// Validates the mode before building anything, then passes the to_dict envelope to Python's
// json.dumps with default settings.
PyObject* result_to_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [mode] = match_arguments("DerivedResult.to_json", kModeParams, args, kwargs);
    const bool compact = check_dict_mode(mode);
    Ref envelope = Ref::steal(derived_result_to_dict(derived_result_value_of(self), compact));
    Ref json = Ref::steal(check(PyImport_ImportModule("json")));
    Ref dumps = Ref::steal(check(PyObject_GetAttrString(json.get(), "dumps")));
    // The trailing nullptr ends the variadic argument list and is required by the call.
    return check(PyObject_CallFunctionObjArgs(dumps.get(), envelope.get(), nullptr));
  });
}

// Serves both version attributes below. Giving them different numbers takes a second function,
// plus the matching change in derived_result_to_dict.
PyObject* make_schema_version(PyTypeObject* /*type*/) { return PyLong_FromLong(1); }

// Every setter is null, so assigning to one of these properties raises AttributeError. The
// all-null row ends the table.
PyGetSetDef kDerivedResultGetSet[] = {
    {"value", &derived_result_get_value, nullptr, nullptr, nullptr},
    {"derivation", &get_derivation, nullptr, nullptr, nullptr},
    {"steps", &get_steps, nullptr, nullptr, nullptr},
    {"certificate", &get_certificate, nullptr,
     "Lean 4 proof certificate (``.lean`` source, Mathlib), when every claim of\nthe recorded operation or of the "
     "derivation log has a proof without\n``sorry``.\n\nReturns ``None`` when the log is empty, the integral, "
     "limit, sum or\nproduct falls outside what the Lean writers can prove, or a step has\nno proof. The text is "
     "not checked by Lean here: it is unchecked source\naimed at Mathlib before the mid-2025 lemma renames.",
     nullptr},
    {"certificate_status", &get_certificate_status, nullptr,
     "Why this result does (or does not) carry a Lean certificate.\n\nReturns a dict with:\n\n* ``certifiable`` — "
     "``True`` iff :attr:`certificate` is not ``None``.\n* ``reason`` — stable reason code: ``\"emitted\"``,\n  "
     "``\"withheld_no_derivation\"`` (nothing was rewritten, so there is\n  nothing to prove), "
     "``\"withheld_integration_shape\"`` (the integral\n  falls outside the FTC fragment the emitter can "
     "encode),\n  ``\"withheld_tendsto_shape\"`` (the limit falls outside the\n  ``Filter.Tendsto`` fragment the "
     "emitter can encode),\n  ``\"withheld_gosper_shape\"`` (the sum falls outside the Finset\n  telescope "
     "fragment), ``\"withheld_product_shape\"`` (the product is\n  not the `∏ k = n!` identity), or\n  "
     "``\"withheld_uncertifiable_step\"``.\n* ``blocking_steps`` — for ``withheld_uncertifiable_step``, the list "
     "of\n  ``{\"index\", \"rule\", \"before\", \"after\"}`` records whose rewrite rule has\n  no sound Lean "
     "encoding today. This is a *diagnostic*: an empty list\n  with ``certifiable=False`` means the "
     "whole-derivation gate withheld\n  for a reason not attributable to a single step.",
     nullptr},
    {"verification", &get_verification, nullptr,
     "Machine-readable evidence metadata for this derived result.\n\nA generated Lean source artifact is not a "
     "statement that Lean has\nchecked it. An indefinite integration result is ``exactly_verified``\nonly when "
     "its symbolic derivative residual simplifies to zero.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each doc string opens with a signature line closed by "--" and a blank line, the form CPython
// parses into __text_signature__. Its name and default must follow the method and kModeParams.
// METH_KEYWORDS matches the three-argument callbacks.
PyMethodDef kDerivedResultMethods[] = {
    {"to_dict", as_cfunction(&result_to_dict), METH_VARARGS | METH_KEYWORDS,
     "to_dict($self, mode=\"full\")\n--\n\n"
     "Stable, versioned dict envelope for machine/agent consumers.\n\n``mode=\"full\"`` (default) carries the "
     "same information as\n``.steps`` / ``.verification`` / ``.certificate_status`` combined\nunder one "
     "discriminated envelope (``kind=\"veltrane.derived_result\"``,\nversioned by :attr:`SCHEMA_VERSION` / "
     ":attr:`STEPS_SCHEMA_VERSION`).\n\n``mode=\"compact\"`` is strictly smaller and intended for hot loops /\n"
     "tight agent context budgets:\n\n* ``steps`` entries drop ``before``/``after`` (usually the largest\n  "
     "strings in a derivation — the single biggest token cost) and use\n  short keys: ``r`` (rule name) and "
     "``s`` (``side_conditions``,\n  *omitted entirely* when the list is empty).\n* ``verification`` is pruned "
     "to ``status`` and\n  ``externally_verified`` only — the two fields that carry the\n  honesty signal "
     "(whether this result is verified, and whether that\n  verification happened out-of-process). "
     "``verification[\"status\"]``\n  is **never** renamed, abbreviated, or omitted in compact mode.\n* "
     "``certificate_status`` is pruned to ``certifiable`` and\n  ``reason``; the ``blocking_steps`` diagnostic "
     "list (which repeats\n  ``before``/``after`` expression text) is dropped.\n\nNeither mode ever includes "
     "the Lean certificate source text — use\nthe :attr:`certificate` getter for that. ``has_certificate`` (a\n"
     "bool) plus ``certificate_status.reason`` is enough to know whether a\ncertificate exists and why not, "
     "without paying for the source.\n\nRaises ``ValueError`` for any ``mode`` other than ``\"full\"`` /\n"
     "``\"compact\"``."},
    {"to_json", as_cfunction(&result_to_json), METH_VARARGS | METH_KEYWORDS,
     "to_json($self, mode=\"full\")\n--\n\n"
     "``json.dumps(self.to_dict(mode=mode))``, via Python's own ``json``\nmodule so the output matches what an "
     "agent's own ``json.dumps``\nwould produce. See :meth:`to_dict` for the schema."},
    {nullptr, nullptr, 0, nullptr},
};

// Defining tp_richcompare without tp_hash makes CPython mark the type unhashable, so results
// cannot be dict keys or set members.
const PyType_Slot kDerivedResultSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&result_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(&result_bool)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&result_richcompare)},
    {0, nullptr},
};

const ClassAttribute kDerivedResultAttributes[] = {
    {"SCHEMA_VERSION", &make_schema_version},
    {"STEPS_SCHEMA_VERSION", &make_schema_version},
    {nullptr, nullptr},
};

}  // namespace

// The entries are positional: size, release function, slots, methods, properties, class
// attributes.
const ClassImpl kDerivedResultImpl = {
    instance_size<DerivedResultValue>,
    &release_instance<DerivedResultValue>,
    kDerivedResultSlots,
    kDerivedResultMethods,
    kDerivedResultGetSet,
    kDerivedResultAttributes,
};

}  // namespace veltrane::py
