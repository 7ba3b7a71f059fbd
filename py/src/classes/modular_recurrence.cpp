// ModularRecurrence and ModularEvaluation: a P-recursive recurrence with
// exact initial values, evaluated modulo prime powers in machine words, and
// the accounting of one evaluation. Both are immutable and hold no pool.
// The evaluations run on the signal-polling worker without the lock (their
// time grows with the largest index), under the caller's budget: a budget
// stop, a cancellation or Ctrl-C ends them.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "holonomic/modular_recurrence.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Connects the recurrence engine to Python as two classes, converting arguments to C++ values,
// calling the engine, and turning its result into Python objects or its error into an exception.
// mr_new builds a recurrence through ModularRecurrence::make, and the evaluation methods only read
// it. values_mod and evaluate share one helper; the first returns just the residues, the second
// wraps the whole record in the other class, which has no constructor slot of its own. The
// functions Python calls are noexcept, so their bodies run inside call_guarded: an exception
// leaving them would end the process.
struct ModularRecurrenceValue {
  ModularRecurrence rec;
};

// Holds the record after mr_evaluate_in_request_order has rearranged it: residues follow the
// caller's request, while the other fields stay as the engine gave them for the sorted distinct
// indices.
struct ModularEvaluationValue {
  ModularEvaluation ev;
};

namespace {

// PyNumber_Index takes any object with __index__ and raises TypeError for a float, so no index is
// silently truncated. A value beyond 64 bits raises OverflowError.
std::int64_t modrec_i64_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const long long v = PyLong_AsLongLong(index.get());
  // -1 is both a legal index and the failure mark of PyLong_AsLongLong, so only a pending Python
  // error tells them apart.
  if (v == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
  return static_cast<std::int64_t>(v);
}

// The reference points into the Python object and is good only while self is alive; the caller of
// a method keeps it alive for the length of the call.
const ModularRecurrence& mr_rec(PyObject* self) { return instance_value<ModularRecurrenceValue>(self).rec; }
const ModularEvaluation& me_ev(PyObject* self) { return instance_value<ModularEvaluationValue>(self).ev; }

// The message travels as the pending Python exception, so it must be set before PythonError is
// thrown. Being noreturn lets mr_initial end in this call without a return value.
[[noreturn]] void mr_type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw PythonError{};
}

// The items of an iterable, by Python's own iteration (its TypeError for a
// non-iterable).
std::vector<Ref> mr_iterate(PyObject* obj) {
  Ref it = Ref::steal(check(PyObject_GetIter(obj)));
  std::vector<Ref> out;
  while (PyObject* item = PyIter_Next(it.get())) out.push_back(Ref::steal(item));
  // PyIter_Next returns null both at the end and on failure. Without this test, a generator that
  // raises halfway would pass for a shorter sequence.
  if (PyErr_Occurred() != nullptr) throw PythonError{};
  return out;
}

// Entry j of the iterable becomes entry j of the polynomial, and an empty iterable gives an empty
// one. The label is the path shown in errors: with label "coeffs[2]", a bad first entry is
// reported as coeffs[2][0].
ModularRecurrence::Poly mr_poly(PyObject* obj, const std::string& label) {
  ModularRecurrence::Poly out;
  std::size_t j = 0;
  for (const Ref& item : mr_iterate(obj)) {
    // Tests for int itself, not for integer-like values: True passes as a subclass of int, but
    // Fraction(2, 1) is refused although it is whole.
    if (!PyLong_Check(item.get())) {
      mr_type_error(label + "[" + std::to_string(j) +
                    "] must be an int; coefficient polynomials are over Z, so clear denominators through the whole "
                    "relation first");
    }
    out.push_back(big_integer_from_py(item.get()));
    ++j;
  }
  return out;
}

// Yields a numerator and denominator pair: the int 5 becomes (5, 1) and Fraction(3, 4) becomes (3,
// 4).
ModularRecurrence::InitialValue mr_initial(PyObject* obj, std::size_t i) {
  if (PyLong_Check(obj)) return {big_integer_from_py(obj), BigInt(1)};
  // Goes by attributes, not by type, so other rational classes work too. A float has neither
  // attribute and falls through to the TypeError. The pair is taken as given, with no reduction at
  // this point.
  if (PyObject_HasAttrString(obj, "numerator") && PyObject_HasAttrString(obj, "denominator")) {
    Ref num = Ref::steal(check(PyObject_GetAttrString(obj, "numerator")));
    Ref den = Ref::steal(check(PyObject_GetAttrString(obj, "denominator")));
    return {big_integer_from_py(num.get()), big_integer_from_py(den.get())};
  }
  mr_type_error("initial[" + std::to_string(i) + "] must be an exact rational (int or fractions.Fraction), got " +
                py_short_type_name(obj) +
                "; a float cannot be one, and evaluating a recurrence from rounded initial values evaluates a "
                "different sequence");
}

