// Expr: the Python handle of one expression, {its ExprPool object, its id}.
//
// Python's arithmetic operators build nodes in the pool of the Expr that
// performs the operation: a + b is Add [a, b], a - b is Add [a, Mul [-1, b]],
// (when a is a sum of many terms the new sum stays pending until its id is
// needed: see extend_pending_sum),
// a / b is Mul [a, Pow [b, -1]], a ** b is Pow [a, b], -e is Mul [-1, e]
// (the builders flatten and order, and fold no numbers). The other operand
// may be an Expr of the same pool, a Python int (an exact Integer) or
// anything float() accepts (a 53-bit Float); an Expr of another pool raises
// PoolError, anything else gives NotImplemented.
//
// Two Exprs are equal when they belong to the same pool object and have the
// same id; since the pool hash-conses its nodes, that is "the same node".
// The hash is SipHash-1-3 with zero keys of the id's four little-endian
// bytes, which agrees with that equality.

#include <mpfr.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "kernel/latex.hpp"
#include "kernel/numbers.hpp"
#include "kernel/unicode.hpp"

namespace veltrane::py {

namespace {

enum class BinaryOp { Add, Subtract, Multiply, Divide };

ExprId build_binary(ExprPool& pool, BinaryOp op, ExprId a, ExprId b) {
  switch (op) {
    case BinaryOp::Add: return pool.add({a, b});
    case BinaryOp::Subtract: {
      const ExprId minus_one = pool.integer(-1);
      const ExprId negated = pool.mul({minus_one, b});
      return pool.add({a, negated});
    }
    case BinaryOp::Multiply: return pool.mul({a, b});
    case BinaryOp::Divide: {
      if (is_zero_literal(pool, b)) {
        PyErr_SetString(PyExc_ZeroDivisionError, "division by zero");
        throw PythonError{};
      }
      const ExprId minus_one = pool.integer(-1);
      const ExprId reciprocal = pool.pow(b, minus_one);
      return pool.mul({a, reciprocal});
    }
  }
  panic("build_binary: unknown operator");
}

// The forward form when the left operand is an Expr that takes the right one,
// else the reflected form when the right operand is an Expr that takes the
// left one; NotImplemented otherwise. Operands keep Python's order.
PyObject* binary(PyObject* left, PyObject* right, BinaryOp op) {
  if (is_expr_object(left)) {
    PyObject* pool_object = expr_pool_object(left);
    if (std::optional<ExprId> b = expr_operand_from_py(pool_object, right)) {
      if (op == BinaryOp::Add || op == BinaryOp::Subtract) {
        ExprId term = *b;
        if (op == BinaryOp::Subtract) {
          SharedPoolBorrow borrow(pool_object);
          const ExprId minus_one = borrow.pool().integer(-1);
          term = borrow.pool().mul({minus_one, *b});
        }
        if (PyObject* extended = extend_pending_sum(left, term)) return extended;
        SharedPoolBorrow borrow(pool_object);
        return new_expr_object(pool_object, borrow.pool().add({expr_id(left), term}));
      }
      SharedPoolBorrow borrow(pool_object);
      return new_expr_object(pool_object, build_binary(borrow.pool(), op, expr_id(left), *b));
    }
  }
  if (is_expr_object(right)) {
    PyObject* pool_object = expr_pool_object(right);
    if (std::optional<ExprId> a = expr_operand_from_py(pool_object, left)) {
      SharedPoolBorrow borrow(pool_object);
      return new_expr_object(pool_object, build_binary(borrow.pool(), op, *a, expr_id(right)));
    }
  }
  Py_RETURN_NOTIMPLEMENTED;
}

template <BinaryOp Op>
PyObject* expr_binary(PyObject* left, PyObject* right) noexcept {
  return call_guarded([&] { return binary(left, right, Op); });
}

PyObject* expr_negative(PyObject* self) noexcept {
  return call_guarded([&] {
    PyObject* pool_object = expr_pool_object(self);
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    const ExprId minus_one = pool.integer(-1);
    return new_expr_object(pool_object, pool.mul({minus_one, expr_id(self)}));
  });
}

// a ** b and pow(a, b, m); the modulus is accepted and ignored. Only the
// forward form exists, so 2 ** x is a TypeError. The exponent takes the
// operand conversion of the other operators: an int of any size is an exact
// Integer (x**(2**63 + 1) is not x**(2**63)), a float a 53-bit Float.
PyObject* expr_power(PyObject* base, PyObject* exponent, PyObject* /*modulus*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (!is_expr_object(base)) Py_RETURN_NOTIMPLEMENTED;
    PyObject* pool_object = expr_pool_object(base);
    std::optional<ExprId> e = expr_operand_from_py(pool_object, exponent);
    if (!e) Py_RETURN_NOTIMPLEMENTED;
    SharedPoolBorrow borrow(pool_object);
    return new_expr_object(pool_object, borrow.pool().pow(expr_id(base), *e));
  });
}

PyObject* expr_richcompare(PyObject* self, PyObject* other, int op) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (op == Py_EQ) {
      if (!is_expr_object(other)) Py_RETURN_NOTIMPLEMENTED;
      const bool equal = expr_pool_object(self) == expr_pool_object(other) && expr_id(self) == expr_id(other);
      return PyBool_FromLong(equal ? 1 : 0);
    }
    if (op == Py_NE) {
      Ref eq = Ref::steal(check(PyObject_RichCompare(self, other, Py_EQ)));
      return PyBool_FromLong(check_status(PyObject_IsTrue(eq.get())) ? 0 : 1);
    }
    Py_RETURN_NOTIMPLEMENTED;
  });
}

Py_hash_t expr_hash(PyObject* self) noexcept {
  // Interning a pending sum can fail; the guard turns that into an error.
  ExprId id = 0;
  PyObject* done = call_guarded([&] {
    id = expr_id(self);
    Py_RETURN_NONE;
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  SipHasher13 h(HashKeys{0, 0});
  h.write_u32(id);
  auto v = static_cast<Py_hash_t>(h.finish());
  return v == -1 ? -2 : v;
}

PyObject* expr_repr(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(expr_plain_text(expr_pool_object(self), expr_id(self))); });
}

// --- methods -----------------------------------------------------------------------

// The LaTeX and Unicode texts, behind the same guards as str().
template <TextKind Kind>
PyObject* expr_display(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    std::string text;
    {
      SharedPoolBorrow borrow(expr_pool_object(self));
      text = expr_text(borrow.pool(), expr_id(self), Kind);
    }
    return unicode_from_text(text);
  });
}

constexpr Param kPowExprParams[] = {Param::required("exp")};
PyObject* expr_pow_expr(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [exp_arg] = match_arguments("Expr.pow_expr", kPowExprParams, args, kwargs);
    PyObject* pool_object = expr_pool_object(self);
    const ExprId e = convert_argument("exp", [&] { return expr_operand_in_pool(pool_object, exp_arg); });
    SharedPoolBorrow borrow(pool_object);
    return new_expr_object(pool_object, borrow.pool().pow(expr_id(self), e));
  });
}

PyObject* expr_node_tag(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    NodeKind kind;
    {
      SharedPoolBorrow borrow(expr_pool_object(self));
      kind = borrow.pool().kind(expr_id(self));
    }
    const char* tag = kind == NodeKind::Symbol ? "symbol" : kind == NodeKind::Integer ? "integer" : "other";
    return check(PyUnicode_FromString(tag));
  });
}

// The float text of node(): MPFR's radix-10 output with enough significant
// digits to read back the same value at the node's precision,
// "<d>.<digits>e<exponent>"; "0", "-0", "inf", "-inf" and "NaN" for the
// special values.
std::string node_float_text(const BigFloat& f) {
  mpfr_srcptr v = f.inner();
  if (mpfr_nan_p(v)) return "NaN";
  if (mpfr_inf_p(v)) return mpfr_signbit(v) ? "-inf" : "inf";
  if (mpfr_zero_p(v)) return mpfr_signbit(v) ? "-0" : "0";
  mpfr_exp_t e = 0;
  std::unique_ptr<char, void (*)(char*)> raw(mpfr_get_str(nullptr, &e, 10, 0, v, MPFR_RNDN), mpfr_free_str);
  if (!raw) panic("node_float_text: mpfr_get_str failed");
  std::string digits(raw.get());
  std::string out;
  if (digits[0] == '-') {
    out += '-';
    digits.erase(0, 1);
  }
  out += digits[0];
  out += '.';
  out.append(digits, 1, std::string::npos);
  out += 'e';
  out += std::to_string(static_cast<long long>(e) - 1);
  return out;
}

PyObject* text(const std::string& s) { return unicode_from_text(s); }

// Builds a list from new references (each taken over).
PyObject* list_of(std::initializer_list<PyObject*> items) {
  std::vector<Ref> owned;
  for (PyObject* item : items) owned.push_back(Ref::steal(item));
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(owned.size()))));
  for (std::size_t i = 0; i < owned.size(); ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(owned[i].release()));
  }
  return list.release();
}

PyObject* list_of_refs(std::vector<Ref> items) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  }
  return list.release();
}

const char* predicate_word(PredicateKind k) {
  static constexpr const char* kWords[] = {"lt", "le", "gt", "ge", "eq", "ne", "and", "or", "not", "true", "false"};
  return kWords[static_cast<std::size_t>(k)];
}

PyObject* expr_node(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    PyObject* pool = expr_pool_object(self);
    // A copy, so that no borrow is held while the Python objects are made.
    ExprNode n = [&] {
      SharedPoolBorrow borrow(pool);
      return borrow.pool().get(expr_id(self));
    }();
    auto e = [&](ExprId id) { return new_expr_object(pool, id); };
    auto exprs = [&](const auto& ids) { return ids_to_expr_list(pool, ids); };
    return std::visit(overloaded{
                          [&](const node::Symbol& s) {
                            return list_of({text("symbol"), text(s.name)});
                          },
                          [&](const node::Integer& i) {
                            return list_of({text("integer"), text(bigint_text(i.value))});
                          },
                          [&](const node::Rational& q) {
                            return list_of({text("rational"), text(bigint_text(q.value.get_num())),
                                            text(bigint_text(q.value.get_den()))});
                          },
                          [&](const node::Float& f) {
                            return list_of({text("float"), text(node_float_text(f.value))});
                          },
                          [&](const node::Add& a) {
                            return list_of({text("add"), exprs(a.args)});
                          },
                          [&](const node::Mul& m) {
                            return list_of({text("mul"), exprs(m.args)});
                          },
                          [&](const node::Pow& p) {
                            return list_of({text("pow"), e(p.base), e(p.exp)});
                          },
                          [&](const node::Func& f) {
                            return list_of({text("func"), text(f.name), exprs(f.args)});
                          },
                          [&](const node::Piecewise& p) {
                            return list_of({text("piecewise"), list_of_refs(branch_pairs_to_pytuples(pool, p.branches)),
                                            e(p.otherwise)});
                          },
                          [&](const node::Predicate& p) {
                            return list_of({text("predicate"), text(predicate_word(p.kind)), exprs(p.args)});
                          },
                          [&](const node::Forall& q) {
                            return list_of({text("forall"), e(q.var), e(q.body)});
                          },
                          [&](const node::Exists& q) {
                            return list_of({text("exists"), e(q.var), e(q.body)});
                          },
                          [&](const node::BigO& b) {
                            return list_of({text("big_o"), e(b.arg)});
                          },
                          [&](const node::RootSum& r) {
                            return list_of({text("root_sum"), e(r.poly), e(r.var), e(r.body)});
                          },
                      },
                      n);
  });
}

// --- the type -----------------------------------------------------------------------

PyMethodDef kExprMethods[] = {
    {"display_latex", &expr_display<TextKind::Latex>, METH_NOARGS,
     "display_latex($self)\n--\n\n"
     "The LaTeX math-mode source of the expression, as a str."},
    {"display_unicode", &expr_display<TextKind::Unicode>, METH_NOARGS,
     "display_unicode($self)\n--\n\n"
     "The expression written with Unicode symbols (superscripts, radicals, Greek letters), as a str."},
    {"pow_expr", as_cfunction(&expr_pow_expr), METH_VARARGS | METH_KEYWORDS,
     "pow_expr($self, exp)\n--\n\n"
     "The power of this expression to exp, as an Expr."},
    {"node_tag", &expr_node_tag, METH_NOARGS,
     "node_tag($self)\n--\n\n"
     "\"symbol\" for a symbol, \"integer\" for an integer, \"other\" for any other node, as a str."},
    {"node", &expr_node, METH_NOARGS,
     "node($self)\n--\n\n"
     "The top node as a list: its kind tag, then its parts (names, numbers and child Exprs)."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kExprSlots[] = {
    {Py_tp_hash, reinterpret_cast<void*>(&expr_hash)},
    {Py_tp_repr, reinterpret_cast<void*>(&expr_repr)},
    {Py_tp_str, reinterpret_cast<void*>(&expr_repr)},
    {Py_nb_negative, reinterpret_cast<void*>(&expr_negative)},
    {Py_nb_add, reinterpret_cast<void*>(&expr_binary<BinaryOp::Add>)},
    {Py_nb_subtract, reinterpret_cast<void*>(&expr_binary<BinaryOp::Subtract>)},
    {Py_nb_multiply, reinterpret_cast<void*>(&expr_binary<BinaryOp::Multiply>)},
    {Py_nb_true_divide, reinterpret_cast<void*>(&expr_binary<BinaryOp::Divide>)},
    {Py_nb_power, reinterpret_cast<void*>(&expr_power)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&expr_richcompare)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kExprImpl = {
    instance_size<ExprValue>, &release_expr_value, kExprSlots, kExprMethods, nullptr, nullptr, false, &expr_dealloc,
};

}  // namespace veltrane::py
