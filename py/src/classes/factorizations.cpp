// The read-only results of the factorisations: UniPolyFactorization and
// MultiPolyFactorization over ℤ, which keep the factored polynomial so that
// `verification` can multiply the factors back and compare exactly, and
// UniPolyFactorModP, the monic factors modulo a word prime. Every read
// builds new Python objects; nothing is cached.

#include <string>
#include <utility>
#include <vector>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/poly_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

constexpr const char kVerificationDoc[] = "Exact in-kernel reconstruction evidence for this factorization.";

// (obj, multiplicity); takes over the reference to obj.
PyObject* factor_pair(PyObject* obj, std::uint64_t multiplicity) {
  Ref first = Ref::steal(obj);
  Ref second = Ref::steal(check(PyLong_FromUnsignedLongLong(multiplicity)));
  Ref pair = Ref::steal(check(PyTuple_New(2)));
  PyTuple_SetItem(pair.get(), 0, first.release());
  PyTuple_SetItem(pair.get(), 1, second.release());
  return pair.release();
}

template <class Factors, class MakeItem>
PyObject* factor_pairs_to_list(const Factors& factors, MakeItem&& make_item) {
  Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(factors.size()))));
  Py_ssize_t i = 0;
  for (const auto& [f, m] : factors) {
    PyList_SetItem(out.get(), i++, factor_pair(make_item(f), static_cast<std::uint64_t>(m)));
  }
  return out.release();
}

// --- UniPolyFactorization ------------------------------------------------------

const UniPolyFactorizationValue& uni_fact(PyObject* self) { return instance_value<UniPolyFactorizationValue>(self); }

PyObject* uni_fact_unit(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(uni_fact(self).factorization.unit.get_str()); });
}

PyObject* uni_fact_list(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    return factor_pairs_to_list(uni_fact(self).factorization.factors, [](const UniPoly& f) {
      return new_uni_poly_object(UniPoly{fmpz_poly_clone(f.poly), f.var});
    });
  });
}

PyObject* uni_fact_verification(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const UniPolyFactorizationValue& v = uni_fact(self);
    return factorization_verification_dict(v.factorization.verification(v.factored));
  });
}

PyMethodDef kUniFactMethods[] = {
    {"factor_list", &uni_fact_list, METH_NOARGS, "factor_list($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kUniFactGetSet[] = {
    {"unit", &uni_fact_unit, nullptr, nullptr, nullptr},
    {"verification", &uni_fact_verification, nullptr, kVerificationDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- MultiPolyFactorization ----------------------------------------------------

const MultiPolyFactorizationValue& multi_fact(PyObject* self) {
  return instance_value<MultiPolyFactorizationValue>(self);
}

PyObject* multi_fact_unit(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(multi_fact(self).factorization.unit.get_str()); });
}

// The factors carry no pool, whatever the factored polynomial's was.
PyObject* multi_fact_list(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    return factor_pairs_to_list(multi_fact(self).factorization.factor_list,
                                [](const MultiPoly& f) { return new_multi_poly_object(f, nullptr); });
  });
}

PyObject* multi_fact_verification(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const MultiPolyFactorizationValue& v = multi_fact(self);
    return factorization_verification_dict(v.factorization.verification(v.factored));
  });
}

PyMethodDef kMultiFactMethods[] = {
    {"factor_list", &multi_fact_list, METH_NOARGS, "factor_list($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kMultiFactGetSet[] = {
    {"unit", &multi_fact_unit, nullptr, nullptr, nullptr},
    {"verification", &multi_fact_verification, nullptr, kVerificationDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- UniPolyFactorModP -----------------------------------------------------------

const UniPolyFactorModP& mod_p(PyObject* self) { return instance_value<UniPolyFactorModPValue>(self).factorization; }

PyObject* mod_p_list(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    return factor_pairs_to_list(mod_p(self).factors, [](const std::vector<std::uint64_t>& coeffs) {
      Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(coeffs.size()))));
      for (std::size_t i = 0; i < coeffs.size(); ++i) {
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromUnsignedLongLong(coeffs[i])));
      }
      return list.release();
    });
  });
}

PyObject* mod_p_modulus(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(mod_p(self).modulus)); });
}

PyMethodDef kModPMethods[] = {
    {"factor_list", &mod_p_list, METH_NOARGS, "factor_list($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kModPGetSet[] = {
    {"modulus", &mod_p_modulus, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kNoSlots[] = {
    {0, nullptr},
};

template <class T>
PyObject* new_result_object(ClassId id, T value, const char* what) {
  try {
    return new_instance(require_class(id), std::move(value));
  } catch (const PythonError&) {
    panic(std::string("failed to create a ") + what + " object");
  }
}

}  // namespace

PyObject* factorization_verification_dict(bool verified) {
  Ref d = Ref::steal(check(PyDict_New()));
  auto set_text = [&](const char* key, const char* text) {
    Ref v = Ref::steal(check(PyUnicode_FromString(text)));
    check_status(PyDict_SetItemString(d.get(), key, v.get()));
  };
  set_text("status", verified ? "exactly_verified" : "unverified");
  set_text("evidence", "factor_product");
  set_text("method", "in_kernel_exact_reconstruction");
  check_status(PyDict_SetItemString(d.get(), "lean_checked", Py_False));
  return d.release();
}

PyObject* new_uni_poly_factorization_object(UniPolyFactorization f, UniPoly factored) {
  return new_result_object(ClassId::UniPolyFactorization, UniPolyFactorizationValue{std::move(f), std::move(factored)},
                           "UniPolyFactorization");
}

PyObject* new_multi_poly_factorization_object(MultiPolyFactorization f, MultiPoly factored) {
  return new_result_object(ClassId::MultiPolyFactorization,
                           MultiPolyFactorizationValue{std::move(f), std::move(factored)}, "MultiPolyFactorization");
}

PyObject* new_uni_poly_factor_mod_p_object(UniPolyFactorModP f) {
  return new_result_object(ClassId::UniPolyFactorModP, UniPolyFactorModPValue{std::move(f)}, "UniPolyFactorModP");
}

const ClassImpl kUniPolyFactorizationImpl = {
    instance_size<UniPolyFactorizationValue>,
    &release_instance<UniPolyFactorizationValue>,
    kNoSlots,
    kUniFactMethods,
    kUniFactGetSet,
    nullptr,
};

const ClassImpl kMultiPolyFactorizationImpl = {
    instance_size<MultiPolyFactorizationValue>,
    &release_instance<MultiPolyFactorizationValue>,
    kNoSlots,
    kMultiFactMethods,
    kMultiFactGetSet,
    nullptr,
};

const ClassImpl kUniPolyFactorModPImpl = {
    instance_size<UniPolyFactorModPValue>,
    &release_instance<UniPolyFactorModPValue>,
    kNoSlots,
    kModPMethods,
    kModPGetSet,
    nullptr,
};

}  // namespace veltrane::py
