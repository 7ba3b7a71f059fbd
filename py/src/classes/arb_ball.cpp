// ArbBall: a real number known to lie within a radius of a multiple-
// precision midpoint. Every operation works on copies of the engine balls
// and returns a new object; the float views round outward (lo down, hi up,
// rad up and widened by the rounding of mid) so that they still enclose the
// ball. The four binary operators
// take two balls only: any other operand gives NotImplemented.
//
// A midpoint, radius or tested value given as an int or a Fraction (any
// number Python holds exactly, convert/exact_numbers.hpp) is taken exactly:
// the ball of the rational itself, its radius rounded up, so that a ball
// made from 1/10 contains 1/10 and not only the double nearest to it.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/arb_ball_object.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/numbers.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

PyObject* new_arb_ball_object(ArbBall ball) {
  return new_instance(require_class(ClassId::ArbBall), ArbBallValue{std::move(ball)});
}

bool is_arb_ball_object(PyObject* obj) { return is_instance_of(obj, ClassId::ArbBall); }

const ArbBall& arb_ball_of(PyObject* obj) { return instance_value<ArbBallValue>(obj).ball; }

namespace {

// The midpoint in fixed notation with six decimals; "inf", "-inf", "NaN".
std::string fixed6(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The longest fixed form of a double is 309 integer digits, a sign, the
  // point and six decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

// Two decimals and an exponent written as a plain integer: 1.00e-3, 2.50e1,
// 0.00e0; "inf", "-inf", "NaN".
std::string exp2digits(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2e", v);
  std::string text(buf);
  const std::size_t e = text.find('e');
  const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  return text.substr(0, e + 1) + std::to_string(exponent);
}

const ArbBall& ball(PyObject* self) { return arb_ball_of(self); }

// The ball of a midpoint and a radius one of which is not a double: the
// ball of the midpoint (a rational exactly, an approximate double with the
// unit in its last place either way), widened by |rad| rounded up.
ArbBall ball_of_reals(const PyReal& mid, const PyReal& rad, std::uint32_t prec) {
  ArbBall out = ArbBall::new_(0.0, 0.0, prec);
  switch (mid.kind) {
    case PyReal::Kind::Double: out = ArbBall::new_(mid.value, 0.0, prec); break;
    case PyReal::Kind::Rational: out = ArbBall::from_rational(mid.rational, prec); break;
    case PyReal::Kind::Approximate: {
      BigFloat lo = BigFloat::from_f64(64, real_down(mid));
      BigFloat hi = BigFloat::from_f64(64, real_up(mid));
      out = ArbBall::from_endpoints(lo.inner(), hi.inner(), prec);
      break;
    }
  }
  const double magnitude = std::fmax(std::fabs(real_down(rad)), std::fabs(real_up(rad)));
  if (magnitude != 0.0) {  // NaN too: the ball then has no finite radius
    const BigFloat r = BigFloat::from_f64(64, magnitude);
    ArbBall::add_symmetric_assign(out, r.inner(), prec);
  }
  return out;
}

PyObject* wrap(ArbBall b) { return new_arb_ball_object(std::move(b)); }

PyObject* ball_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("mid"), Param::optional("rad"), Param::optional("prec")};
    auto [mid_arg, rad_arg, prec_arg] = match_arguments("ArbBall", kParams, args, kwargs);
    const PyReal mid = convert_argument("mid", [&] { return real_from_py(mid_arg); });
    const PyReal rad = rad_arg == nullptr ? PyReal{} : convert_argument("rad", [&] { return real_from_py(rad_arg); });
    std::uint32_t prec = 128;
    if (prec_arg != nullptr) {
      prec = convert_argument("prec", [&] { return u32_from_py(prec_arg); });
    }
    check_precision_bits(prec);
    if (mid.kind == PyReal::Kind::Double && rad.kind == PyReal::Kind::Double) {
      return wrap(ArbBall::new_(mid.value, rad.value, prec));
    }
    return wrap(ball_of_reals(mid, rad, prec));
  });
}

PyObject* get_mid(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(ball(self).mid_f64())); });
}
PyObject* get_rad(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(ball(self).rad_up_f64())); });
}
PyObject* get_lo(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(ball(self).lo_f64())); });
}
PyObject* get_hi(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(ball(self).hi_f64())); });
}
PyObject* get_is_exact(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(ball(self).is_exact() ? 1 : 0); });
}

