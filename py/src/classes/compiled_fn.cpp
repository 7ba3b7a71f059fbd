// CompiledFn: a compiled f64 function called at one point, over a flat list
// of points, or over float64 buffers (NumPy arrays, array.array('d'),
// memoryviews), sequentially or on the fork-join pool. Contiguous aligned
// input buffers are read in place (their views are held for the call, so
// their memory stays), others are copied into native arrays first; the
// results are copied into the output after the evaluation; the parallel
// and buffer batches run on the signal-polling worker (the interpreter lock
// released, Ctrl-C stops them).

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/compiled_fn_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

PyObject* new_compiled_fn_object(CompiledFnRef fn) {
  return new_instance(require_class(ClassId::CompiledFn), CompiledFnValue{std::move(fn)});
}

namespace {

const ClassDescriptor& compiled_fn_descriptor() { return class_entry(ClassId::CompiledFn).descriptor; }

const CompiledFn& engine_fn(PyObject* self) {
  check_owner_thread(self, compiled_fn_descriptor());
  return *instance_value<CompiledFnValue>(self).fn;
}

[[noreturn]] void raise_value_error(const std::string& text) {
  PyErr_SetString(PyExc_ValueError, text.c_str());
  throw PythonError{};
}

// A stopped batch raises its BudgetExceededError (interpreter lock held).
void raise_if_stopped(const Status<BudgetExceeded>& done) {
  if (done.ok()) return;
  budget_error_to_pyerr_as(ExcId::BudgetExceededError, done.error()).raise();
  throw PythonError{};
}

// The native arrays of one buffer batch (the output slots, then the values
// of every input that is not read in place) in one block that the thread keeps for its next
// batch while it is at most kKeep doubles, so that repeated batches do not
// map and fault in fresh pages each time. A nested lease (none happens
// today) gets a block of its own.
class BatchScratch {
 public:
  static constexpr std::size_t kKeep = std::size_t{1} << 22;

  class Lease {
   public:
    Lease(BatchScratch& s, std::size_t n) : scratch_(s.in_use_ ? nullptr : &s) {
      if (scratch_ == nullptr) {
        own_.reset(new double[n]);
        data_ = own_.get();
        return;
      }
      scratch_->in_use_ = true;
      if (n > scratch_->capacity_) {
        scratch_->data_.reset();
        scratch_->data_.reset(new double[n]);
        scratch_->capacity_ = n;
      }
      data_ = scratch_->data_.get();
    }
    ~Lease() {
      if (scratch_ == nullptr) return;
      scratch_->in_use_ = false;
      if (scratch_->capacity_ > kKeep) {
        scratch_->data_.reset();
        scratch_->capacity_ = 0;
      }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    double* data() const { return data_; }

   private:
    BatchScratch* scratch_;
    std::unique_ptr<double[]> own_;
    double* data_ = nullptr;
  };

 private:
  std::unique_ptr<double[]> data_;
  std::size_t capacity_ = 0;
  bool in_use_ = false;
};

thread_local BatchScratch t_batch_scratch;

// Reads the items of a sequence of floats into out; false (no error set)
// when obj is a str, not a sequence, or holds an item that is not a float.
bool floats_from_sequence(PyObject* obj, std::vector<double>& out) {
  out.clear();
  if (PyUnicode_Check(obj)) return false;
  if (PyList_Check(obj) || PyTuple_Check(obj)) {
    const bool list = PyList_Check(obj);
    const Py_ssize_t n = list ? PyList_Size(obj) : PyTuple_Size(obj);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyObject* item = list ? PyList_GetItem(obj, k) : PyTuple_GetItem(obj, k);
      const double v = PyFloat_AsDouble(item);
      if (v == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
      }
      out.push_back(v);
    }
    return true;
  }
  if (PySequence_Check(obj) == 0) return false;
  const Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) {
    PyErr_Clear();
    return false;
  }
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref item = Ref::steal(PySequence_GetItem(obj, k));
    if (!item) {
      PyErr_Clear();
      return false;
    }
    const double v = PyFloat_AsDouble(item.get());
    if (v == -1.0 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      return false;
    }
    out.push_back(v);
  }
  return true;
}

// The short name of the object's type ("float", "str"), or "<unknown>".
std::string short_type_name(PyObject* obj) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return "<unknown>";
  }
  return text_from_py(name.get());
}

constexpr Py_ssize_t kStackPoint = 8;

