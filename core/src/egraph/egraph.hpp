#pragma once
// A small equality-saturation engine driven by a program text.
//
// An e-graph holds terms of user-declared datatypes: hash-consed e-nodes
// (a constructor applied to argument values) grouped into e-classes of
// terms known to be equal. Rewrite rules are matched against the e-graph
// (e-matching) and their right-hand sides merged into the matched classes;
// after every round the e-graph is rebuilt, restoring congruence (equal
// arguments make equal applications). Extraction picks, for a class, the
// term with the fewest constructor applications.
//
// The program language, one command per parenthesised form (";" starts a
// comment that runs to the end of the line):
//
//   (set-option iteration_limit N)   the program runs at most N rule
//                                    iterations in total, over all its runs
//   (datatype S (C T ...) ...)       declares the sort S and its constructors;
//                                    a field type T is i64, String or a sort
//   (ruleset R)                      declares a named rule set
//   (rewrite LHS RHS [:ruleset R])   LHS => RHS; variables are bare names
//   (rule (FACT ...) (ACTION ...) [:ruleset R])
//                                    FACT: (= T T ...) or a term that must
//                                    exist; ACTION: (union T T) or a term
//   (let NAME TERM)                  adds TERM and names its class
//   (run [R] N)                      N iterations of R (the unnamed rule set
//                                    when R is absent), fewer when the e-graph
//                                    saturates or the iteration limit is used up
//   (extract TERM)                   outputs the cheapest term of TERM's class
//
// Terms: (C arg ...) applies a constructor; integers are i64 literals,
// "..." a string (no escapes: a string ends at the next double quote), a
// bare name a let-bound name or (in rules) a pattern variable. On i64, the
// functions (+ a b) and (* a b) are available in actions and ground terms;
// an overflowing result makes the action that needs it do nothing.
//
// Every iteration first searches all rules of the set against the current
// e-graph, then applies every match, then rebuilds; an iteration that
// changes nothing ends the run as saturated. The budget of the calling
// thread (budget/budget.hpp: cancellation, wall clock, live bytes) is polled
// before each iteration, inside each rule search and between match
// applications; a refusal applies what was found, rebuilds and ends the run
// (and every later one at once), so an extraction still sees a congruent
// e-graph. All orders are deterministic:
// matches are applied in rule and node order, and equal-cost extraction
// choices go to the e-node created first.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veltrane {

struct EgraphError {
  enum class Kind : std::uint8_t {
    Syntax,   // the text is not a sequence of well-formed forms
    Command,  // an unknown command, or one of the wrong shape
    Name,     // an unknown or repeated sort, constructor, rule set, option or name
    Type,     // a term of the wrong type or arity
    Literal,  // an integer literal outside the 64-bit range, an overflow in a ground term
    Limit,    // a term or pattern nested beyond what the engine accepts
  };
  Kind kind;
  std::size_t line;  // 1-based line of the offending form
  std::string message;

  // "line <n>: <message>"
  std::string display() const;
};

// Why one run command ended.
enum class RunStop : std::uint8_t {
  Saturated,       // an iteration changed nothing
  IterationsDone,  // the requested number of iterations ran
  IterationLimit,  // the program's iteration limit was used up
  Budget,          // the caller's budget or the cancellation flag stopped it
};

struct RunReport {
  std::string ruleset;       // "" for the unnamed rule set
  std::uint64_t iterations;  // iterations run, the saturating one included
  RunStop stop;
};

class EGraph {
 public:
  EGraph();
  ~EGraph();
  EGraph(const EGraph&) = delete;
  EGraph& operator=(const EGraph&) = delete;

  // Runs the commands of `program` in order. The value holds one text per
  // command that outputs (each extract), in command order. On an error the
  // commands before the failing one have taken effect.
  Result<std::vector<std::string>, EgraphError> run_program(std::string_view program);

  // One report per run command executed so far.
  const std::vector<RunReport>& run_reports() const;
  // Live e-nodes and e-classes.
  std::size_t node_count() const;
  std::size_t class_count() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace veltrane
