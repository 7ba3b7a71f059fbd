// DAE, DaeIndexReduction, RosenfeldGroebnerResult and
// ParametricRosenfeldGroebnerResult: the Python handles of implicit systems
// and of their reductions.
//
// A DAE holds its record and the pool of its time variable, which must be a
// symbol (TypeError otherwise); every item of DAE.new must come from that
// pool (PoolError otherwise, since its id would name some other node here),
// and the variables, and the derivatives, must be distinct symbols. None of
// these classes has a constructor or changes after creation; the list methods return new lists of new Exprs.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/dae_objects.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/parametric_groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Wraps implicit systems and the results of reducing them as Python objects, each holding an
// engine record beside a reference to the pool its ids belong to. Python input enters through
// DAE.new, which converts and checks everything before a record is stored; engine results enter
// through the new_..._object functions near the end. Getters read the record and build fresh
// Python objects from it, passing the pool along, so a DAE taken from a reduction stays usable
// after the reduction is gone. The two elimination results share their common getters as
// templates. The order of the parameters here must match the structured binding in dae_new.
constexpr Param kDaeNewParams[] = {Param::required("equations"), Param::required("variables"),
                                   Param::required("derivatives"), Param::required("time_var")};

// METH_KEYWORDS functions take three arguments while PyCFunction takes two. The step through void
// (*)() makes the cast explicit without a function type mismatch warning; the method flags then
// tell the interpreter which signature to call, so the flags and the function must agree.
template <class F>
PyCFunction dae_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// These accessors make no type check of their own. They rely on self coming from the class's own
// method tables, or on a check made beforehand, as dae_param does.
const DaeValue& dae_value_of(PyObject* self) { return instance_value<DaeValue>(self); }
const DaeIndexReductionValue& reduction_value_of(PyObject* self) {
  return instance_value<DaeIndexReductionValue>(self);
}
const RosenfeldGroebnerResultValue& rg_value_of(PyObject* self) {
  return instance_value<RosenfeldGroebnerResultValue>(self);
}
const ParametricRosenfeldGroebnerResultValue& prg_value_of(PyObject* self) {
  return instance_value<ParametricRosenfeldGroebnerResultValue>(self);
}

// Returns handles and not bare ids, because the pool of each item is still needed for the
// comparison in dae_ids_in_pool. An item that does not convert fails the whole list, under the
// name of the argument.
std::vector<ExprHandle> dae_expr_list(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    std::vector<ExprHandle> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
}

// Strips the handles to ids once each is known to belong to pool_object; the first foreign one
// ends the call. Order and duplicates are kept, so distinctness has to be tested separately.
std::vector<ExprId> dae_ids_in_pool(PyObject* pool_object, const std::vector<ExprHandle>& handles) {
  std::vector<ExprId> out;
  out.reserve(handles.size());
  for (const ExprHandle& h : handles) {
    require_same_pool(pool_object, h.pool.get());
    out.push_back(h.id);
  }
  return out;
}

PyObject* dae_py_bool(bool b) { return check(PyBool_FromLong(b ? 1 : 0)); }

// --- DAE ---------------------------------------------------------------------------

PyObject* dae_new(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  // Registered with METH_STATIC, so there is no self to read. All four arguments are converted
  // before any pool is compared: a bad item in derivatives is reported ahead of an equation from
  // another pool.
  return call_guarded([&] {
    auto [eq_arg, var_arg, der_arg, time_arg] = match_arguments("DAE.new", kDaeNewParams, args, kwargs);
    const std::vector<ExprHandle> eqs = dae_expr_list("equations", eq_arg);
    const std::vector<ExprHandle> vars = dae_expr_list("variables", var_arg);
    const std::vector<ExprHandle> ders = dae_expr_list("derivatives", der_arg);
    const ExprHandle time = convert_argument("time_var", [&] { return extract_expr_arg(time_arg); });
    // The time variable decides which pool the system lives in. The pointer is raw, and the local
    // time keeps the pool alive until the new object holds its own reference.
    PyObject* pool_object = time.pool.get();
    // Tested first, so that a time_var that is no symbol is reported before any mismatch in the
    // lists.
    require_symbol(pool_object, "time_var", time.id);
    DAE dae;
    dae.equations = dae_ids_in_pool(pool_object, eqs);
    dae.variables = dae_ids_in_pool(pool_object, vars);
    dae.derivatives = dae_ids_in_pool(pool_object, ders);
    // The matching and the prolongation read variables and derivatives as
    // the symbols the equations mention, one slot each.
    require_distinct_symbols(pool_object, "variables", dae.variables);
    // A repeated derivative would claim two slots for one symbol, just as a repeated variable
    // would.
    require_distinct_symbols(pool_object, "derivatives", dae.derivatives);
    dae.time_var = time.id;
    // The index is not computed here; the record keeps whatever DAE starts with.
    return new_dae_object(pool_object, std::move(dae));
  });
}

