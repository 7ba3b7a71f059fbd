// MultiPoly: a sparse integer polynomial over an ordered variable list,
// with the pool of its variables when it was made from an expression (for
// the names of its str). gcd, content, primitive part and factorisation go
// through FLINT. Immutable; compares and hashes by identity.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "binding/interruptible.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/poly_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Lets Python build integer polynomials from expressions and add, subtract, multiply, factor and
// print them. A value can be held as a term map, as a FLINT polynomial, or as both: a constructor
// fills one form, and poly() or flint() derives the missing one on first request and keeps it. The
// operators read and produce the FLINT form, while gcd, factoring, content, degree and text go
// through the term map. The Python entry points are noexcept, so an error thrown in a body has to
// be dealt with by call_guarded before it can leave the function.
constexpr int kMultiPolyKeywords = METH_VARARGS | METH_KEYWORDS;

// The type test is the caller's job: gcd, the operators and multi_poly_from_py run is_multi_poly
// on a foreign object before they read its value here.
const MultiPolyValue& multi_poly_value_of(PyObject* self) { return instance_value<MultiPolyValue>(self); }
bool is_multi_poly(PyObject* obj) { return is_instance_of(obj, ClassId::MultiPoly); }

// The message goes into Python's error indicator before the throw, because PythonError itself
// carries none.
[[noreturn]] void raise_value_error(const char* message) {
  PyErr_SetString(PyExc_ValueError, message);
  throw PythonError{};
}

// The FLINT context of the MultiPoly objects over n variables (n ≥ 1),
// made on first use and kept; read and made under the interpreter lock.
const FlintMPolyCtx& shared_multi_poly_ctx(std::size_t n) {
  // Slot n - 1 serves n variables: a first request for n = 3 grows the vector to three slots and
  // fills slot 2, leaving the other two as they were. A count of 0 would index before the first
  // slot, which is why callers pass at least 1.
  static std::vector<std::optional<FlintMPolyCtx>> contexts;
  if (contexts.size() < n) contexts.resize(n);
  std::optional<FlintMPolyCtx>& c = contexts[n - 1];
  if (!c) c.emplace(flint_mpoly_ctx_new(n));
  return *c;
}

PyObject* multi_from_symbolic(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("expr"), Param::optional("vars")};
    auto [expr_arg, vars_arg] = match_arguments("MultiPoly.from_symbolic", kParams, args, kwargs);
    const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
    PyObject* pool_object = expr.pool.get();
    std::optional<std::vector<ExprId>> vars;
    // A missing vars and an explicit None mean the same: the variables are then taken from the
    // expression under the borrow below.
    if (vars_arg != nullptr && vars_arg != Py_None) {
      // The ids mean something only in the expression's pool, as distinct
      // symbols.
      vars = symbol_list_argument(pool_object, "vars", vars_arg);
    }
    // A power stays in FLINT's form, as the operators' results do.
    std::optional<Result<FlintMPoly, ConversionError>> power;
    // One of these two is filled by the conversion: power for the FLINT form, made for the term
    // map.
    std::optional<Result<MultiPoly, ConversionError>> made;
    {
      // The borrow is confined to this block, so it has ended before an error or a result object
      // is created.
      SharedPoolBorrow borrow(pool_object);
      if (!vars) {
        // The free symbols in ascending id order.
        std::set<ExprId> symbols;
        collect_symbols(borrow.pool(), expr.id, symbols);
        vars.emplace(symbols.begin(), symbols.end());
      }
      // A constant such as 5 has no free symbols, so the size 0 is raised to 1 to get a valid
      // context; vars itself stays empty.
      const FlintMPolyCtx& ctx = shared_multi_poly_ctx(std::max<std::size_t>(vars->size(), 1));
      const ExprPool& pool = borrow.pool();
      run_with_signal_polling([&] {
        // An empty optional means the shortcut does not apply and the general conversion runs. A
        // filled one is final, even when it holds an error.
        power = MultiPoly::root_power_from_expr(expr.id, *vars, pool, ctx);
        if (!power) made.emplace(MultiPoly::from_symbolic(expr.id, *vars, pool));
      });
    }
    // Two layers are unwrapped here: the optional tells which conversion ran, the Result inside it
    // whether that conversion succeeded.
    if (power) {
      if (!*power) throw_exception(conversion_failure_to_pyerr(power->error()));
      return new_multi_poly_object(MultiPolyValue(std::move(*vars), std::move(**power), Ref::borrow(pool_object)));
    }
    // With power empty, the polled function has filled made, so it can be dereferenced without a
    // test.
    if (!*made) throw_exception(conversion_failure_to_pyerr(made->error()));
    return new_multi_poly_object(std::move(**made), pool_object);
  });
}

