// The function-node constructors: one module function per registered
// function, each building exactly one Func node under the registry's name
// for it, and `piecewise`, building one Piecewise node. Nothing is
// evaluated, simplified or looked up: sin(0) stays the node sin(0).
//
// A constructor of several arguments builds in the pool of its first
// argument (`default` for piecewise); every other argument must belong to
// that pool (PoolError otherwise), since an id of another pool would name an
// unrelated node here.

#include <string>
#include <utility>
#include <vector>

#include "base/excerpt.hpp"
#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "functions/functions.hpp"

namespace veltrane::py {

namespace {

constexpr Param kNodeExprParams[] = {Param::required("expr")};
constexpr Param kMParams[] = {Param::required("m")};
constexpr Param kYxParams[] = {Param::required("y"), Param::required("x")};
constexpr Param kAbParams[] = {Param::required("a"), Param::required("b")};
constexpr Param kPhiMParams[] = {Param::required("phi"), Param::required("m")};
constexpr Param kEllipticEParams[] = {Param::required("arg1"), Param::optional("arg2")};
constexpr Param kEllipticPiParams[] = {Param::required("n"), Param::required("phi"), Param::required("m")};
constexpr Param kPiecewiseParams[] = {Param::required("branches"), Param::required("default")};

// Interns Func {name, args} in the pool of `pool_object`.
PyObject* func_node(PyObject* pool_object, const char* name, std::vector<ExprId> args) {
  ExprId id;
  {
    SharedPoolBorrow borrow(pool_object);
    id = borrow.pool().func(name, std::move(args));
  }
  return new_expr_object(pool_object, id);
}

PyObject* unary_func_node(const char* name, const ExprHandle& expr) {
  return func_node(expr.pool.get(), name, {expr.id});
}

PyObject* binary_func_node(const char* name, const ExprHandle& first, ExprId second) {
  return func_node(first.pool.get(), name, {first.id, second});
}

template <std::size_t N>
PyObject* one_argument(const char* function, const char* node_name, const Param (&params)[N], PyObject* args,
                       PyObject* kwargs) {
  auto [arg] = match_arguments(function, params, args, kwargs);
  return unary_func_node(node_name, operand_param(params[0].name, arg));
}

template <std::size_t N>
PyObject* two_arguments(const char* function, const char* node_name, const Param (&params)[N], PyObject* args,
                        PyObject* kwargs) {
  auto [first_arg, second_arg] = match_arguments(function, params, args, kwargs);
  const ExprHandle first = operand_param(params[0].name, first_arg);
  const ExprId second = operand_param_in_pool(params[1].name, first.pool.get(), second_arg);
  return binary_func_node(node_name, first, second);
}

// One (condition, value) pair of a piecewise branch list; errors other than
// a tuple of the wrong length name `branches`.
std::pair<ExprHandle, ExprHandle> branch_pair(PyObject* item) {
  const auto [condition, value] = convert_argument("branches", [&] {
    if (!PyTuple_Check(item)) raise_conversion_error(item, "PyTuple");
    const Py_ssize_t length = PyTuple_Size(item);
    if (length != 2) {
      PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", length);
      throw PythonError{};
    }
    return std::pair<ExprHandle, ExprHandle>{extract_expr_operand(PyTuple_GetItem(item, 0)),
                                             extract_expr_operand(PyTuple_GetItem(item, 1))};
  });
  return {condition, value};
}

}  // namespace

#define VELTRANE_DEFINE_UNARY(py_name, node_name)                                  \
  PyObject* py_##py_name(PyObject* /*module*/, PyObject* args, PyObject* kwargs) { \
    return one_argument(#py_name, node_name, kNodeExprParams, args, kwargs);       \
  }
VELTRANE_UNARY_FUNCTION_NODES(VELTRANE_DEFINE_UNARY)
#undef VELTRANE_DEFINE_UNARY

PyObject* py_elliptic_k(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return one_argument("elliptic_k", "EllipticK", kMParams, args, kwargs);
}

PyObject* py_atan2(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return two_arguments("atan2", "atan2", kYxParams, args, kwargs);
}

PyObject* py_min(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return two_arguments("min", "min", kAbParams, args, kwargs);
}

PyObject* py_max(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return two_arguments("max", "max", kAbParams, args, kwargs);
}

PyObject* py_elliptic_f(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return two_arguments("elliptic_f", "EllipticF", kPhiMParams, args, kwargs);
}

// One argument: the complete integral E(m); two: the incomplete E(phi, m).
// An explicit None second argument is the same as leaving it out.
PyObject* py_elliptic_e(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [arg1, arg2] = match_arguments("elliptic_e", kEllipticEParams, args, kwargs);
  const ExprHandle first = operand_param("arg1", arg1);
  if (arg2 == nullptr || arg2 == Py_None) return unary_func_node("EllipticE", first);
  return binary_func_node("EllipticE", first, operand_param_in_pool("arg2", first.pool.get(), arg2));
}

PyObject* py_elliptic_pi(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [n_arg, phi_arg, m_arg] = match_arguments("elliptic_pi", kEllipticPiParams, args, kwargs);
  const ExprHandle n = operand_param("n", n_arg);
  const ExprId phi = operand_param_in_pool("phi", n.pool.get(), phi_arg);
  const ExprId m = operand_param_in_pool("m", n.pool.get(), m_arg);
  return func_node(n.pool.get(), "EllipticPi", {n.id, phi, m});
}

namespace {

// A branch condition must be a predicate (a relation, a connective, true or
// false, or a quantified formula): anything else, such as the value of a
// branch given in the condition's place, is the TypeError naming `branches`.
void require_condition(PyObject* pool_object, std::size_t branch, ExprId condition) {
  std::string text;
  {
    SharedPoolBorrow borrow(pool_object);
    const NodeKind kind = borrow.pool().kind(condition);
    if (kind == NodeKind::Predicate || kind == NodeKind::Forall || kind == NodeKind::Exists) return;
    text = excerpt(render_expr_guarded(borrow.pool(), condition));
  }
  PyErr_Format(PyExc_TypeError,
               "argument 'branches': the condition of branch %zu is %s, which is not a predicate; each branch is "
               "a (condition, value) tuple whose condition is built with pool.lt, pool.le, pool.gt, pool.ge, "
               "pool.pred_eq, pool.pred_ne, And, Or or Not",
               branch, text.c_str());
  throw PythonError{};
}

}  // namespace

// Branches are (condition, value) tuples in list order, each condition a
// predicate; no branches at all is accepted.
PyObject* py_piecewise(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [branches_arg, default_arg] = match_arguments("piecewise", kPiecewiseParams, args, kwargs);
  std::vector<Ref> items = convert_argument("branches", [&] { return sequence_items(branches_arg); });
  std::vector<std::pair<ExprHandle, ExprHandle>> handles;
  handles.reserve(items.size());
  for (const Ref& item : items) handles.push_back(branch_pair(item.get()));
  const ExprHandle otherwise = operand_param("default", default_arg);
  PyObject* pool_object = otherwise.pool.get();

  std::vector<std::pair<ExprId, ExprId>> branches;
  branches.reserve(handles.size());
  for (const auto& [condition, value] : handles) {
    require_same_pool(pool_object, condition.pool.get());
    require_same_pool(pool_object, value.pool.get());
    require_condition(pool_object, branches.size(), condition.id);
    branches.emplace_back(condition.id, value.id);
  }
  ExprId id;
  {
    SharedPoolBorrow borrow(pool_object);
    id = borrow.pool().piecewise(std::move(branches), otherwise.id);
  }
  return new_expr_object(pool_object, id);
}

}  // namespace veltrane::py