PyObject* dae_n_equations(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(dae_value_of(self).dae.equations.size())); });
}

PyObject* dae_n_variables(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(dae_value_of(self).dae.variables.size())); });
}

PyObject* dae_time_var(PyObject* self, void* /*closure*/) noexcept {
  // The stored id is meaningless without its pool, so the two are always passed on together.
  return call_guarded([&] { return new_expr_object(dae_value_of(self).pool.get(), dae_value_of(self).dae.time_var); });
}

PyObject* dae_index(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    // The test is for presence, not for value: a stored index of 0 comes back as 0, and None means
    // that no index is recorded.
    const std::optional<std::uint64_t>& index = dae_value_of(self).dae.index;
    if (!index) Py_RETURN_NONE;
    return check(PyLong_FromUnsignedLongLong(*index));
  });
}

// The member pointer is a template argument, so each list gets a plain function of its own with
// the exact METH_NOARGS signature. That lets the method table take it without a cast.
template <std::vector<ExprId> DAE::*List>
PyObject* dae_list(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return ids_to_expr_list(dae_value_of(self).pool.get(), dae_value_of(self).dae.*List); });
}

PyObject* dae_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const DaeValue& v = dae_value_of(self);
    // The text is declared outside the block so that the pool borrow ends before the Python string
    // is created.
    std::string text;
    {
      SharedPoolBorrow borrow(v.pool.get());
      // Displaying has to walk the equations, so their depth is tested first and a system over the
      // limit raises an error in place of being printed. The exception leaves the block and ends
      // the borrow on its way.
      if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), v.dae.equations)) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      text = "DAE(\n" + v.dae.display(borrow.pool()) + "\n)";
    }
    return unicode_from_text(text);
  });
}

// The string after each function starts with a signature ended by the "--" line, which CPython
// strips from the docstring and offers as __text_signature__. A changed parameter list has to be
// changed here too.
PyMethodDef kDaeMethods[] = {
    {"new", dae_cfunction(&dae_new), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "new(equations, variables, derivatives, time_var)\n--\n\n"},
    {"equations", &dae_list<&DAE::equations>, METH_NOARGS, "equations($self)\n--\n\n"},
    {"variables", &dae_list<&DAE::variables>, METH_NOARGS, "variables($self)\n--\n\n"},
    {"derivatives", &dae_list<&DAE::derivatives>, METH_NOARGS, "derivatives($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// No entry has a setter, so assigning to any of these attributes fails in Python.
PyGetSetDef kDaeGetSet[] = {
    {"n_equations", &dae_n_equations, nullptr, nullptr, nullptr},
    {"n_variables", &dae_n_variables, nullptr, nullptr, nullptr},
    {"time_var", &dae_time_var, nullptr, nullptr, nullptr},
    {"index", &dae_index, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No Py_tp_new here: Python code makes a DAE through the static method new.
const PyType_Slot kDaeSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&dae_repr)},
    {0, nullptr},
};

// --- DaeIndexReduction ---------------------------------------------------------------

bool reduction_used_pantelides(PyObject* self) {
  // The arm tells which half of the record is in use, and both flags below derive from it.
  return reduction_value_of(self).reduction.arm == DaeIndexReduction::Arm::Pantelides;
}

PyObject* reduction_used_pantelides_get(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return dae_py_bool(reduction_used_pantelides(self)); });
}