PyObject* mr_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("coeffs"), Param::required("initial"), Param::keyword_only("rhs"),
                                 Param::keyword_only("start")};
    auto [coeffs_arg, initial_arg, rhs_arg, start_arg] = match_arguments("ModularRecurrence", kParams, args, kwargs);
    // Only an omitted start means 0. An explicit None goes to the converter and raises TypeError,
    // unlike rhs below, where None counts as omitted.
    const std::int64_t start =
        start_arg == nullptr ? 0 : convert_argument("start", [&] { return modrec_i64_from_py(start_arg); });
    std::vector<ModularRecurrence::Poly> coeffs;
    std::size_t i = 0;
    for (const Ref& item : mr_iterate(coeffs_arg)) {
      coeffs.push_back(mr_poly(item.get(), "coeffs[" + std::to_string(i) + "]"));
      ++i;
    }
    ModularRecurrence::Poly rhs;
    // Omitting rhs, passing None and passing an empty iterable all hand make the same empty
    // polynomial.
    if (rhs_arg != nullptr && rhs_arg != Py_None) rhs = mr_poly(rhs_arg, "rhs");
    std::vector<ModularRecurrence::InitialValue> initial;
    std::size_t n = 0;
    for (const Ref& item : mr_iterate(initial_arg)) initial.push_back(mr_initial(item.get(), n++));
    auto made = ModularRecurrence::make(std::move(coeffs), std::move(rhs), std::move(initial), start);
    // make reports bad input in its result instead of throwing, so the result must be tested
    // before value() is taken from it.
    if (!made.ok()) throw_exception(modular_recurrence_error_to_pyerr(made.error()));
    return new_instance(require_class(ClassId::ModularRecurrence), ModularRecurrenceValue{std::move(made).value()});
  });
}

// PyList_SetItem takes over the new integer's reference even when it fails, so no Ref is needed
// for it. The list stays in a Ref until release, so an exception halfway frees it along with the
// items already placed.
PyObject* mr_int_list(const ModularRecurrence::Poly& poly) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(poly.size()))));
  for (std::size_t j = 0; j < poly.size(); ++j) {
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(j), integer_to_py(poly[j])) != 0) throw PythonError{};
  }
  return list.release();
}

// make must return a new reference, which the list then owns. Passing mr_int_list as make gives a
// list of lists, as mr_coeffs does.
template <class T, class Make>
PyObject* mr_list(const std::vector<T>& items, Make make) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t j = 0; j < items.size(); ++j) {
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(j), make(items[j])) != 0) throw PythonError{};
  }
  return list.release();
}

PyObject* mr_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(mr_rec(self).order())); });
}
PyObject* mr_degree(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(mr_rec(self).degree())); });
}
PyObject* mr_start(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromLongLong(mr_rec(self).start())); });
}
PyObject* mr_is_homogeneous(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(mr_rec(self).is_homogeneous() ? 1 : 0)); });
}

// Builds fresh lists on each call, so a caller who edits them does not change the recurrence.
PyObject* mr_coeffs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return mr_list(mr_rec(self).coeffs(), mr_int_list); });
}
PyObject* mr_rhs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const ModularRecurrence& rec = mr_rec(self);
    // A homogeneous recurrence answers with an empty list, whatever form rhs() holds.
    return mr_int_list(rec.is_homogeneous() ? ModularRecurrence::Poly{} : rec.rhs());
  });
}
PyObject* mr_initial_values(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    return mr_list(mr_rec(self).initial(), [](const ModularRecurrence::InitialValue& v) {
      BigRat q(v.first, v.second);
      // Brings the pair to lowest terms before it leaves: a stored 6 over 4 comes out as 3/2.
      q.canonicalize();
      return rational_to_py_fraction(q);
    });
  });
}

// The pair that names the modulus p^k, passed by value into the evaluation lambdas' scope so that
// they need no Python object.
struct ModrecCall {
  std::uint64_t p;
  std::uint32_t k;
};

// p is converted before k, so when both are bad the error concerns p. Only the integer widths are
// settled here, 64 bits for p and 32 for k.
ModrecCall mr_modulus_args(PyObject* p_arg, PyObject* k_arg) {
  const std::uint64_t p = convert_argument("p", [&] { return u64_from_py(p_arg); });
  const std::uint32_t k = convert_argument("k", [&] { return u32_from_py(k_arg); });
  return {p, k};
}

