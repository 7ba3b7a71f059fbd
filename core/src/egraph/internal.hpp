#pragma once
// The pieces of the e-graph engine: the form reader, the e-graph proper
// (hash-consing, union-find, rebuilding), compiled rule terms, e-matching
// and extraction. Only the engine's own files include this header.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/siphash.hpp"
#include "egraph/egraph.hpp"

namespace veltrane::egraph_detail {

// --- forms ---------------------------------------------------------------------

// One form of the program text. Lists keep their elements as a contiguous
// range of `SxTree::kids`; atoms point into the text.
struct Sx {
  enum class Kind : std::uint8_t { List, Symbol, Int, String };
  Kind kind;
  std::uint32_t pos;    // byte offset of the form in the text
  std::uint32_t first;  // List: index of the first element in kids; atoms: offset of the text
  std::uint32_t count;  // List: number of elements; atoms: length of the text
  std::int64_t value;   // Int: the value
};

struct SxTree {
  std::string_view text;
  std::vector<Sx> nodes;
  std::vector<std::uint32_t> kids;
  std::vector<std::uint32_t> top;  // the top-level forms, in order

  const Sx& at(std::uint32_t i) const { return nodes[i]; }
  std::uint32_t kid(const Sx& list, std::uint32_t k) const { return kids[list.first + k]; }
  std::string_view atom_text(const Sx& a) const { return text.substr(a.first, a.count); }
  bool is_symbol(std::uint32_t i, std::string_view s) const {
    return nodes[i].kind == Sx::Kind::Symbol && atom_text(nodes[i]) == s;
  }
  std::size_t line_of(std::uint32_t pos) const;
};

// Reads every form of the text, without recursion (terms may nest deeply).
Result<SxTree, EgraphError> read_forms(std::string_view text);

// --- values and types --------------------------------------------------------------

// A value is an e-class id, the bits of an i64 or the index of a string,
// as the type of its position says.
using Value = std::uint64_t;
using ClassId = std::uint32_t;
using NodeId = std::uint32_t;

struct Type {
  enum class Base : std::uint8_t { I64, String, Sort };
  Base base;
  std::uint32_t sort = 0;  // for Sort
  bool operator==(const Type&) const = default;
  bool is_sort() const { return base == Base::Sort; }
};

struct Constructor {
  std::string name;
  std::uint32_t sort;
  std::vector<Type> fields;
};

// --- the e-graph ---------------------------------------------------------------------

struct ENode {
  std::uint32_t op;       // constructor index
  std::uint32_t args_at;  // first argument in Graph::args
  ClassId cls;            // the class it was put in (find() for the current one)
  bool dead = false;      // a duplicate found while rebuilding; ignored from then on
};

struct EClass {
  std::vector<NodeId> nodes;    // members (dead ones included until dropped)
  std::vector<NodeId> parents;  // e-nodes that hold this class as an argument
};

class Graph {
 public:
  explicit Graph(const std::vector<Constructor>& ctors);

  // The class of the e-node op(args), created when absent. The arguments are
  // canonicalised first; `args` holds one value per field.
  ClassId add(std::uint32_t op, const Value* args);
  // Merges two classes; false when they are one already.
  bool merge(ClassId a, ClassId b);
  ClassId find(ClassId c);
  // Restores the invariants after merges: every live e-node's arguments are
  // canonical and no two live e-nodes are equal (congruence closure).
  void rebuild();

  // Registers a constructor declared after the graph was made.
  void constructors_changed();

  std::uint32_t arity(NodeId n) const { return static_cast<std::uint32_t>((*ctors_)[nodes_[n].op].fields.size()); }
  const Value* args(NodeId n) const { return args_.data() + nodes_[n].args_at; }
  const ENode& node(NodeId n) const { return nodes_[n]; }
  std::size_t node_total() const { return nodes_.size(); }
  const EClass& eclass(ClassId c) const { return classes_[c]; }
  std::size_t class_total() const { return classes_.size(); }
  std::uint32_t class_sort(ClassId c) const { return class_sort_[c]; }
  const std::vector<NodeId>& nodes_with_op(std::uint32_t op) const;
  const std::vector<Constructor>& ctors() const { return *ctors_; }

  // Bumped whenever an e-node is created or two classes merge.
  std::uint64_t version() const { return version_; }
  std::size_t live_nodes() const { return live_nodes_; }
  std::size_t live_classes() const { return live_classes_; }

