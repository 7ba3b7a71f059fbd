// BoundsSupport: whether the validated-bounds entry points have a Taylor
// rule for every construct of an expression. Frozen: no setters.

#include <cstdio>
#include <string>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/validated_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Shows the outcome of a support check to Python as attributes, a dict, a truth value and a repr.
// The value is moved in once and only read afterwards, and the list, the blocker and the detail
// text are built anew for each request. The attributes and as_dict share the helpers for the
// blocker and the function list, so the two views agree.
PyObject* new_bounds_support_object(BoundsSupportValue value) {
  return new_instance(require_class(ClassId::BoundsSupport), std::move(value));
}

// Puts the text in double quotes and escapes what would break the line or the quoting: a"b becomes
// "a\"b", and an empty text becomes a pair of quotes.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  // The bytes must be read as unsigned. As signed values, those from 0x80 up would be negative,
  // pass the test for control characters and be escaped, which would break up UTF-8 sequences that
  // are now copied whole.
  for (unsigned char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (ch < 0x20 || ch == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

namespace {

const BoundsSupportValue& bs(PyObject* self) { return instance_value<BoundsSupportValue>(self); }

PyObject* bs_functions_list(const BoundsSupportValue& v) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(v.functions.size()))));
  for (std::size_t i = 0; i < v.functions.size(); ++i) {
    // The list takes over the new string. If making the string throws, the Ref frees the partly
    // filled list.
    check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), unicode_from_text(v.functions[i])));
  }
  return list.release();
}

PyObject* bs_blocker_object(const BoundsSupportValue& v) {
  if (!v.blocker) Py_RETURN_NONE;
  return unicode_from_text(*v.blocker);
}

PyObject* bs_supported(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(bs(self).supported ? 1 : 0)); });
}
PyObject* bs_blocker(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return bs_blocker_object(bs(self)); });
}
PyObject* bs_functions(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return bs_functions_list(bs(self)); });
}
PyObject* bs_detail(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(bs(self).detail); });
}

PyObject* bs_as_dict(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const BoundsSupportValue& v = bs(self);
    Ref d = Ref::steal(check(PyDict_New()));
    Ref supported = Ref::steal(check(PyBool_FromLong(v.supported ? 1 : 0)));
    Ref blocker = Ref::steal(bs_blocker_object(v));
    Ref functions = Ref::steal(bs_functions_list(v));
    Ref detail = Ref::steal(unicode_from_text(v.detail));
    // PyDict_SetItemString adds its own reference to the value, so each Ref still releases the one
    // it holds when the function ends.
    check_status(PyDict_SetItemString(d.get(), "supported", supported.get()));
    check_status(PyDict_SetItemString(d.get(), "blocker", blocker.get()));
    check_status(PyDict_SetItemString(d.get(), "functions", functions.get()));
    check_status(PyDict_SetItemString(d.get(), "detail", detail.get()));
    return d.release();
  });
}

// Lets Python code write "if support:". The slot returns 1 or 0; -1 would mean that an exception
// is set.
int bs_bool(PyObject* self) noexcept { return bs(self).supported ? 1 : 0; }

PyObject* bs_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const BoundsSupportValue& v = bs(self);
    // Chooses by the blocker and not by the supported flag, so whoever builds the value must set a
    // blocker exactly when supported is false.
    if (!v.blocker) return unicode_from_text("BoundsSupport(supported=True)");
    return unicode_from_text("BoundsSupport(supported=False, blocker=" + quoted_text(*v.blocker) + ")");
  });
}

PyMethodDef kBoundsSupportMethods[] = {
    {"as_dict", &bs_as_dict, METH_NOARGS, "as_dict($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kBoundsSupportGetSet[] = {
    {"supported", &bs_supported, nullptr, nullptr, nullptr}, {"blocker", &bs_blocker, nullptr, nullptr, nullptr},
    {"functions", &bs_functions, nullptr, nullptr, nullptr}, {"detail", &bs_detail, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kBoundsSupportSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&bs_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(&bs_bool)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kBoundsSupportImpl = {
    instance_size<BoundsSupportValue>,
    &release_instance<BoundsSupportValue>,
    kBoundsSupportSlots,
    kBoundsSupportMethods,
    kBoundsSupportGetSet,
    nullptr,
};

}  // namespace veltrane::py