PyObject* multi_gcd(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("other")};
    auto [other] = match_arguments("MultiPoly.gcd", kParams, args, kwargs);
    convert_argument("other", [&] {
      if (!is_multi_poly(other)) raise_conversion_error(other, "MultiPoly");
    });
    const MultiPolyValue& a = multi_poly_value_of(self);
    const MultiPolyValue& b = multi_poly_value_of(other);
    // No value comes back for operands that have no gcd here, and that becomes a ValueError rather
    // than None.
    std::optional<MultiPoly> g = a.poly().gcd(b.poly());
    if (!g) raise_value_error("gcd: incompatible variable lists or zero polynomial");
    return new_multi_poly_object(std::move(*g), pool_of_either(a.pool, b.pool));
  });
}

PyObject* multi_factor_z(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MultiPoly& p = multi_poly_value_of(self).poly();
    // The term map is fetched before the polled run starts, so a first conversion from FLINT
    // happens outside the lambda.
    Result<MultiPolyFactorization, FactorError> f = run_with_signal_polling([&] { return p.factor_z(); });
    if (!f) throw_exception(factor_error_to_pyerr(f.error()));
    return new_multi_poly_factorization_object(std::move(*f), p);
  });
}

PyObject* multi_integer_content(PyObject* self, PyObject* /*unused*/) noexcept {
  // Python receives the content as a str, not as an int.
  return call_guarded([&] { return unicode_from_text(multi_poly_value_of(self).poly().integer_content().get_str()); });
}

PyObject* multi_primitive_part(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MultiPolyValue& v = multi_poly_value_of(self);
    // Handing the pool on lets the str of the new polynomial use the same symbol names.
    return new_multi_poly_object(v.poly().primitive_part(), v.pool.get());
  });
}

PyObject* multi_is_zero(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(multi_poly_value_of(self).poly().is_zero() ? 1 : 0)); });
}

PyObject* multi_total_degree(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded(
      [&] { return check(PyLong_FromUnsignedLongLong(multi_poly_value_of(self).poly().total_degree())); });
}

// With the pool's symbol names when the polynomial carries a pool.
PyObject* multi_str(PyObject* self) noexcept {
  return call_guarded([&] {
    const MultiPolyValue& v = multi_poly_value_of(self);
    return unicode_from_text(text_with_names(v.pool, v.poly(), &multipoly_text));
  });
}

PyObject* multi_repr(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(repr_text("MultiPoly", multi_poly_value_of(self).poly())); });
}

enum class MultiOp { Add, Sub, Mul };

// One body serves three slots, with the operation picked at compile time. The result is stored in
// FLINT form, so a chain like a * b * c builds no term maps in between.
template <MultiOp Op>
PyObject* multi_ring_op(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    // Python may call a number slot with the foreign object on either side, so both operands are
    // tested. NotImplemented lets Python try the other type before it raises TypeError.
    if (!is_multi_poly(a) || !is_multi_poly(b)) Py_RETURN_NOTIMPLEMENTED;
    const MultiPolyValue& l = multi_poly_value_of(a);
    const MultiPolyValue& r = multi_poly_value_of(b);
    // Exponents belong to variables by position, so the order counts too: lists [x, y] and [y, x]
    // are refused although they hold the same symbols.
    if (l.vars() != r.vars()) raise_value_error("MultiPoly arithmetic requires matching variable lists");
    PyObject* pool_object = pool_of_either(l.pool, r.pool);
    const FlintMPoly& lhs = l.flint();
    const FlintMPoly& rhs = r.flint();
    const fmpz_mpoly_ctx_struct* ctx = lhs.ctx().get();
    FlintMPoly out(lhs.ctx());
    // A sum or difference has no exponent larger than its operands have, so these two call FLINT
    // without a range check.
    if constexpr (Op == MultiOp::Add) fmpz_mpoly_add(out.get(), lhs.get(), rhs.get(), ctx);
    if constexpr (Op == MultiOp::Sub) fmpz_mpoly_sub(out.get(), lhs.get(), rhs.get(), ctx);
    if constexpr (Op == MultiOp::Mul) {
      // Exponents add up in a product: x^(2^31) times itself would give 2^32, one past the limit
      // that poly() can convert, so the checked product reports an error instead.
      Result<FlintMPoly, ConversionError> product = flint_mpoly_mul_checked(lhs, rhs);
      if (!product) throw_exception(conversion_failure_to_pyerr(product.error()));
      out = std::move(*product);
    }
    return new_multi_poly_object(MultiPolyValue(l.vars(), std::move(out), Ref::borrow(pool_object)));
  });
}