 private:
  struct Probe {
    std::uint32_t op;
    const Value* args;
    std::uint32_t arity;
  };
  struct MemoHash {
    using is_transparent = void;
    const Graph* g;
    HashKeys keys;
    std::size_t operator()(NodeId n) const;
    std::size_t operator()(const Probe& p) const;
  };
  struct MemoEq {
    using is_transparent = void;
    const Graph* g;
    bool operator()(NodeId a, NodeId b) const;
    bool operator()(const Probe& a, NodeId b) const;
    bool operator()(NodeId a, const Probe& b) const { return (*this)(b, a); }
  };

  Probe probe_of(NodeId n) const { return Probe{nodes_[n].op, args(n), arity(n)}; }
  bool canonical(NodeId n);
  void canonicalise(NodeId n);

  const std::vector<Constructor>* ctors_;
  std::vector<ENode> nodes_;
  std::vector<Value> args_;
  std::vector<ClassId> uf_;
  std::vector<EClass> classes_;
  std::vector<std::uint32_t> class_sort_;
  std::vector<std::vector<NodeId>> by_op_;
  absl::flat_hash_set<NodeId, MemoHash, MemoEq> memo_;
  std::vector<NodeId> dirty_;
  std::vector<Value> scratch_;
  std::uint64_t version_ = 0;
  std::size_t live_nodes_ = 0;
  std::size_t live_classes_ = 0;
};

// --- compiled terms of rules ----------------------------------------------------------------

struct Term {
  enum class Kind : std::uint8_t { Var, Lit, Global, Ctor, Call };
  enum class Op : std::uint8_t { Add, Mul };  // Call
  Kind kind;
  Op op = Op::Add;
  Type type;
  std::uint32_t id = 0;  // Var: variable index; Global: global index; Ctor: constructor index
  Value lit = 0;         // Lit
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct Fact {
  std::vector<std::uint32_t> terms;  // (= t ...) has several; a bare term one
  bool equality;
};

struct Action {
  enum class Kind : std::uint8_t { Union, Make };
  Kind kind;
  std::uint32_t a;
  std::uint32_t b = 0;
};

struct Rule {
  std::vector<Term> terms;
  std::vector<std::uint32_t> kids;
  std::vector<Type> var_types;
  std::vector<Fact> facts;
  std::vector<Action> actions;
  std::uint32_t ruleset;
};

struct Global {
  std::string name;
  Type type;
  Value value;  // a class id for sorts (find() before use)
};

// Name tables (constructor, string and global names) hash with the keyed
// text hash.
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
using NameIndex = absl::flat_hash_map<std::string, std::uint32_t, KeyedTextHash, TextEq>;

// A non-owning reference to a callable, for the continuations of e-matching.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef>>>
  FnRef(F&& f)  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Every binding of the rule's variables that satisfies its facts, searched
// on the current e-graph (which must be rebuilt). Calls `found` once per
// match, in a deterministic order. False when a budget poll stopped the
// search early (the matches found until then have been reported).
bool search_rule(Graph& g, const Rule& rule, const std::vector<Global>& globals,
                 FnRef<void(const std::vector<Value>&)> found);

// The value of an action term under a binding; nothing when an i64
// operation overflows.
std::optional<Value> eval_term(Graph& g, const Rule& rule, std::uint32_t t, const std::vector<Value>& subst,
                               const std::vector<Global>& globals);

// Checked i64 arithmetic of the functions + and *.
std::optional<std::int64_t> apply_i64(Term::Op op, std::int64_t a, std::int64_t b);

// The text of the cheapest term of each class (fewest constructor
// applications); nothing for a class that holds no finite term.
class Extractor {
 public:
  explicit Extractor(Graph& g);
  std::optional<std::string> term_text(ClassId c, const std::vector<std::string>& strings);

 private:
  Graph& g_;
  std::vector<std::uint64_t> cost_;  // per class, UINT64_MAX when none
  std::vector<NodeId> best_;         // per class
};

// Appends the text of a value of the given type.
void write_value(std::string& out, Type type, Value v, const std::vector<std::string>& strings);

}  // namespace veltrane::egraph_detail

namespace veltrane {

struct EGraph::State {
  std::vector<std::string> sort_names;
  std::vector<egraph_detail::Constructor> ctors;
  egraph_detail::NameIndex sort_index;
  egraph_detail::NameIndex ctor_index;
  egraph_detail::NameIndex ruleset_index;
  egraph_detail::NameIndex global_index;
  std::vector<std::string> ruleset_names{""};
  std::vector<egraph_detail::Rule> rules;
  std::vector<egraph_detail::Global> globals;
  std::vector<std::string> strings;
  egraph_detail::NameIndex string_index;
  std::optional<std::uint64_t> iteration_limit;
  std::uint64_t iterations_used = 0;
  std::vector<RunReport> reports;
  egraph_detail::Graph graph{ctors};
};

}  // namespace veltrane
