#pragma once
// The Python object of a midpoint-radius ball: one engine ball, never
// changed after creation, so it is read without a borrow and may be shared
// between threads.

#include <Python.h>

#include "ball/ball.hpp"

namespace veltrane::py {

struct ArbBallValue {
  ArbBall ball;
};

// A new ArbBall object holding `ball` (throws PythonError when the
// allocation fails).
PyObject* new_arb_ball_object(ArbBall ball);
// True for an ArbBall or an instance of a subclass.
bool is_arb_ball_object(PyObject* obj);
// The ball of an ArbBall object; obj must be one.
const ArbBall& arb_ball_of(PyObject* obj);

}  // namespace veltrane::py