PyObject* fn_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    const CompiledFn& fn = engine_fn(self);
    if (kwargs != nullptr && PyDict_Size(kwargs) > 0) {
      PyErr_SetString(PyExc_TypeError, "CompiledFn() takes no keyword arguments");
      throw PythonError{};
    }
    const Py_ssize_t n_args = PyTuple_Size(args);
    if (n_args != 1) {
      const std::string text = "CompiledFn takes one argument: the " + std::to_string(fn.n_inputs()) +
                               " input value(s) as a single sequence, e.g. f([1.0, 2.0]) — got " +
                               std::to_string(n_args) +
                               " positional arguments. To evaluate over arrays of points use "
                               "f.call_batch_buffer([xs, ys], out), which takes one float64 array per input "
                               "variable.";
      PyErr_SetString(PyExc_TypeError, text.c_str());
      throw PythonError{};
    }
    PyObject* arg = PyTuple_GetItem(args, 0);
    // A short list of floats, the common point, is read onto the stack.
    const Py_ssize_t listed = PyList_Check(arg) ? PyList_Size(arg) : -1;
    if (listed >= 0 && listed <= kStackPoint && static_cast<std::size_t>(listed) == fn.n_inputs()) {
      std::array<double, kStackPoint> point{};
      bool floats = true;
      for (Py_ssize_t k = 0; k < listed && floats; ++k) {
        PyObject* item = PyList_GetItem(arg, k);
        floats = PyFloat_CheckExact(item);
        if (floats) point[static_cast<std::size_t>(k)] = PyFloat_AsDouble(item);
      }
      if (floats) return check(PyFloat_FromDouble(fn.call(std::span<const double>(point.data(), fn.n_inputs()))));
    }
    thread_local std::vector<double> values;
    if (!floats_from_sequence(arg, values)) {
      const std::string text = "CompiledFn takes the " + std::to_string(fn.n_inputs()) +
                               " input value(s) as a single sequence, e.g. f([1.0, 2.0]); got " + short_type_name(arg) +
                               ". To evaluate over arrays of points use f.call_batch_buffer([xs, ys], out) or "
                               "f.call_batch_raw(values, n_vars, n_points).";
      PyErr_SetString(PyExc_TypeError, text.c_str());
      throw PythonError{};
    }
    if (values.size() != fn.n_inputs()) {
      raise_value_error("expected " + std::to_string(fn.n_inputs()) + " inputs, got " + std::to_string(values.size()) +
                        "; CompiledFn evaluates one point per call — the sequence holds one value per input "
                        "variable, not one point per element (use f.call_batch_buffer([xs, ys], out) or "
                        "f.call_batch_raw(values, n_vars, n_points) for a batch)");
    }
    return check(PyFloat_FromDouble(fn.call(values)));
  });
}

std::size_t size_from_py(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    Ref index = Ref::steal(check(PyNumber_Index(obj)));
    const std::size_t v = PyLong_AsSize_t(index.get());
    if (v == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) throw PythonError{};
    return v;
  });
}

PyObject* batch_raw(PyObject* self, PyObject* args, PyObject* kwargs, bool parallel) {
  const CompiledFn& fn = engine_fn(self);
  constexpr Param kParams[] = {Param::required("inputs_flat"), Param::required("n_vars"), Param::required("n_points")};
  auto [flat_arg, vars_arg, points_arg] =
      match_arguments(parallel ? "CompiledFn.call_batch_raw_par" : "CompiledFn.call_batch_raw", kParams, args, kwargs);
  std::vector<double> flat;
  convert_argument("inputs_flat", [&] {
    for (const Ref& item : sequence_items(flat_arg)) flat.push_back(f64_from_py(item.get()));
    return 0;
  });
  const std::size_t n_vars = size_from_py("n_vars", vars_arg);
  const std::size_t n_points = size_from_py("n_points", points_arg);
  const bool overflow = n_points != 0 && n_vars > std::numeric_limits<std::size_t>::max() / n_points;
  if (overflow || n_vars * n_points != flat.size()) {
    raise_value_error("inputs_flat length " + std::to_string(flat.size()) + " != n_vars(" + std::to_string(n_vars) +
                      ") * n_points(" + std::to_string(n_points) + ")");
  }
  if (n_vars != fn.n_inputs()) {
    raise_value_error("expected " + std::to_string(fn.n_inputs()) + " variables, got " + std::to_string(n_vars));
  }
  std::vector<std::span<const double>> columns;
  for (std::size_t j = 0; j < n_vars; ++j) columns.emplace_back(flat.data() + j * n_points, n_points);
  std::vector<double> out(n_points, 0.0);
  Status<BudgetExceeded> done = Unit{};
  if (parallel) {
    done = run_with_signal_polling([&] { return fn.call_batch_par(columns, out); });
  } else {
    done = fn.call_batch(columns, out);
  }
  raise_if_stopped(done);
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(n_points))));
  for (std::size_t i = 0; i < n_points; ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(out[i])));
  }
  return list.release();
}