PyObject* mr_value_mod(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("n"), Param::required("p"), Param::required("k")};
    auto [n_arg, p_arg, k_arg] = match_arguments("value_mod", kParams, args, kwargs);
    const std::int64_t n = convert_argument("n", [&] { return modrec_i64_from_py(n_arg); });
    const ModrecCall c = mr_modulus_args(p_arg, k_arg);
    const ModularRecurrence& rec = mr_rec(self);
    // The worker runs without the lock, so the lambda may touch only C++ data. That is why n, p
    // and k are converted beforehand and the result becomes a Python integer only afterwards.
    auto r = run_with_signal_polling([&] { return rec.value_mod(n, c.p, c.k); });
    if (!r.ok()) throw_exception(modular_recurrence_error_to_pyerr(r.error()));
    // The unsigned conversion matters for large moduli: a residue of 2^63 or more would turn
    // negative through a signed one.
    return check(PyLong_FromUnsignedLongLong(*r));
  });
}

// One forward pass over the sorted distinct indices; the residues come back
// in the order asked, a repeated index giving its residue again.
ModularEvaluation mr_evaluate_in_request_order(PyObject* self, PyObject* args, PyObject* kwargs, const char* name) {
  // Both callers take the same three arguments; name lets argument errors carry the method that
  // was really called.
  constexpr Param kParams[] = {Param::required("indices"), Param::required("p"), Param::required("k")};
  auto [indices_arg, p_arg, k_arg] = match_arguments(name, kParams, args, kwargs);
  // Keeps the request as given, with its order and repeats, because the residues are laid out from
  // it at the end.
  const std::vector<std::int64_t> asked = convert_argument("indices", [&] {
    std::vector<std::int64_t> out;
    for (const Ref& item : sequence_items(indices_arg)) out.push_back(modrec_i64_from_py(item.get()));
    return out;
  });
  const ModrecCall c = mr_modulus_args(p_arg, k_arg);
  std::vector<std::int64_t> sorted = asked;
  std::sort(sorted.begin(), sorted.end());
  // std::unique drops only neighbouring repeats, so the sort must come first. A request of [7, 2,
  // 7] is evaluated as [2, 7].
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const ModularRecurrence& rec = mr_rec(self);
  auto r = run_with_signal_polling([&] { return rec.values_mod(sorted, c.p, c.k); });
  if (!r.ok()) throw_exception(modular_recurrence_error_to_pyerr(r.error()));
  ModularEvaluation ev = std::move(r).value();
  std::vector<std::uint64_t> ordered;
  ordered.reserve(asked.size());
  for (std::int64_t n : asked) {
    // Each n is present in sorted, which was built from asked, so lower_bound lands exactly on it.
    // Its position also selects the residue, as residues run parallel to sorted. For [7, 2, 7] the
    // positions are 1, 0, 1.
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), n) - sorted.begin();
    ordered.push_back(ev.residues[static_cast<std::size_t>(at)]);
  }
  // Replaces the residues alone; singular_indices and the counters still describe the single pass
  // over the distinct indices.
  ev.residues = std::move(ordered);
  return ev;
}

PyObject* mr_u64_list(const std::vector<std::uint64_t>& values) {
  return mr_list(values, [](std::uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); });
}

PyObject* mr_values_mod(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded(
      [&] { return mr_u64_list(mr_evaluate_in_request_order(self, args, kwargs, "values_mod").residues); });
}

PyObject* mr_evaluate(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    return new_instance(require_class(ClassId::ModularEvaluation),
                        ModularEvaluationValue{mr_evaluate_in_request_order(self, args, kwargs, "evaluate")});
  });
}

// A summary such as ModularRecurrence(order=2, degree=1, start=0, homogeneous=true). The
// polynomials and initial values are left out, so the text cannot rebuild the object.
PyObject* mr_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ModularRecurrence& rec = mr_rec(self);
    return unicode_from_text("ModularRecurrence(order=" + std::to_string(rec.order()) +
                             ", degree=" + std::to_string(rec.degree()) + ", start=" + std::to_string(rec.start()) +
                             ", homogeneous=" + (rec.is_homogeneous() ? "true" : "false") + ")");
  });
}

// With both flags Python passes a third argument, the keyword dict. Functions of that shape do not
// match the type of the table field, hence as_cfunction in the rows using it.
constexpr int kModrecKeywords = METH_VARARGS | METH_KEYWORDS;