PyObject* ball_contains(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("v")};
    auto [v_arg] = match_arguments("ArbBall.contains", kParams, args, kwargs);
    const PyReal v = convert_argument("v", [&] { return real_from_py(v_arg); });
    if (v.kind == PyReal::Kind::Rational) return PyBool_FromLong(ball(self).contains_rational(v.rational) ? 1 : 0);
    return PyBool_FromLong(ball(self).contains(v.value) ? 1 : 0);
  });
}

template <ArbBall (*F)(const ArbBall&)>
PyObject* ball_unary(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return wrap(F(ball(self).clone())); });
}

PyObject* ball_log(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    std::optional<ArbBall> r = ArbBall::log(ball(self).clone());
    if (!r) {
      PyErr_SetString(PyExc_ValueError, "log undefined for a ball containing non-positive values");
      throw PythonError{};
    }
    return wrap(std::move(*r));
  });
}

PyObject* ball_sqrt(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    std::optional<ArbBall> r = ArbBall::sqrt(ball(self).clone());
    if (!r) {
      PyErr_SetString(PyExc_ValueError, "sqrt undefined for a ball containing negative values");
      throw PythonError{};
    }
    return wrap(std::move(*r));
  });
}

template <ArbBall (*F)(const ArbBall&, const ArbBall&)>
PyObject* ball_binary(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (!is_arb_ball_object(a) || !is_arb_ball_object(b)) Py_RETURN_NOTIMPLEMENTED;
    return wrap(F(ball(a).clone(), ball(b).clone()));
  });
}

PyObject* ball_div(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (!is_arb_ball_object(a) || !is_arb_ball_object(b)) Py_RETURN_NOTIMPLEMENTED;
    std::optional<ArbBall> r = ArbBall::div(ball(a).clone(), ball(b).clone());
    if (!r) {
      PyErr_SetString(PyExc_ZeroDivisionError, "division by a ball containing zero");
      throw PythonError{};
    }
    return wrap(std::move(*r));
  });
}

PyObject* ball_neg(PyObject* self) noexcept {
  return call_guarded([&] { return wrap(ArbBall::neg(ball(self).clone())); });
}

PyObject* ball_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ArbBall& b = ball(self);
    return unicode_from_text("ArbBall(" + fixed6(b.mid.to_f64()) + " ± " + exp2digits(b.rad.to_f64()) + ")");
  });
}

PyMethodDef kArbBallMethods[] = {
    {"contains", as_cfunction(&ball_contains), METH_VARARGS | METH_KEYWORDS, "contains($self, v)\n--\n\n"},
    {"sin", &ball_unary<&ArbBall::sin>, METH_NOARGS, "sin($self)\n--\n\n"},
    {"cos", &ball_unary<&ArbBall::cos>, METH_NOARGS, "cos($self)\n--\n\n"},
    {"exp", &ball_unary<&ArbBall::exp>, METH_NOARGS, "exp($self)\n--\n\n"},
    {"log", &ball_log, METH_NOARGS, "log($self)\n--\n\n"},
    {"sqrt", &ball_sqrt, METH_NOARGS, "sqrt($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kArbBallGetSet[] = {
    {"mid", &get_mid, nullptr, "The midpoint rounded to the nearest float.", nullptr},
    {"rad", &get_rad, nullptr,
     "The ball's radius rounded up to a float (infinite for a ball that is not finite); the ball is the "
     "multiple-precision midpoint plus or minus it, and `mid` is that midpoint rounded to the nearest float. For "
     "float end points that contain the ball, use `lo` and `hi`.",
     nullptr},
    {"lo", &get_lo, nullptr, nullptr, nullptr},
    {"hi", &get_hi, nullptr, nullptr, nullptr},
    {"is_exact", &get_is_exact, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kArbBallSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&ball_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&ball_repr)},
    {Py_tp_str, reinterpret_cast<void*>(&ball_repr)},
    {Py_nb_add, reinterpret_cast<void*>(&ball_binary<&ArbBall::add>)},
    {Py_nb_subtract, reinterpret_cast<void*>(&ball_binary<&ArbBall::sub>)},
    {Py_nb_multiply, reinterpret_cast<void*>(&ball_binary<&ArbBall::mul>)},
    {Py_nb_true_divide, reinterpret_cast<void*>(&ball_div)},
    {Py_nb_negative, reinterpret_cast<void*>(&ball_neg)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kArbBallImpl = {
    instance_size<ArbBallValue>,
    &release_instance<ArbBallValue>,
    kArbBallSlots,
    kArbBallMethods,
    kArbBallGetSet,
    nullptr,
};

}  // namespace veltrane::py
