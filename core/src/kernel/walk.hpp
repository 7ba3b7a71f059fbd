#pragma once
// Read-only queries over the nodes of a pool: operand accessors, symbol and
// domain-fact walkers, dependency tests, exact small-integer evaluation, a
// size measure, and the depth guards that keep recursive engine code off
// expressions nested too deeply to recurse over.

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/small_int_map.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The largest node depth (leaves have depth 1) that recursive engine entry
// points accept.
inline constexpr std::uint32_t MAX_EXPR_DEPTH = 2048;

struct DepthLimitError {
  std::uint32_t depth;
  std::uint32_t limit = MAX_EXPR_DEPTH;

  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The longest text one rendering of an expression for outside use may
// produce. An expression can be small as a DAG and astronomically long as a
// text (kernel/dag.hpp): renderers that print outside input measure the
// text on the DAG first and refuse one past this limit.
inline constexpr std::uint64_t kMaxRenderedBytes = std::uint64_t{1} << 28;

struct TextLimitError {
  // Exact: `bytes` is the text's length; AtLeast: a bound from below.
  enum class Kind : std::uint8_t { Exact = 0, AtLeast = 1 };
  static constexpr std::size_t kKinds = 2;
  Kind kind;
  std::uint64_t bytes;
  std::uint64_t limit = kMaxRenderedBytes;

  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// Operand accessors (see the table in the implementation).
std::vector<ExprId> operands(const ExprPool& pool, ExprId id);
std::vector<ExprId> operands_with_big_o(const ExprPool& pool, ExprId id);
// The factors of a Mul; none for any other kind.
std::optional<std::vector<ExprId>> mul_args(const ExprPool& pool, ExprId id);
// The factors of a Mul; [id] for any other kind.
std::vector<ExprId> mul_factors(const ExprPool& pool, ExprId id);

std::optional<std::string> symbol_name(const ExprPool& pool, ExprId id);
std::string symbol_name_or_x(const ExprPool& pool, ExprId id);
// Integer n as n/1, a Rational as itself; none otherwise (Floats included).
std::optional<BigRat> node_rational_value(const ExprPool& pool, ExprId id);
// False only for the Integer node 1.
bool is_not_one(const ExprPool& pool, ExprId id);
// The first NaN or infinite Float of the node, depth first in child order
// (ExprPool::holds_non_finite_float leads the way down); none when it holds
// none.
std::optional<ExprId> first_non_finite_float(const ExprPool& pool, ExprId id);
// Pow: size(base) + 2 + size(exp); Add, Mul, Func: sum of (size(arg) + 1);
// every other node 0.
std::uint64_t expr_size(const ExprPool& pool, ExprId id);

// Every Symbol reachable from id through the children of any kind (bound
// variables included).
void collect_symbols(const ExprPool& pool, ExprId id, std::set<ExprId>& out);
// Inserts id when it is a Symbol; returns the node's children in walker order.
std::vector<ExprId> collect_symbols_children(const ExprPool& pool, ExprId id, std::set<ExprId>& out);
// Appends to `out` every Symbol of id not yet in it, in first-seen order of
// a depth-first walk through Pow (base, then exponent), Add, Mul and Func
// arguments; the Symbol "pi" and the Symbol "I" of domain Complex are
// constants, not free symbols, and other node kinds contribute nothing.
void collect_free_symbols(const ExprPool& pool, ExprId id, std::vector<ExprId>& out);
// One step of a caller-driven walk collecting (positive, s) and (non-zero, s)
// facts of Positive and NonZero symbols, in depth-first, left-to-right order
// of first discovery. The caller pushes the root and pops until empty.
void collect_domain_facts_step(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts,
                               std::vector<ExprId>& stack);
// All facts of one walk from `root`, each distinct node stepped once.
std::vector<SideCondition> collect_domain_facts(const ExprPool& pool, ExprId root);

// True when expr does not depend on var. Searches every node kind; the bound
// variable of a quantifier or of a RootSum hides its occurrences in the body.
bool is_free_of(const ExprPool& pool, ExprId expr, ExprId var);
bool is_free_of_uncached(const ExprPool& pool, ExprId expr, ExprId var);
// is_free_of against one var for many nodes of one walk, answers kept
// between the questions: asking about every node of a DAG costs one walk.
class FreeOfTest {
 public:
  FreeOfTest(const ExprPool& pool, ExprId var) : pool_(pool), var_(var) {}
  bool operator()(ExprId expr);

 private:
  // A sum, product, function or power being searched: its operands (the
  // node's own list, or the base and exponent) and the next one to look at.
  struct Frame {
    ExprId id;
    const IdList* args;
    std::array<ExprId, 2> pow;
    std::size_t next, count;
  };
  // The answer when it needs no search of this kind: the variable, a node
  // already decided, a leaf, or a kind with binders (the general test).
  std::optional<bool> known(ExprId e);

  const ExprPool& pool_;
  ExprId var_;
  SmallIntMap<ExprId, bool> memo_;
  // The memo of the general test, for the kinds with binders.
  absl::flat_hash_map<ExprId, bool, KeyedIntHash> general_memo_;
  std::vector<Frame> stack_;
};
// True when target occurs in expr through Add, Mul, Func and Pow children.
bool contains_subexpr(const ExprPool& pool, ExprId expr, ExprId target);

// Exact value of a constant integer expression of Integer, Add, Mul and Pow
// nodes, nested at most `budget` levels; none on overflow or anything else.
std::optional<std::int64_t> expr_as_small_int(const ExprPool& pool, ExprId id, unsigned budget);

// Depth guards. They read the stored depth and never recurse.
std::optional<DepthLimitError> check_depth(const ExprPool& pool, ExprId id);
std::optional<DepthLimitError> check_depth_all(const ExprPool& pool, const std::vector<ExprId>& ids);
// Text guards, measured on the DAG: the length of display_plain's text
// (plain_text_length), and a bound from below of the LaTeX and Unicode texts
// (typeset_text_lower_bound), past kMaxRenderedBytes. A typeset text whose
// bound from above (typeset_text_length) passes the limit while this one
// does not is measured as it is written (TypesetPollScope).
std::optional<TextLimitError> check_plain_text_length(const ExprPool& pool, ExprId id);
std::optional<TextLimitError> check_typeset_text_length(const ExprPool& pool, ExprId id);
// The guard of a text that writes every symbol occurrence out (an export to
// SMT-LIB, C or Lean): symbol_occurrences past kMaxRenderedBytes.
std::optional<TextLimitError> check_written_text_length(const ExprPool& pool, ExprId id);
// As check_depth, except that an expression deeper than the limit passes when
// it holds no Positive or NonZero symbol (the simplifier then never runs its
// recursive assumption-driven rebuild on it).
std::optional<DepthLimitError> check_depth_simplify(const ExprPool& pool, ExprId id);

}  // namespace veltrane