PyObject* reduction_used_rg_get(PyObject* self, void* /*closure*/) noexcept {
  // Defined as the negation, so exactly one of the two flags is true. A third arm would be
  // reported as Rosenfeld-Groebner here, and would also need its own case in the getters and the
  // repr.
  return call_guarded([&] { return dae_py_bool(!reduction_used_pantelides(self)); });
}

PyObject* reduction_dae(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const DaeIndexReductionValue& v = reduction_value_of(self);
    // Each call builds another DAE object, so two calls give objects that are equal in content but
    // not identical.
    return new_dae_object(v.pool.get(), v.reduction.dae());
  });
}

PyObject* reduction_rg_result(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const DaeIndexReductionValue& v = reduction_value_of(self);
    // Under the Pantelides arm there is no elimination to show, so the member is not touched.
    if (v.reduction.arm == DaeIndexReduction::Arm::Pantelides) Py_RETURN_NONE;
    // v is const and the function takes its argument by value, so the new object gets a copy and
    // the reduction keeps its own.
    return new_rosenfeld_groebner_result_object(v.pool.get(), v.reduction.elimination);
  });
}

PyObject* reduction_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const DaeIndexReduction& r = reduction_value_of(self).reduction;
    // The step count belongs to the Pantelides arm and is printed only there; with a count of 2
    // the text ends in differentiation_steps=2).
    if (r.arm == DaeIndexReduction::Arm::Pantelides) {
      return unicode_from_text("DaeIndexReduction(pantelides, differentiation_steps=" +
                               std::to_string(r.pantelides.differentiated_count) + ")");
    }
    return unicode_from_text("DaeIndexReduction(rosenfeld_groebner)");
  });
}

PyMethodDef kReductionMethods[] = {
    {"dae", &reduction_dae, METH_NOARGS, "dae($self)\n--\n\n"},
    {"rosenfeld_groebner_result", &reduction_rg_result, METH_NOARGS, "rosenfeld_groebner_result($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kReductionGetSet[] = {
    {"used_pantelides", &reduction_used_pantelides_get, nullptr, nullptr, nullptr},
    {"used_rosenfeld_groebner", &reduction_used_rg_get, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kReductionSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&reduction_repr)},
    {0, nullptr},
};

// --- RosenfeldGroebnerResult -----------------------------------------------------------

const char* dae_bool_word(bool b) { return b ? "true" : "false"; }

// Shared by both elimination results. Value needs a member result with this field, and Of is the
// accessor that reads it from self; as a template argument it leaves the getter with the signature
// PyGetSetDef expects.
template <class Value, const Value& (*Of)(PyObject*)>
PyObject* rg_consistent(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return dae_py_bool(Of(self).result.consistent); });
}

template <class Value, const Value& (*Of)(PyObject*)>
PyObject* rg_truncated(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return dae_py_bool(Of(self).result.truncated); });
}

template <class Value, const Value& (*Of)(PyObject*)>
PyObject* rg_rounds(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(Of(self).result.prolongation_rounds)); });
}

// Also needs a member pool in Value, since the ids are turned back into expressions of that pool.
template <class Value, const Value& (*Of)(PyObject*)>
PyObject* rg_variables(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return ids_to_expr_list(Of(self).pool.get(), Of(self).result.variables); });
}

// The working system is copied into a DAE object of its own, which can outlive the result it came
// from.
template <class Value, const Value& (*Of)(PyObject*)>
PyObject* rg_working_dae(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return new_dae_object(Of(self).pool.get(), Of(self).result.working_dae); });
}

PyObject* rg_final_basis(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const RosenfeldGroebnerResultValue& v = rg_value_of(self);
    // An absent basis gives None, so callers must test for it before using the return value.
    if (!v.result.final_basis) Py_RETURN_NONE;
    // The count and the list both come from result.variables, so they cannot disagree; the basis
    // and the ids are copied and the pool goes along with them.
    return new_groebner_basis_object({*v.result.final_basis, v.result.variables.size(), v.result.variables, v.pool});
  });
}