PyObject* fn_call_batch_raw(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return batch_raw(self, args, kwargs, false); });
}
PyObject* fn_call_batch_raw_par(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return batch_raw(self, args, kwargs, true); });
}

// A buffer view released with the interpreter lock held.
struct BufferView {
  Py_buffer view{};
  bool held = false;
  BufferView() = default;
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  ~BufferView() {
    if (held) PyBuffer_Release(&view);
  }
  std::size_t items() const { return static_cast<std::size_t>(view.len) / sizeof(double); }
};

// The float64 view of obj (format "d", native byte order): BufferError for
// any other item format.
void get_f64_buffer(const char* name, PyObject* obj, BufferView& out) {
  convert_argument(name, [&] {
    if (PyObject_GetBuffer(obj, &out.view, PyBUF_RECORDS_RO) != 0) throw PythonError{};
    out.held = true;
    const char* f = out.view.format == nullptr ? "B" : out.view.format;
    const bool f64 =
        (std::strcmp(f, "d") == 0 || std::strcmp(f, "@d") == 0 || std::strcmp(f, "=d") == 0) && out.view.itemsize == 8;
    if (!f64) {
      const std::string text = std::string("buffer of item format '") + f + "' is not a float64 buffer (format 'd')";
      PyErr_SetString(PyExc_BufferError, text.c_str());
      throw PythonError{};
    }
    return 0;
  });
}

// Whether a C-contiguous float64 view can be read as an array of doubles
// where it lies: its items must be aligned as doubles are.
bool readable_in_place(const Py_buffer& view) {
  return view.len == 0 || reinterpret_cast<std::uintptr_t>(view.buf) % alignof(double) == 0;
}

// "<qualified type name>: <text>" of the pending Python error, which is cleared.
std::string take_error_text() {
  PyObject* type_obj = nullptr;
  PyObject* value = nullptr;
  PyObject* tb = nullptr;
  PyErr_Fetch(&type_obj, &value, &tb);
  PyErr_NormalizeException(&type_obj, &value, &tb);
  Ref owned_type = Ref::steal(type_obj);
  Ref owned_value = Ref::steal(value);
  Ref owned_tb = Ref::steal(tb);
  PyObject* exc = value != nullptr ? value : Py_None;
  std::string type = "<unknown>";
  Ref qual = Ref::steal(PyObject_GetAttrString(type_obj != nullptr ? type_obj : Py_None, "__qualname__"));
  if (qual && PyUnicode_Check(qual.get())) {
    type = text_from_py(qual.get());
  } else {
    PyErr_Clear();
  }
  std::string text;
  Ref str = Ref::steal(PyObject_Str(exc));
  if (str) {
    text = text_from_py(str.get());
  } else {
    PyErr_Clear();
  }
  return type + ": " + text;
}

