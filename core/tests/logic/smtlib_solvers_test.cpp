// Exported scripts checked by real SMT solvers: every script of the table
// must be accepted by z3 and by cvc5, and where `satisfiable` decides a
// formula the solvers' sat / unsat answer must agree with it. A solver that
// is not installed skips its test.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "logic/formula.hpp"
#include "logic/smtlib.hpp"

namespace veltrane {
namespace {

// What a shell command left behind. `output` holds stdout and stderr in the order they arrived,
// and `status` is the exit code, or -1 when the command could not be started or did not end by a
// normal exit.
struct RunResult {
  std::string output;
  int status;
};

// Runs the command through the shell and reads its pipe until end of file before closing it, so a
// solver that prints a long model is never stopped by a full pipe.
RunResult run(const std::string& command) {
  RunResult r{"", -1};
  // Stderr is merged into the pipe so that a solver's complaint lands in `output`, where answer()
  // searches it and compares it.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  int status = pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit. A solver killed by a signal gets -1, which
  // no check for 0 can mistake for success.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// `command -v` belongs to the shell that popen starts and exits with 0 only when the name
// resolves. A failed popen gives -1 and so counts as not installed.
bool have(const char* binary) { return run(std::string("command -v ") + binary).status == 0; }

// Owns one script file on disk for as long as the object lives, so the solver run must finish
// before the object goes out of scope.
class TempScript {
 public:
  explicit TempScript(const std::string& text) {
    static int counter = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps
    // scripts of one process apart: answer() can hold two of them at once.
    path_ = std::filesystem::temp_directory_path() /
            ("veltrane_smt_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".smt2");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any solver opens it.
    std::ofstream(path_) << text;
  }
  ~TempScript() {
    // The overload taking an error code does not throw, which matters in a destructor; a file that
    // is already gone is simply ignored.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// One row of the table. `what` only labels failures; an empty `logic` leaves the choice of logic
// to the exporter.
struct Case {
  std::string what;
  ExprId formula;
  std::optional<std::string> logic;
};

// `pool` has to stay the first member, because the symbols after it are created in it by their
// initialisers, which run in declaration order.
class SmtlibSolvers : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId m = pool.symbol("m", Domain::Integer);
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId nn = pool.symbol("n", Domain::NonNegative);
  ExprId z = pool.symbol("z", Domain::NonZero);

  ExprId i(int v) { return pool.integer(v); }
  ExprId q(int a, int b) { return pool.rational_i32(a, b); }
  ExprId And(std::vector<ExprId> v) { return pool.pred_and(std::move(v)); }
  ExprId Or(std::vector<ExprId> v) { return pool.pred_or(std::move(v)); }

  std::vector<Case> table() {
    ExprId sq = pool.mul({x, x});
    // Names that cannot stand bare in a script: a reserved word, one with a space, one starting
    // with a digit and one outside ASCII. They show that real solvers take the quoted forms.
    ExprId odd1 = pool.symbol("assert", Domain::Real);
    ExprId odd2 = pool.symbol("a b", Domain::Real);
    ExprId odd3 = pool.symbol("2x", Domain::Integer);
    ExprId odd4 = pool.symbol("\u03b1", Domain::Positive);
    // Satisfiable and unsatisfiable rows sit side by side, often differing only in sort: 0 < k < 1
    // has no integer solution although 0 < x < 1 has real ones, while 1/2 < k < 3/2 holds at k =
    // 1. The linear system x - y = 1, x + y = 3 is met at x = 2, y = 1.
    return {
        {"real interval", And({pool.gt(x, i(0)), pool.lt(x, i(1))}), {}},
        {"empty real interval", And({pool.gt(x, i(0)), pool.lt(x, i(0))}), {}},
        {"no integer strictly between 0 and 1", And({pool.gt(k, i(0)), pool.lt(k, i(1))}), {}},
        {"integer near a rational point", And({pool.gt(k, q(1, 2)), pool.lt(k, q(3, 2))}), {}},
        {"negative positive symbol", pool.lt(p, i(0)), {}},
        {"non-negative at zero", pool.le(nn, i(0)), {}},
        {"non-zero at zero", pool.pred_eq(z, i(0)), {}},
        {"non-zero squeezed to zero", And({pool.ge(z, i(0)), pool.le(z, i(0))}), {}},
        {"negative square", pool.lt(sq, i(0)), {}},
        {"square above two", pool.gt(sq, i(2)), {}},
        {"integer square two", pool.pred_eq(pool.mul({k, k}), i(2)), {}},
        {"int below real below three", And({pool.lt(k, y), pool.lt(y, i(3))}), {}},
        {"linear system",
         And({pool.pred_eq(pool.add({x, pool.mul({i(-1), y})}), i(1)), pool.pred_eq(pool.add({x, y}), i(3))}),
         {}},
        {"point and its negation", And({pool.pred_ne(x, i(1)), pool.pred_eq(x, i(1))}), {}},
        {"or answered by a side", And({Or({pool.lt(x, i(0)), pool.gt(x, i(1))}), pool.pred_eq(x, q(1, 2))}), {}},
        {"or with a satisfiable side", And({Or({pool.ge(x, i(3)), pool.lt(x, i(3))}), pool.pred_eq(x, q(1, 2))}), {}},
        {"forall over a positive symbol", pool.forall(p, pool.gt(p, i(0))), {}},
        {"exists positive", pool.exists(x, pool.gt(x, i(0))), {}},
        {"forall real is unknown to ranges", pool.forall(x, pool.gt(x, i(0))), {}},
        {"negated forall", pool.pred_not(pool.forall(x, pool.gt(x, i(0)))), {}},
        {"captured variable",
         And({pool.lt(x, i(0)),
              pool.exists(pool.symbol("w", Domain::Real), pool.gt(pool.symbol("w", Domain::Real), i(0)))}),
         {}},
        {"forall integer square", pool.forall(m, pool.ge(pool.mul({m, m}), i(0))), {}},
        {"exists integer above real", pool.exists(m, pool.gt(m, y)), {}},
        {"absolute values", And({pool.lt(pool.func("abs", {y}), i(1)), pool.gt(pool.func("abs", {k}), i(2))}), {}},
        {"piecewise", pool.pred_eq(pool.piecewise({{pool.gt(x, i(0)), x}}, pool.mul({i(-1), x})), i(3)), {}},
        {"mixed piecewise", pool.lt(pool.piecewise({{pool.gt(k, i(0)), q(1, 2)}}, k), i(0)), {}},
        {"reciprocal", And({pool.gt(pool.pow(x, i(-1)), i(2)), pool.gt(x, i(0))}), {}},
        {"integer reciprocal", pool.pred_eq(pool.pow(k, i(-2)), q(1, 4)), {}},
        {"cube", pool.pred_eq(pool.pow(x, i(3)), i(-8)), {}},
        {"negative rational bound", pool.lt(q(-3, 4), x), {}},
        {"rational point", pool.pred_eq(x, q(-3, 4)), {}},
        {"integer equality from the left", pool.pred_eq(i(-7), k), {}},
        {"quoted names",
         And({pool.gt(odd1, i(0)), pool.lt(odd2, i(1)), pool.pred_eq(odd3, i(3)), pool.lt(odd4, i(1))}),
         {}},
        {"not-equal", pool.pred_ne(x, i(1)), {}},
        {"true", pool.pred_true(), {}},
        {"false", pool.pred_false(), {}},
        {"requested ALL", pool.lt(k, y), std::string("ALL")},
        {"requested AUFNIRA", pool.forall(x, pool.ge(sq, i(0))), std::string("AUFNIRA")},
        {"requested QF_NIRA over reals", pool.gt(pool.add({p, i(1)}), i(2)), std::string("QF_NIRA")},
        {"requested LIRA over reals", pool.exists(p, pool.lt(p, q(1, 3))), std::string("LIRA")},
    };
  }

  // z3 4.8 does not know the logic names LIRA and NIRA, which SMT-LIB 2.6
  // lists; it says so and goes on with all of its theories. That notice is
  // the only output tolerated besides the answer.
  static void strip_ignored_logic(std::string& output, const std::string& script) {
    // The search includes the opening "(set-logic ", so QF_LIRA or AUFNIRA does not match and
    // their output is left alone.
    for (const char* logic : {"LIRA", "NIRA"}) {
      if (script.find(std::string("(set-logic ") + logic + ")\n") == std::string::npos) continue;
      const std::string notice =
          std::string("unsupported\n; ignoring unsupported logic ") + logic + " line: 2 position: 1\n";
      // Only a notice at the very start is removed; anything else the solver prints stays in and
      // fails the checks in answer().
      if (output.rfind(notice, 0) == 0) output.erase(0, notice.size());
    }
  }

  // The first line of the solver's answer, after checking that it accepted
  // the script: a clean run when satisfiable; when unsatisfiable, the model
  // request may only be refused, and the script without it runs cleanly.
  std::string answer(const std::string& solver_cmd, const Case& c) {
    auto full = to_smtlib(c.formula, pool, {c.logic, true, true});
    EXPECT_TRUE(full.ok()) << c.what << ": " << (full.ok() ? "" : full.error().display());
    // The expectation above does not stop the function, so this return keeps a failed export from
    // being dereferenced. The empty answer equals neither "sat" nor "unsat".
    if (!full.ok()) return "";
    TempScript script(*full);
    RunResult r = run(solver_cmd + " " + script.path());
    strip_ignored_logic(r.output, *full);
    // Without a newline `find` gives npos and the whole output becomes the first line.
    std::string first = r.output.substr(0, r.output.find('\n'));
    EXPECT_TRUE(first == "sat" || first == "unsat" || first == "unknown") << c.what << "\n"
                                                                          << *full << "\n"
                                                                          << r.output;
    // After "sat" the model request must work too, hence the search for "error" through the whole
    // output and not just its first line.
    if (first == "sat") {
      EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
      EXPECT_EQ(r.output.find("error"), std::string::npos) << c.what << "\n" << *full << "\n" << r.output;
    } else {
      // A solver refuses a model after "unsat", and may after "unknown", so the first run's exit
      // code says nothing here. The second script leaves the request out and must print exactly
      // the same answer and nothing more.
      auto plain = to_smtlib(c.formula, pool, {c.logic, true, false});
      TempScript script2(*plain);
      RunResult r2 = run(solver_cmd + " " + script2.path());
      strip_ignored_logic(r2.output, *plain);
      EXPECT_EQ(r2.output, first + "\n") << c.what << "\n" << *plain;
      EXPECT_EQ(r2.status, 0) << c.what;
    }
    return first;
  }

  // `binary` is the name looked up and reported, `cmd` the full command line. GTEST_SKIP returns
  // from this function only, so the tests call it as their last statement.
  void check_with(const char* binary, const std::string& cmd) {
    if (!have(binary)) GTEST_SKIP() << binary << " is not installed";
    int decided_by_us = 0;
    for (const Case& c : table()) {
      std::string a = answer(cmd, c);
      SatOutcome ours = satisfiable(c.formula, pool);
      // A row left open by either side is not compared, but answer() has already checked that its
      // script was accepted.
      if (ours.kind == SatOutcome::Kind::Unknown || a == "unknown") continue;
      ++decided_by_us;
      EXPECT_EQ(a, ours.kind == SatOutcome::Kind::Satisfiable ? "sat" : "unsat") << binary << ": " << c.what;
    }
    // Without this floor the test would pass even if `satisfiable` answered Unknown for every row
    // and nothing was compared.
    EXPECT_GE(decided_by_us, 15);
  }
};

// z3 takes its time limit in seconds.
TEST_F(SmtlibSolvers, Z3AcceptsTheScriptsAndAgrees) { check_with("z3", "z3 -T:30 -smt2"); }

// cvc5 takes its limit in milliseconds, so this is the same 30 seconds as for z3.
TEST_F(SmtlibSolvers, Cvc5AcceptsTheScriptsAndAgrees) { check_with("cvc5", "cvc5 --tlimit=30000 --lang smt2"); }

}  // namespace
}  // namespace veltrane