// Functions that take keywords have three parameters and need as_cfunction to fit the table's
// two-parameter type. METH_STATIC makes Python pass null as self.
PyMethodDef kMultiPolyMethods[] = {
    {"from_symbolic", as_cfunction(&multi_from_symbolic), kMultiPolyKeywords | METH_STATIC,
     "from_symbolic(expr, vars=None)\n--\n\n"},
    {"gcd", as_cfunction(&multi_gcd), kMultiPolyKeywords, "gcd($self, other)\n--\n\n"},
    {"factor_z", &multi_factor_z, METH_NOARGS, "factor_z($self)\n--\n\n"},
    {"integer_content", &multi_integer_content, METH_NOARGS, "integer_content($self)\n--\n\n"},
    {"primitive_part", &multi_primitive_part, METH_NOARGS, "primitive_part($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only.
PyGetSetDef kMultiPolyGetSet[] = {
    {"is_zero", &multi_is_zero, nullptr, nullptr, nullptr},
    {"total_degree", &multi_total_degree, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kMultiPolySlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(&multi_str)},
    {Py_tp_repr, reinterpret_cast<void*>(&multi_repr)},
    {Py_nb_add, reinterpret_cast<void*>(&multi_ring_op<MultiOp::Add>)},
    {Py_nb_subtract, reinterpret_cast<void*>(&multi_ring_op<MultiOp::Sub>)},
    {Py_nb_multiply, reinterpret_cast<void*>(&multi_ring_op<MultiOp::Mul>)},
    {0, nullptr},
};

}  // namespace

// The reference points into obj and is good while the caller keeps that object alive.
const MultiPolyValue& multi_poly_from_py(PyObject* obj) {
  if (!is_multi_poly(obj)) raise_conversion_error(obj, "MultiPoly");
  return multi_poly_value_of(obj);
}

// p.vars has to be copied before p is moved from. Members are initialised in the order the class
// declares them, not in the order written here, so vars_ must stay declared ahead of poly_.
MultiPolyValue::MultiPolyValue(MultiPoly p, Ref pool_object)
    : pool(std::move(pool_object)), vars_(p.vars), poly_(std::move(p)) {}

// Starts with the FLINT form alone; exponents must fit 32 bits, or the first call of poly()
// panics.
MultiPolyValue::MultiPolyValue(std::vector<ExprId> vars, FlintMPoly f, Ref pool_object)
    : pool(std::move(pool_object)), vars_(std::move(vars)), flint_(std::move(f)) {}

// Needs flint_ when poly_ is empty, which the two constructors guarantee. The result is cached, so
// later calls return the same object.
const MultiPoly& MultiPolyValue::poly() const {
  if (!poly_) {
    // The operators refuse exponents past 2^32 - 1, so every term converts.
    std::optional<MultiTerms> terms = multipoly_from_flint(*flint_);
    if (!terms) panic("MultiPoly: an exponent past the 32-bit range");
    poly_.emplace(MultiPoly{vars_, std::move(*terms)});
  }
  return *poly_;
}

// The mirror of poly(): builds the FLINT form from the terms over the shared context for this
// number of variables, with 1 standing in for none.
const FlintMPoly& MultiPolyValue::flint() const {
  if (!flint_)
    flint_.emplace(multipoly_to_flint(*poly_, shared_multi_poly_ctx(std::max<std::size_t>(vars_.size(), 1))));
  return *flint_;
}

// A Python error while the object is created ends in a panic and is not passed to the caller.
PyObject* new_multi_poly_object(MultiPolyValue v) {
  try {
    return new_instance(require_class(ClassId::MultiPoly), std::move(v));
  } catch (const PythonError&) {
    panic("failed to create a MultiPoly object");
  }
}

PyObject* new_multi_poly_object(MultiPoly p, PyObject* pool_object) {
  return new_multi_poly_object(MultiPolyValue(std::move(p), Ref::borrow(pool_object)));
}

// The entries are matched by position, so their order has to follow the fields of ClassImpl.
const ClassImpl kMultiPolyImpl = {
    instance_size<MultiPolyValue>,
    &release_instance<MultiPolyValue>,
    kMultiPolySlots,
    kMultiPolyMethods,
    kMultiPolyGetSet,
    nullptr,
};

}  // namespace veltrane::py