PyObject* rg_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const RosenfeldGroebnerResult& r = rg_value_of(self).result;
    return unicode_from_text(std::string("RosenfeldGroebnerResult(consistent=") + dae_bool_word(r.consistent) +
                             ", truncated=" + dae_bool_word(r.truncated) + ")");
  });
}

using RgV = RosenfeldGroebnerResultValue;
// The shared templates are instantiated with this class's value type and accessor. The two must
// belong together, because Of has to return a reference to Value.
PyMethodDef kRgMethods[] = {
    {"variables", &rg_variables<RgV, &rg_value_of>, METH_NOARGS, "variables($self)\n--\n\n"},
    {"final_basis", &rg_final_basis, METH_NOARGS, "final_basis($self)\n--\n\n"},
    {"working_dae", &rg_working_dae<RgV, &rg_value_of>, METH_NOARGS, "working_dae($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kRgGetSet[] = {
    {"consistent", &rg_consistent<RgV, &rg_value_of>, nullptr, nullptr, nullptr},
    {"truncated", &rg_truncated<RgV, &rg_value_of>, nullptr, nullptr, nullptr},
    {"prolongation_rounds", &rg_rounds<RgV, &rg_value_of>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kRgSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&rg_repr)},
    {0, nullptr},
};

// --- ParametricRosenfeldGroebnerResult ---------------------------------------------------

PyObject* prg_minimal(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    // Optional like the index of a DAE: a minimum of 0 rounds is returned as 0, and None means
    // that none was recorded.
    const std::optional<std::uint64_t>& m = prg_value_of(self).result.minimal_prolongation_rounds;
    if (!m) Py_RETURN_NONE;
    return check(PyLong_FromUnsignedLongLong(*m));
  });
}

PyObject* prg_parameters(PyObject* self, PyObject* /*unused*/) noexcept {
  // The parameters are stored beside the result and not inside it, so they are read from the value
  // itself.
  return call_guarded([&] { return ids_to_expr_list(prg_value_of(self).pool.get(), prg_value_of(self).param_ids); });
}

PyObject* prg_final_basis(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const ParametricRosenfeldGroebnerResultValue& v = prg_value_of(self);
    if (!v.result.final_basis) Py_RETURN_NONE;
    // Unlike the plain basis object, this one takes the parameter ids as well, and no separate
    // variable count.
    return new_parametric_groebner_basis_object({*v.result.final_basis, v.result.variables, v.param_ids, v.pool});
  });
}

PyObject* prg_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ParametricRosenfeldGroebnerResult& r = prg_value_of(self).result;
    // A recorded minimum of 3 prints as Some(3) and a missing one as None. The getter of the same
    // field returns the bare number instead.
    const std::string minimal =
        r.minimal_prolongation_rounds ? "Some(" + std::to_string(*r.minimal_prolongation_rounds) + ")" : "None";
    return unicode_from_text(std::string("ParametricRosenfeldGroebnerResult(consistent=") +
                             dae_bool_word(r.consistent) + ", truncated=" + dae_bool_word(r.truncated) +
                             ", prolongation_rounds=" + std::to_string(r.prolongation_rounds) +
                             ", minimal_prolongation_rounds=" + minimal + ")");
  });
}

using PrgV = ParametricRosenfeldGroebnerResultValue;
PyMethodDef kPrgMethods[] = {
    {"variables", &rg_variables<PrgV, &prg_value_of>, METH_NOARGS, "variables($self)\n--\n\n"},
    {"parameters", &prg_parameters, METH_NOARGS, "parameters($self)\n--\n\n"},
    {"final_basis", &prg_final_basis, METH_NOARGS, "final_basis($self)\n--\n\n"},
    {"working_dae", &rg_working_dae<PrgV, &prg_value_of>, METH_NOARGS, "working_dae($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kPrgGetSet[] = {
    {"consistent", &rg_consistent<PrgV, &prg_value_of>, nullptr, nullptr, nullptr},
    {"truncated", &rg_truncated<PrgV, &prg_value_of>, nullptr, nullptr, nullptr},
    {"prolongation_rounds", &rg_rounds<PrgV, &prg_value_of>, nullptr, nullptr, nullptr},
    {"minimal_prolongation_rounds", &prg_minimal, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kPrgSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&prg_repr)},
    {0, nullptr},
};