PyObject* batch_buffer(PyObject* self, PyObject* args, PyObject* kwargs, bool parallel) {
  const CompiledFn& fn = engine_fn(self);
  constexpr Param kParams[] = {Param::required("inputs"), Param::required("output")};
  auto [inputs_arg, output_arg] = match_arguments(
      parallel ? "CompiledFn.call_batch_buffer_par" : "CompiledFn.call_batch_buffer", kParams, args, kwargs);
  const std::vector<Ref> items = convert_argument("inputs", [&] { return sequence_items(inputs_arg); });
  std::vector<std::unique_ptr<BufferView>> inputs;
  for (const Ref& item : items) {
    inputs.push_back(std::make_unique<BufferView>());
    get_f64_buffer("inputs", item.get(), *inputs.back());
  }
  BufferView output;
  get_f64_buffer("output", output_arg, output);
  const std::size_t n_points = output.items();
  if (inputs.size() != fn.n_inputs()) {
    raise_value_error("expected " + std::to_string(fn.n_inputs()) + " input array(s), got " +
                      std::to_string(inputs.size()));
  }
  // A C-contiguous, 8-byte aligned input is read where it lies; any other
  // is copied into the block first. The evaluation writes into the block's
  // output slots on the worker, and the output buffer takes them only after
  // the whole batch ran: a stopped batch leaves it as it was, and an output
  // that shares memory with an input is not written while that input is
  // read.
  std::size_t copied = 0;
  for (std::size_t j = 0; j < inputs.size(); ++j) {
    const BufferView& b = *inputs[j];
    if (b.items() != n_points) {
      raise_value_error("all input arrays must have length " + std::to_string(n_points) + ", got " +
                        std::to_string(b.items()));
    }
    if (PyBuffer_IsContiguous(&b.view, 'C') == 0) {
      raise_value_error("input arrays must be C-contiguous (use np.ascontiguousarray)");
    }
    if (!readable_in_place(b.view)) ++copied;
  }
  BatchScratch::Lease block(t_batch_scratch, (copied + 1) * n_points);
  std::vector<std::span<const double>> spans;
  double* next_column = block.data() + n_points;
  for (const auto& input : inputs) {
    const Py_buffer& view = input->view;
    if (readable_in_place(view)) {
      spans.emplace_back(static_cast<const double*>(view.buf), n_points);
      continue;
    }
    if (PyBuffer_ToContiguous(next_column, &view, view.len, 'C') != 0) {
      raise_value_error("failed to read input buffer: " + take_error_text());
    }
    spans.emplace_back(next_column, n_points);
    next_column += n_points;
  }
  const std::span<double> out(block.data(), n_points);
  const Status<BudgetExceeded> done =
      run_with_signal_polling([&] { return parallel ? fn.call_batch_par(spans, out) : fn.call_batch(spans, out); });
  raise_if_stopped(done);
  if (output.view.readonly != 0) {
    raise_value_error("failed to write output buffer: BufferError: cannot write to read-only buffer");
  }
  // A C-contiguous output takes the results in one copy (the interpreter's
  // own copy goes item by item).
  if (PyBuffer_IsContiguous(&output.view, 'C') != 0 && static_cast<std::size_t>(output.view.len) == out.size_bytes()) {
    std::memcpy(output.view.buf, out.data(), out.size_bytes());
  } else if (PyBuffer_FromContiguous(&output.view, out.data(), output.view.len, 'C') != 0) {
    raise_value_error("failed to write output buffer: " + take_error_text());
  }
  Py_RETURN_NONE;
}

PyObject* fn_call_batch_buffer(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return batch_buffer(self, args, kwargs, false); });
}
PyObject* fn_call_batch_buffer_par(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return batch_buffer(self, args, kwargs, true); });
}

PyObject* get_n_inputs(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(engine_fn(self).n_inputs())); });
}

PyObject* fn_repr(PyObject* self) noexcept {
  return call_guarded(
      [&] { return unicode_from_text("<CompiledFn n_inputs=" + std::to_string(engine_fn(self).n_inputs()) + ">"); });
}

PyMethodDef kCompiledFnMethods[] = {
    {"call_batch_raw", as_cfunction(&fn_call_batch_raw), METH_VARARGS | METH_KEYWORDS,
     "call_batch_raw($self, inputs_flat, n_vars, n_points)\n--\n\n"
     "The values at n_points points as a list of floats; inputs_flat holds n_points values of each input in turn."},
    {"call_batch_raw_par", as_cfunction(&fn_call_batch_raw_par), METH_VARARGS | METH_KEYWORDS,
     "call_batch_raw_par($self, inputs_flat, n_vars, n_points)\n--\n\n"
     "The same list of floats as call_batch_raw, the points evaluated in parallel."},
    {"call_batch_buffer", as_cfunction(&fn_call_batch_buffer), METH_VARARGS | METH_KEYWORDS,
     "call_batch_buffer($self, inputs, output)\n--\n\n"
     "None; writes the value at every point into the float64 buffer output, reading one float64 buffer of the same "
     "length per input."},
    {"call_batch_buffer_par", as_cfunction(&fn_call_batch_buffer_par), METH_VARARGS | METH_KEYWORDS,
     "call_batch_buffer_par($self, inputs, output)\n--\n\n"
     "None; fills output as call_batch_buffer does, the points evaluated in parallel."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kCompiledFnGetSet[] = {
    {"n_inputs", &get_n_inputs, nullptr, "The number of input values one call takes.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kCompiledFnSlots[] = {
    {Py_tp_call, reinterpret_cast<void*>(&fn_call)},
    {Py_tp_repr, reinterpret_cast<void*>(&fn_repr)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kCompiledFnImpl = {
    instance_size<CompiledFnValue>,
    &release_instance<CompiledFnValue>,
    kCompiledFnSlots,
    kCompiledFnMethods,
    kCompiledFnGetSet,
    nullptr,
};

}  // namespace veltrane::py
