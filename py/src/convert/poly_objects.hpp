#pragma once
// The Python polynomial objects: the values they hold and the constructors
// other bindings use to hand polynomials and factorisations back.
//
//   UniPoly                 an engine UniPoly (its variable by id only; no pool)
//   MultiPoly, MultiPolyFp  the engine polynomial and, optionally, the
//                           ExprPool object of its variables (for names)
//   RationalFunction        the engine fraction and, optionally, its pool
//   the factorisations      the engine result and, for the two over ℤ, a
//                           copy of the factored polynomial for the check
//
// Every object is immutable once made. A failure to create one panics.

#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "binding/ref.hpp"
#include "convert/expr_object.hpp"
#include "poly/factor_mod_p.hpp"
#include "poly/factor_z.hpp"
#include "poly/modular.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"

namespace veltrane::py {

struct UniPolyValue {
  UniPoly poly;
};

// A MultiPoly object's polynomial: the engine's term map, FLINT's form of
// it in the context shared by the objects of as many variables, or both.
// The ring operators compute on the FLINT forms (an operand's is made once)
// and give results in that form alone; the term map is made from it when
// something first reads the polynomial. Both are filled while the
// interpreter lock is held, before any call lets it go.
class MultiPolyValue {
 public:
  MultiPolyValue(MultiPoly p, Ref pool_object);
  MultiPolyValue(std::vector<ExprId> vars, FlintMPoly f, Ref pool_object);

  const std::vector<ExprId>& vars() const { return vars_; }
  const MultiPoly& poly() const;
  const FlintMPoly& flint() const;

  Ref pool;  // null when the polynomial carries no pool

 private:
  std::vector<ExprId> vars_;
  mutable std::optional<MultiPoly> poly_;
  mutable std::optional<FlintMPoly> flint_;
};

struct MultiPolyFpValue {
  MultiPolyFp poly;
  Ref pool;  // null when absent; no member reads it
};

struct RationalFunctionValue {
  RationalFunction rf;
  Ref pool;  // null when absent
};

struct UniPolyFactorizationValue {
  UniPolyFactorization factorization;
  UniPoly factored;
};

struct MultiPolyFactorizationValue {
  MultiPolyFactorization factorization;
  MultiPoly factored;
};

struct UniPolyFactorModPValue {
  UniPolyFactorModP factorization;
};

PyObject* new_uni_poly_object(UniPoly p);
// pool_object may be null.
PyObject* new_multi_poly_object(MultiPoly p, PyObject* pool_object);
PyObject* new_multi_poly_object(MultiPolyValue v);
PyObject* new_multi_poly_fp_object(MultiPolyFp p, PyObject* pool_object);
PyObject* new_rational_function_object(RationalFunction rf, PyObject* pool_object);
PyObject* new_uni_poly_factorization_object(UniPolyFactorization f, UniPoly factored);
PyObject* new_multi_poly_factorization_object(MultiPolyFactorization f, MultiPoly factored);
PyObject* new_uni_poly_factor_mod_p_object(UniPolyFactorModP f);

// The value held by a MultiPoly (MultiPolyFp) argument; any other object
// raises the conversion TypeError naming the class (throws PythonError).
const MultiPolyValue& multi_poly_from_py(PyObject* obj);
const MultiPolyFpValue& multi_poly_fp_from_py(PyObject* obj);

// The pool a result of two operands carries: the left one's, else the
// right one's, else none (null).
inline PyObject* pool_of_either(const Ref& left, const Ref& right) { return left ? left.get() : right.get(); }

// The generic text of a value with fmt(sink) (variables x0, x1, ...).
template <class T>
std::string generic_text(const T& value) {
  std::string text;
  value.fmt(text);
  return text;
}

// The str of an object that may carry a pool: named(pool) under a shared
// borrow of the pool when there is one, the generic text otherwise.
template <class T, class Named>
std::string text_with_names(const Ref& pool_object, const T& value, Named&& named) {
  if (!pool_object) return generic_text(value);
  SharedPoolBorrow borrow(pool_object.get());
  return named(value, borrow.pool());
}

// "<class_name>(<generic text>)", the repr of the polynomial classes.
template <class T>
std::string repr_text(const char* class_name, const T& value) {
  return std::string(class_name) + "(" + generic_text(value) + ")";
}

// The verification dictionary of a factorisation over ℤ (a new dict each
// time): status, evidence, method, lean_checked, in that order.
PyObject* factorization_verification_dict(bool verified);

}  // namespace veltrane::py