// The "name(...)\n--\n\n" form of the doc strings is what CPython reads as a text signature, so
// inspect.signature can show the parameters. The null row ends the table.
PyMethodDef kModularRecurrenceMethods[] = {
    {"coeffs", &mr_coeffs, METH_NOARGS, "coeffs($self)\n--\n\n"},
    {"rhs", &mr_rhs, METH_NOARGS, "rhs($self)\n--\n\n"},
    {"initial", &mr_initial_values, METH_NOARGS, "initial($self)\n--\n\n"},
    {"value_mod", as_cfunction(&mr_value_mod), kModrecKeywords, "value_mod($self, n, p, k)\n--\n\n"},
    {"values_mod", as_cfunction(&mr_values_mod), kModrecKeywords, "values_mod($self, indices, p, k)\n--\n\n"},
    {"evaluate", as_cfunction(&mr_evaluate), kModrecKeywords, "evaluate($self, indices, p, k)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter in each row makes the attribute read-only.
PyGetSetDef kModularRecurrenceGetSet[] = {
    {"order", &mr_order, nullptr, nullptr, nullptr}, {"degree", &mr_degree, nullptr, nullptr, nullptr},
    {"start", &mr_start, nullptr, nullptr, nullptr}, {"is_homogeneous", &mr_is_homogeneous, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kModularRecurrenceSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&mr_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&mr_repr)},
    {0, nullptr},
};

// The field is chosen at compile time by a member pointer, giving one getter per field with the
// closure unused. Narrower unsigned fields widen to 64 bits, so another counter needs only a table
// row.
template <auto Field>
PyObject* me_u64_getter(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(me_ev(self).*Field)); });
}

PyObject* me_residues(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return mr_u64_list(me_ev(self).residues); });
}
// Indices are signed 64-bit values, so they go through the signed conversion, unlike the residues.
PyObject* me_singular_indices(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    return mr_list(me_ev(self).singular_indices, [](std::int64_t v) { return check(PyLong_FromLongLong(v)); });
  });
}

// Lists every residue, so the text grows with the request. The modulus and the singular indices
// themselves are not shown, only their count n_singular.
PyObject* me_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ModularEvaluation& ev = me_ev(self);
    std::string residues = "[";
    for (std::size_t i = 0; i < ev.residues.size(); ++i) {
      if (i > 0) residues += ", ";
      residues += std::to_string(ev.residues[i]);
    }
    residues += "]";
    return unicode_from_text(
        "ModularEvaluation(residues=" + residues + ", prime=" + std::to_string(ev.prime) +
        ", precision=" + std::to_string(ev.precision) + ", working_precision=" + std::to_string(ev.working_precision) +
        ", n_singular=" + std::to_string(ev.n_singular) + ", steps=" + std::to_string(ev.steps) + ")");
  });
}

PyMethodDef kModularEvaluationMethods[] = {
    {"residues", &me_residues, METH_NOARGS, "residues($self)\n--\n\n"},
    {"singular_indices", &me_singular_indices, METH_NOARGS, "singular_indices($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kModularEvaluationGetSet[] = {
    {"prime", &me_u64_getter<&ModularEvaluation::prime>, nullptr, nullptr, nullptr},
    {"precision", &me_u64_getter<&ModularEvaluation::precision>, nullptr, nullptr, nullptr},
    {"working_precision", &me_u64_getter<&ModularEvaluation::working_precision>, nullptr, nullptr, nullptr},
    {"modulus", &me_u64_getter<&ModularEvaluation::modulus>, nullptr, nullptr, nullptr},
    {"n_singular", &me_u64_getter<&ModularEvaluation::n_singular>, nullptr, nullptr, nullptr},
    {"steps", &me_u64_getter<&ModularEvaluation::steps>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no Py_tp_new here: instances come from evaluate, which fills in the record before
// Python sees the object.
const PyType_Slot kModularEvaluationSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&me_repr)},
    {0, nullptr},
};

}  // namespace

// Size and release function must name the same value type, since one sizes the storage and the
// other disposes of what it holds. The tables have static lifetime, so the pointers to them stay
// valid.
const ClassImpl kModularRecurrenceImpl = {
    instance_size<ModularRecurrenceValue>,
    &release_instance<ModularRecurrenceValue>,
    kModularRecurrenceSlots,
    kModularRecurrenceMethods,
    kModularRecurrenceGetSet,
    nullptr,
};

const ClassImpl kModularEvaluationImpl = {
    instance_size<ModularEvaluationValue>,
    &release_instance<ModularEvaluationValue>,
    kModularEvaluationSlots,
    kModularEvaluationMethods,
    kModularEvaluationGetSet,
    nullptr,
};

}  // namespace veltrane::py
