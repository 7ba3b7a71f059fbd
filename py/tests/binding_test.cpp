// The binding layer on its own: the call guard, argument matching, the
// argument-error form, and classes made from descriptors (constructor
// refusal, instance values, thread affinity).

#include <gtest/gtest.h>

#include <latch>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/gil.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "binding/ref.hpp"
#include "budget/budget.hpp"
#include "errors/mapping.hpp"
#include "released_gil.hpp"
#include "simplify/stack.hpp"

namespace veltrane::py {
namespace {

// Returns str(o) as a std::string. The UTF-8 buffer belongs to the temporary string object, so it
// is copied, with its explicit length, before the temporary is released.
std::string text_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  return std::string(p, static_cast<std::size_t>(n));
}

// The pending error, taken: its type and message.
struct Pending {
  // Borrowed from exc, so it is to be used only while this Pending holds its exception.
  PyObject* type = nullptr;
  std::string message;
  PyException exc;
};
// Fetching takes the error off the thread state, which lets a test provoke several failures in a
// row and check each one alone. The message stays empty when the fetched error has no value
// object.
Pending take_error() {
  Pending p;
  p.exc = PyException::fetch();
  p.type = p.exc.type.get();
  if (p.exc.value) p.message = text_of(p.exc.value.get());
  return p;
}

// --- the signal-polling worker -----------------------------------------------------

TEST(SignalPolling, ReturnsTheAnswerAndRunsUnderTheCallersBudget) {
  // The third limit is the seed. Budget stacks are kept per thread, so the worker can report 11
  // only if the call carries the caller's budget across.
  push_budget(BudgetLimits{std::nullopt, std::nullopt, 11, std::nullopt});
  const std::thread::id caller = std::this_thread::get_id();
  // Both observations are made on the worker but returned as a pair, so the expectations run on
  // the calling thread after the budget is popped.
  auto [seed, other_thread] =
      run_with_signal_polling([&] { return std::make_pair(budget_seed(), std::this_thread::get_id() != caller); });
  pop_budget();
  EXPECT_EQ(seed, std::optional<std::uint64_t>(11));
  EXPECT_TRUE(other_thread);
}

TEST(SignalPolling, ThrowsTheWorkersExceptionOnTheCallingThread) {
  // The explicit int return type is needed in these lambdas: their bodies never return, so
  // deduction would give void. Each expectation names the concrete exception type, which shows the
  // type survives the change of thread.
  EXPECT_THROW(run_with_signal_polling([]() -> int { panic("on the worker"); }), Panic);
  EXPECT_THROW(run_with_signal_polling([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
  try {
    run_with_signal_polling([]() -> int { throw std::runtime_error("the text travels"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the text travels");
  }
  // The worker that threw takes the next call.
  EXPECT_EQ(run_with_signal_polling([] { return 7; }), 7);
}

// The thread that runs a call, its budget seed and whether its stack tracker
// was a fresh one; the work then leaves the tracker used.
struct WorkerView {
  std::thread::id thread;
  std::optional<std::uint64_t> seed;
  bool fresh_tracker = false;
};
// Reports the state in which a call finds its worker. Two such calls in a row tell whether the
// tracker is reset between calls, because each one leaves it changed.
WorkerView observe_worker() {
  return run_with_signal_polling([] {
    StackTracker& t = stack_tracker();
    // The view has to be built before the tracker is written to below; in the other order
    // highest_sp would no longer be 0 and fresh_tracker would be false on every call.
    WorkerView v{std::this_thread::get_id(), budget_seed(), t.highest_sp == 0 && t.depth == 0};
    t.highest_sp = current_stack_position();
    return v;
  });
}

TEST(SignalPolling, OneWorkerServesEveryCallOfAThreadWithThatCallsBudget) {
  const std::thread::id caller = std::this_thread::get_id();
  const WorkerView first = observe_worker();
  EXPECT_NE(first.thread, caller);
  // Seeds alternate with empty rounds: 3, none, 5, none. The empty rounds show that a budget from
  // the call before does not linger on the reused worker, and the step to 5 that a new one
  // replaces it.
  for (std::optional<std::uint64_t> seed : {std::optional<std::uint64_t>(3), std::optional<std::uint64_t>(),
                                            std::optional<std::uint64_t>(5), std::optional<std::uint64_t>()}) {
    if (seed) push_budget(BudgetLimits{std::nullopt, std::nullopt, *seed, std::nullopt});
    const WorkerView v = observe_worker();
    // Popped under the same condition as the push, so each round leaves the caller's budget stack
    // as it found it.
    if (seed) pop_budget();
    EXPECT_EQ(v.thread, first.thread);
    // In the rounds without a push this expects an empty seed, which relies on the calling thread
    // having no seeded budget of its own around the test.
    EXPECT_EQ(v.seed, seed);
    // The preceding call left highest_sp set on this same thread, so a fresh tracker here means it
    // was reset for the new call.
    EXPECT_TRUE(v.fresh_tracker);
  }
}

TEST(SignalPolling, ACallMadeOnTheWorkerRunsThereInPlace) {
  // The nested call runs without the interpreter lock: were it handed on,
  // it would try to release a lock its thread does not hold.
  auto [outer, inner] = run_with_signal_polling([] {
    const std::thread::id here = std::this_thread::get_id();
    return std::make_pair(here, run_with_signal_polling([] { return std::this_thread::get_id(); }));
  });
  EXPECT_EQ(outer, inner);
}

TEST(SignalPolling, CallingThreadsRunAtOnceEachOnItsOwnWorker) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 300;
  // Sized up front, one element per calling thread. Thread k touches only element k, and the main
  // thread reads the results after the joins.
  std::vector<std::set<std::thread::id>> seen(kThreads);
  std::vector<long> sums(kThreads, 0);
  std::latch all_started(kThreads);
  {
    // The calling threads each need the interpreter lock, so the main thread must give it up
    // before it waits in join; holding it there would deadlock.
    test::ReleasedGil released;
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
      threads.emplace_back([&, k] {
        HeldGil gil;
        for (int i = 0; i < kCalls; ++i) {
          // The product ties each answer to its own call: with k = 2 and i = 3 the worker must
          // hand back 6. An answer delivered to the wrong caller would upset the sums checked
          // below.
          auto [id, value] = run_with_signal_polling([&] { return std::make_pair(std::this_thread::get_id(), i * k); });
          seen[static_cast<std::size_t>(k)].insert(id);
          sums[static_cast<std::size_t>(k)] += value;
          if (i == 0) {
            // Every worker exists at once, so no two share a thread id.
            test::ReleasedGil waiting;
            // The wait happens with the interpreter lock released. A thread that kept it here
            // would stop the others from making their first call and reaching the latch, and none
            // would get past it.
            all_started.arrive_and_wait();
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  std::set<std::thread::id> all;
  for (int k = 0; k < kThreads; ++k) {
    // One id over 300 calls means the thread kept the same worker throughout.
    EXPECT_EQ(seen[static_cast<std::size_t>(k)].size(), 1u);
    all.insert(seen[static_cast<std::size_t>(k)].begin(), seen[static_cast<std::size_t>(k)].end());
    // The expected sum is k times 0 + 1 + ... + 299, which is k * 44850: 0 for thread 0 and 134550
    // for thread 3.
    EXPECT_EQ(sums[static_cast<std::size_t>(k)], static_cast<long>(k) * kCalls * (kCalls - 1) / 2);
  }
  // Four distinct ids in the union: no worker was shared between calling threads.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads));
}

// A thread of its own, with the interpreter lock while `body` runs: it has
// no worker until its first call.
template <class Body>
void on_new_thread(Body body) {
  // Released first because the new thread takes the lock while this one blocks in join. The join
  // also keeps `body`, captured by reference, alive for as long as the thread uses it.
  test::ReleasedGil released;
  std::thread([&] {
    HeldGil gil;
    body();
  }).join();
}

TEST(AwakeWorker, RunsRightAfterACallOnTheWorkerAndInPlaceOnAThreadWithoutOne) {
  on_new_thread([] {
    const std::thread::id here = std::this_thread::get_id();
    // No call has been made on this thread yet, so there is no worker to use and the work runs on
    // the caller.
    EXPECT_EQ(run_on_awake_worker([] { return std::this_thread::get_id(); }), here);
    const std::thread::id worker = run_with_signal_polling([] { return std::this_thread::get_id(); });
    // The worker spins a moment after each call; a calling thread held up
    // past that finds it asleep, so a few tries are allowed.
    bool on_worker = false;
    // Stops at the first run seen on the worker, and gives up after 100 tries.
    for (int i = 0; i < 100 && !on_worker; ++i) {
      (void)run_with_signal_polling([] { return 0; });
      const std::thread::id ran = run_on_awake_worker([] { return std::this_thread::get_id(); });
      // Both places are valid outcomes of a single try; a third thread would not be.
      EXPECT_TRUE(ran == worker || ran == here);
      on_worker = ran == worker;
    }
    EXPECT_TRUE(on_worker);
    (void)run_with_signal_polling([] { return 0; });
    // Holds wherever the work lands: an exception thrown in place or on the worker reaches the
    // caller with its type. The next line checks that a later call still gets its answer.
    EXPECT_THROW(run_on_awake_worker([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(run_on_awake_worker([] { return 7; }), 7);
  });
}

// A release that records the thread it ran on.
struct ReleaseRecord {
  // Empty until the release has run, which lets the tests tell "not yet run" from "ran on some
  // thread".
  std::optional<std::thread::id> ran_on;
  // Has the plain function-and-pointer shape that release_on_worker takes; `self` is the record
  // whose address was passed along with it.
  static void run(void* self) { static_cast<ReleaseRecord*>(self)->ran_on = std::this_thread::get_id(); }
};

TEST(ReleaseOnWorker, RunsInPlaceWithoutAWorkerAndOnTheWorkerBeforeItsNextCallEnds) {
  on_new_thread([] {
    ReleaseRecord first;
    release_on_worker(&ReleaseRecord::run, &first);
    // Checked with no call in between: without a worker the release has already run when
    // release_on_worker returns.
    EXPECT_EQ(first.ran_on, std::this_thread::get_id());
    const std::thread::id worker = run_with_signal_polling([] { return std::this_thread::get_id(); });
    // Right after a call the worker is awake and takes the release (a calling
    // thread held up past the worker's spin finds it asleep and runs the
    // release itself, so a few tries are allowed). Either way the release
    // has run by the time the next call returns.
    bool on_worker = false;
    for (int i = 0; i < 100 && !on_worker; ++i) {
      (void)run_with_signal_polling([] { return 0; });
      // The record lives on this iteration's stack while the worker may still hold its address.
      // The call after the hand-over is what guarantees the release has run before the record goes
      // out of scope.
      ReleaseRecord r;
      release_on_worker(&ReleaseRecord::run, &r);
      (void)run_with_signal_polling([] { return 0; });
      ASSERT_TRUE(r.ran_on.has_value());
      EXPECT_TRUE(*r.ran_on == worker || *r.ran_on == std::this_thread::get_id());
      on_worker = *r.ran_on == worker;
    }
    EXPECT_TRUE(on_worker);
  });
}

TEST(ReleaseOnWorker, ReleasesHandedOverAsTheCallingThreadEndsStillRun) {
  // Declared outside the new thread so that the records outlive both that thread and its worker,
  // which may run the releases while the thread is ending.
  std::vector<ReleaseRecord> records(3);
  std::optional<std::thread::id> worker;
  std::optional<std::thread::id> caller;
  on_new_thread([&] {
    caller = std::this_thread::get_id();
    worker = run_with_signal_polling([] { return std::this_thread::get_id(); });
    // No further call follows, so nothing but the end of the thread forces the outstanding
    // releases to run.
    for (ReleaseRecord& r : records) release_on_worker(&ReleaseRecord::run, &r);
  });
  // The thread has been joined, and its worker with it: whatever the worker
  // had not run yet, it ran before it stopped.
  for (const ReleaseRecord& r : records) {
    ASSERT_TRUE(r.ran_on.has_value());
    EXPECT_TRUE(r.ran_on == worker || r.ran_on == caller);
  }
}

// --- call guard ------------------------------------------------------------------

TEST(CallGuard, PanicBecomesBaseExceptionNotException) {
  PyObject* r = call_guarded([]() -> PyObject* { panic("invariant broken: x"); });
  EXPECT_EQ(r, nullptr);
  Pending p = take_error();
  EXPECT_EQ(p.type, panic_exception_type());
  // Together with the next check this places the panic type beside Exception in the hierarchy: a
  // Python `except Exception` does not swallow a panic, while `except BaseException` does.
  EXPECT_TRUE(
      PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(p.type), reinterpret_cast<PyTypeObject*>(PyExc_BaseException)));
  EXPECT_FALSE(
      PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(p.type), reinterpret_cast<PyTypeObject*>(PyExc_Exception)));
  EXPECT_EQ(p.message, "invariant broken: x");
}

TEST(CallGuard, TranslatesEachKindOfFailure) {
  EXPECT_EQ(call_guarded([]() -> PyObject* { throw std::bad_alloc(); }), nullptr);
  EXPECT_EQ(take_error().type, PyExc_MemoryError);

  // A thread or stack the system refused is a MemoryError with its message.
  EXPECT_EQ(call_guarded([]() -> PyObject* { throw ResourceExhausted("failed to spawn stack segment"); }), nullptr);
  Pending refused = take_error();
  EXPECT_EQ(refused.type, PyExc_MemoryError);
  EXPECT_EQ(refused.message, "failed to spawn stack segment");

  // PythonError carries no details of its own; it says that the Python error is already set. The
  // guard must leave that error as it is, so the KeyError comes out unchanged.
  EXPECT_EQ(call_guarded([]() -> PyObject* {
              PyErr_SetString(PyExc_KeyError, "k");
              throw PythonError{};
            }),
            nullptr);
  EXPECT_EQ(take_error().type, PyExc_KeyError);

  // A C++ exception with no mapping of its own is reported like a panic and keeps its what() text.
  EXPECT_EQ(call_guarded([]() -> PyObject* { throw std::runtime_error("stray"); }), nullptr);
  Pending p = take_error();
  EXPECT_EQ(p.type, panic_exception_type());
  EXPECT_EQ(p.message, "stray");

  // The first argument is the value returned on failure, here the -1 by which slots with an int
  // result signal an error.
  EXPECT_EQ(guarded(-1, []() -> int { throw Panic("in a slot"); }), -1);
  EXPECT_EQ(take_error().type, panic_exception_type());
}

TEST(CallGuard, PanicKeepsAPendingErrorAsItsContext) {
  // An error is already pending when the panic starts. It must not be lost: the panic exception
  // replaces it and holds it as its __context__.
  call_guarded([]() -> PyObject* {
    PyErr_SetString(PyExc_OverflowError, "first");
    panic("then broken");
  });
  Pending p = take_error();
  ASSERT_EQ(p.type, panic_exception_type());
  Ref context = Ref::steal(PyException_GetContext(p.exc.value.get()));
  ASSERT_TRUE(context);
  EXPECT_EQ(text_of(context.get()), "first");
}

// --- argument matching -----------------------------------------------------------

constexpr Param kParams[] = {Param::required("expr"), Param::required("var"), Param::optional("point"),
                             Param::keyword_only("wildcards"), Param::required_keyword_only("mode")};

struct ArgCase {
  const char* args;    // Py_BuildValue format of the positional tuple
  const char* kwargs;  // keys given by keyword (each bound to None), space separated
  const char* error;   // expected TypeError message, or null for a match
};

class ArgumentMatching : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentMatching, MatchesOrRefusesWithTheStandardText) {
  const ArgCase& c = GetParam();
  // Four integers are passed each time, but the format decides how many are used: "(ii)" gives (1,
  // 2), and "()" gives an empty tuple.
  Ref args = Ref::steal(Py_BuildValue(c.args, 1, 2, 3, 4));
  Ref kwargs = Ref::steal(PyDict_New());
  std::string keys = c.kwargs;
  // Splits on single spaces. For "mode expr" the first key is characters 0 to 3, the next search
  // starts at 5, and the loop ends once start is 10, past the length of 9. An empty string adds no
  // keys.
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = keys.find(' ', start);
    if (end == std::string::npos) end = keys.size();
    PyDict_SetItemString(kwargs.get(), keys.substr(start, end - start).c_str(), Py_None);
    start = end + 1;
  }
  bool threw = false;
  try {
    auto slots = match_arguments("f", kParams, args.get(), kwargs.get());
    // Slots follow the order of kParams: 0, 1 and 4 are the required expr, var and mode. The
    // optional point and wildcards, slots 2 and 3, may be unfilled on a match and are not checked.
    EXPECT_NE(slots[0], nullptr);
    EXPECT_NE(slots[1], nullptr);
    EXPECT_NE(slots[4], nullptr);
  } catch (const PythonError&) {
    threw = true;
  }
  if (c.error == nullptr) {
    EXPECT_FALSE(threw);
  } else {
    ASSERT_TRUE(threw);
    Pending p = take_error();
    EXPECT_EQ(p.type, PyExc_TypeError);
    EXPECT_EQ(p.message, c.error);
  }
}

// With "()" and no keywords, mode is missing too, but the positional arguments are reported first.
// In the "(iiii)" row the range is 2 to 3 because expr and var are required and point is optional;
// the keyword-only parameters do not count.
INSTANTIATE_TEST_SUITE_P(
    Texts, ArgumentMatching,
    ::testing::Values(ArgCase{"(ii)", "mode", nullptr}, ArgCase{"(iii)", "mode wildcards", nullptr},
                      ArgCase{"()", "expr var mode", nullptr},
                      ArgCase{"(i)", "mode", "f() missing 1 required positional argument: 'var'"},
                      ArgCase{"()", "", "f() missing 2 required positional arguments: 'expr' and 'var'"},
                      ArgCase{"(ii)", "", "f() missing 1 required keyword argument: 'mode'"},
                      ArgCase{"(iiii)", "mode", "f() takes from 2 to 3 positional arguments but 4 were given"},
                      ArgCase{"(ii)", "mode color", "f() got an unexpected keyword argument 'color'"},
                      ArgCase{"(ii)", "mode expr", "f() got multiple values for argument 'expr'"}));

TEST(ArgumentMatching, FixedArityUsesTheShortForm) {
  // Both parameters are required, so the minimum and maximum are both 2 and the message names one
  // number. The single optional parameter further down gives the range 0 to 1 instead. Passing
  // null for the keywords means none were given.
  constexpr Param two[] = {Param::required("a"), Param::required("b")};
  Ref args = Ref::steal(Py_BuildValue("(iii)", 1, 2, 3));
  EXPECT_THROW(match_arguments("g", two, args.get(), nullptr), PythonError);
  EXPECT_EQ(take_error().message, "g() takes 2 positional arguments but 3 were given");
  constexpr Param none[] = {Param::optional("a")};
  Ref one = Ref::steal(Py_BuildValue("(ii)", 1, 2));
  EXPECT_THROW(match_arguments("h", none, one.get(), nullptr), PythonError);
  EXPECT_EQ(take_error().message, "h() takes from 0 to 1 positional arguments but 2 were given");
}

TEST(ArgumentError, TypeErrorGetsThePrefixAndKeepsItsCause) {
  try {
    convert_argument("expr", []() -> int {
      PyErr_SetString(PyExc_TypeError, "'int' object cannot be converted to 'Expr'");
      // The error is taken off the thread state so that a cause can be attached to its value, then
      // raised again. This builds what Python code would get from `raise ... from ...`.
      PyException inner = PyException::fetch();
      Ref cause = Ref::steal(PyObject_CallFunction(PyExc_KeyError, "s", "why"));
      // PyException_SetCause steals the reference, hence the release.
      PyException_SetCause(inner.value.get(), cause.release());
      std::move(inner).raise();
      throw PythonError{};
    });
    FAIL() << "no error";
  } catch (const PythonError&) {
  }
  Pending p = take_error();
  EXPECT_EQ(p.type, PyExc_TypeError);
  EXPECT_EQ(p.message, "argument 'expr': 'int' object cannot be converted to 'Expr'");
  Ref cause = Ref::steal(PyException_GetCause(p.exc.value.get()));
  // Adding the prefix changes the message, but the original cause must still be reachable from the
  // resulting error.
  ASSERT_TRUE(cause);
  EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(cause.get())), PyExc_KeyError);
}

TEST(ArgumentError, OtherErrorsPassUnchanged) {
  PyErr_SetString(PyExc_OverflowError, "integer literal out of range or invalid: abc");
  // Works on the pending error in place. An OverflowError keeps its text, without the "argument
  // 'n': " prefix that a TypeError would get.
  prefix_argument_error("n");
  Pending p = take_error();
  EXPECT_EQ(p.type, PyExc_OverflowError);
  EXPECT_EQ(p.message, "integer literal out of range or invalid: abc");
}

// --- classes from descriptors ----------------------------------------------------

int g_released = 0;
// Counts destructions of live values only. Moving from an object sets its tag to -1, so its
// destructor is not counted: when Counted(7) is moved into an instance, the emptied temporary adds
// nothing and the instance's value adds one.
struct Counted {
  int tag;
  Counted(int t) : tag(t) {}  // NOLINT
  Counted(Counted&& o) noexcept : tag(o.tag) { o.tag = -1; }
  ~Counted() {
    if (tag >= 0) ++g_released;
  }
};

const ClassImpl kCountedImpl = {instance_size<Counted>, &release_instance<Counted>, nullptr, nullptr, nullptr, nullptr};
const ClassDescriptor kPlain = {"Plain", nullptr, "", nullptr, false, nullptr, nullptr};
const ClassDescriptor kCounted = {"Counted", "veltrane", "A test class.", "(tag)", false, nullptr, &kCountedImpl};
// Unlike the other two descriptors this one names a C++ type in its sixth field. That ties
// instances to the thread that made them, and the name appears in the messages about it.
const ClassDescriptor kBound = {"Bound", nullptr, "", nullptr, false, "veltrane::PyBound", &kCountedImpl};
ClassCell g_plain_cell, g_counted_cell, g_bound_cell;
// A type's dealloc slot receives just the object, while instance_dealloc also needs the
// descriptor, so each class has a small function that supplies its own.
void dealloc_plain(PyObject* s) { instance_dealloc(s, kPlain); }
void dealloc_counted(PyObject* s) { instance_dealloc(s, kCounted); }
void dealloc_bound(PyObject* s) { instance_dealloc(s, kBound); }

std::string str_attr(PyObject* o, const char* name) {
  Ref v = Ref::steal(PyObject_GetAttrString(o, name));
  return v && v.get() != Py_None ? text_of(v.get()) : "<none>";
}

TEST(ClassType, IdentityWithoutConstructor) {
  PyTypeObject* t = get_class_type(kPlain, g_plain_cell, &dealloc_plain);
  ASSERT_NE(t, nullptr);
  // The cell caches the type, so asking again with the same cell gives the same object rather than
  // a second class.
  EXPECT_EQ(get_class_type(kPlain, g_plain_cell, &dealloc_plain), t);
  auto* type = reinterpret_cast<PyObject*>(t);
  // The descriptor gives no module, and the class then reports "builtins"; its empty docstring
  // reads back as None.
  EXPECT_EQ(str_attr(type, "__module__"), "builtins");
  EXPECT_EQ(str_attr(type, "__doc__"), "<none>");
  EXPECT_EQ(PyObject_CallNoArgs(type), nullptr);
  Pending p = take_error();
  EXPECT_EQ(p.type, PyExc_TypeError);
  EXPECT_EQ(p.message, "No constructor defined");
}

TEST(ClassType, DocstringCarriesTheSignature) {
  // The "--" line is CPython's marker between signature and text. An empty docstring still gets
  // the header when there is a signature, while a null signature leaves the docstring as it is.
  EXPECT_EQ(build_class_doc("Assumptions", "Pool-scoped.", "(pool)"), "Assumptions(pool)\n--\n\nPool-scoped.");
  EXPECT_EQ(build_class_doc("ExprPool", "", "()"), "ExprPool()\n--\n\n");
  EXPECT_EQ(build_class_doc("Expr", "", nullptr), "");
  auto* type = reinterpret_cast<PyObject*>(get_class_type(kCounted, g_counted_cell, &dealloc_counted));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(str_attr(type, "__module__"), "veltrane");
  // CPython splits the stored text at the marker, so __doc__ shows the prose alone and
  // __text_signature__ the part in parentheses.
  EXPECT_EQ(str_attr(type, "__doc__"), "A test class.");
  EXPECT_EQ(str_attr(type, "__text_signature__"), "(tag)");
}

TEST(ClassType, InstanceReleasesItsValueAndItsType) {
  PyTypeObject* t = get_class_type(kCounted, g_counted_cell, &dealloc_counted);
  auto* type = reinterpret_cast<PyObject*>(t);
  // Taken as a baseline once the type exists, since the cell and the type itself already hold
  // references to it.
  const Py_ssize_t type_refs = Py_REFCNT(type);
  const int released = g_released;
  PyObject* obj = new_instance(t, Counted(7));
  EXPECT_EQ(instance_value<Counted>(obj).tag, 7);
  // An instance of a heap type owns a reference to its type. The dealloc must give it back, or the
  // count would grow with each object; the last line of the test checks that.
  EXPECT_EQ(Py_REFCNT(type), type_refs + 1);
  // Instances have no attribute dictionary, so setting an unknown name fails.
  EXPECT_EQ(PyObject_SetAttrString(obj, "anything", Py_None), -1);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  Py_DECREF(obj);
  EXPECT_EQ(g_released, released + 1);
  EXPECT_EQ(Py_REFCNT(type), type_refs);
}

TEST(ClassType, UnsendableInstanceRefusesOtherThreads) {
  PyTypeObject* t = get_class_type(kBound, g_bound_cell, &dealloc_bound);
  ASSERT_NE(t, nullptr);
  PyObject* obj = new_instance(t, Counted(1));
  EXPECT_NO_THROW(check_owner_thread(obj, kBound));
  std::string message;
  {
    test::ReleasedGil released;
    std::thread other([&] {
      // The panic is caught inside the thread and its text copied out, because an exception that
      // leaves a std::thread's function ends the process.
      try {
        check_owner_thread(obj, kBound);
      } catch (const Panic& p) {
        message = p.what();
      }
    });
    other.join();
  }
  EXPECT_EQ(message, "veltrane::PyBound is unsendable, but sent to another thread");
  EXPECT_NO_THROW(check_owner_thread(obj, kBound));  // still fine at home

  // Dropped elsewhere: the value leaks, the drop is reported, nothing is raised.
  Ref seen = Ref::steal(PyList_New(0));
  Ref sys = Ref::steal(PyImport_ImportModule("sys"));
  Ref old_hook = Ref::steal(PyObject_GetAttrString(sys.get(), "unraisablehook"));
  Ref append = Ref::steal(PyObject_GetAttrString(seen.get(), "append"));
  // With the list's append as the hook, each unraisable error reported by the interpreter becomes
  // one element of `seen`.
  PyObject_SetAttrString(sys.get(), "unraisablehook", append.get());
  const int released = g_released;
  {
    test::ReleasedGil released_gil;
    std::thread other([&] {
      HeldGil gil;
      // Drops the only reference, so the dealloc runs here, on a thread that does not own the
      // object but does hold the interpreter lock.
      Py_DECREF(obj);
      EXPECT_FALSE(PyErr_Occurred());
    });
    other.join();
  }
  // The old hook goes back before the checks, since a failing ASSERT returns from the test at once
  // and would leave the replacement installed.
  PyObject_SetAttrString(sys.get(), "unraisablehook", old_hook.get());
  // An unchanged count shows that the value's destructor did not run on the foreign thread.
  EXPECT_EQ(g_released, released);
  ASSERT_EQ(PyList_Size(seen.get()), 1);
  Ref exc = Ref::steal(PyObject_GetAttrString(PyList_GetItem(seen.get(), 0), "exc_value"));
  EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), PyExc_RuntimeError);
  EXPECT_EQ(text_of(exc.get()), "veltrane::PyBound is unsendable, but is being dropped on another thread");
}

}  // namespace
}  // namespace veltrane::py