// The one place where these objects are created. A Python error during creation does not travel on
// as an exception: it ends in panic with the given text, so callers have no failure to handle.
// Other C++ exceptions pass through.
template <class Value>
PyObject* dae_family_object(ClassId id, Value value, const char* what) {
  try {
    return new_instance(require_class(id), std::move(value));
  } catch (const PythonError&) {
    // panic must not return, since the function has no value to give after it.
    panic(what);
  }
}

}  // namespace

// Takes the record by value and moves it in, so a caller can hand over a temporary or let a copy
// be made. The pool is held by a reference of the object's own, and the ids in the record must
// belong to that pool; nothing is checked here.
PyObject* new_dae_object(PyObject* pool_object, DAE dae) {
  return dae_family_object(ClassId::DAE, DaeValue{std::move(dae), Ref::borrow(pool_object)},
                           "failed to create a DAE object");
}

// Whichever arm the reduction used, its ids must all come from pool_object, because the getters
// pass that pool to every object they make.
PyObject* new_dae_index_reduction_object(PyObject* pool_object, DaeIndexReduction reduction) {
  return dae_family_object(ClassId::DaeIndexReduction,
                           DaeIndexReductionValue{std::move(reduction), Ref::borrow(pool_object)},
                           "failed to create a DaeIndexReduction object");
}

PyObject* new_rosenfeld_groebner_result_object(PyObject* pool_object, RosenfeldGroebnerResult result) {
  return dae_family_object(ClassId::RosenfeldGroebnerResult,
                           RosenfeldGroebnerResultValue{std::move(result), Ref::borrow(pool_object)},
                           "failed to create a RosenfeldGroebnerResult object");
}

// param_ids come separately because the engine result does not carry them into the getters; they
// too must be ids of pool_object.
PyObject* new_parametric_rosenfeld_groebner_result_object(PyObject* pool_object,
                                                          ParametricRosenfeldGroebnerResult result,
                                                          std::vector<ExprId> param_ids) {
  return dae_family_object(
      ClassId::ParametricRosenfeldGroebnerResult,
      ParametricRosenfeldGroebnerResultValue{std::move(result), std::move(param_ids), Ref::borrow(pool_object)},
      "failed to create a ParametricRosenfeldGroebnerResult object");
}

// Reads a DAE argument for other bindings. The reference points into obj, so the caller must keep
// obj alive while using it.
const DaeValue& dae_param(const char* name, PyObject* obj) {
  // The return type is spelled out so that the lambda yields a reference; a deduced one would
  // return a copy.
  return convert_argument(name, [&]() -> const DaeValue& {
    // The class is tested before the value is read, since dae_value_of would take any object's
    // memory for a DaeValue. The raise has to leave by an exception.
    if (!is_instance_of(obj, ClassId::DAE)) raise_conversion_error(obj, "DAE");
    return dae_value_of(obj);
  });
}

// Size, release function and accessor must all name the same value type, or an instance would be
// allocated or destroyed as something it is not. The same holds for the three entries below.
const ClassImpl kDaeImpl = {
    instance_size<DaeValue>, &release_instance<DaeValue>, kDaeSlots, kDaeMethods, kDaeGetSet, nullptr,
};

const ClassImpl kDaeIndexReductionImpl = {
    instance_size<DaeIndexReductionValue>,
    &release_instance<DaeIndexReductionValue>,
    kReductionSlots,
    kReductionMethods,
    kReductionGetSet,
    nullptr,
};

const ClassImpl kRosenfeldGroebnerResultImpl = {
    instance_size<RosenfeldGroebnerResultValue>,
    &release_instance<RosenfeldGroebnerResultValue>,
    kRgSlots,
    kRgMethods,
    kRgGetSet,
    nullptr,
};

const ClassImpl kParametricRosenfeldGroebnerResultImpl = {
    instance_size<ParametricRosenfeldGroebnerResultValue>,
    &release_instance<ParametricRosenfeldGroebnerResultValue>,
    kPrgSlots,
    kPrgMethods,
    kPrgGetSet,
    nullptr,
};

}  // namespace veltrane::py
