// The command interpreter of the e-graph program language: declarations,
// rule compilation with type inference, ground terms, runs and extraction.
//
// Rules are compiled into flat term arrays. A rewrite L => R is the rule
// whose one fact binds a hidden root variable to L and whose one action
// merges the root with R. Variables take their type from the position they
// first appear at; an equality fact (= a b ...) gives untyped variables the
// type of its first typed term. Ground terms (let, extract) are evaluated
// with an explicit stack, since the term of a large expression nests as
// deeply as its longest sum.

#include <limits>

#include "budget/budget.hpp"
#include "egraph/internal.hpp"

namespace veltrane {

std::string EgraphError::display() const { return "line " + std::to_string(line) + ": " + message; }

using namespace egraph_detail;

namespace {

// compile_term recurses once per nesting level, so this bounds its use of the native stack. The
// outermost term has depth 0 and depth 256 is still accepted. Ground terms need no such bound
// because ground() keeps its own stack.
constexpr std::uint32_t kMaxPatternDepth = 256;

// Runs one parsed program against a state it does not own. Both members are references, so the
// state and the tree must outlive the interpreter. Declarations, globals, rules and graph changes
// go straight into the state and remain there for the next program.
class Interpreter {
 public:
  Interpreter(EGraph::State& s, const SxTree& tree) : s_(s), t_(tree) {}

  // Forms run in program order, so a name must be declared before it is used. The first error ends
  // the run and the outputs gathered so far are dropped with it, but the effects of the commands
  // before it stay in the state.
  Result<std::vector<std::string>, EgraphError> run() {
    std::vector<std::string> outputs;
    for (std::uint32_t form : t_.top) {
      auto r = command(form, outputs);
      if (!r) return err(std::move(r).error());
    }
    return outputs;
  }

 private:
  using Status = veltrane::Status<EgraphError>;

  // The line reported is that of the form passed in, so callers pass the innermost form that shows
  // the problem where they can.
  Err<EgraphError> fail(EgraphError::Kind kind, std::uint32_t form, std::string message) const {
    return err(EgraphError{kind, t_.line_of(t_.at(form).pos), std::move(message)});
  }

  std::string type_name(Type t) const {
    switch (t.base) {
      case Type::Base::I64: return "i64";
      case Type::Base::String: return "String";
      case Type::Base::Sort: return s_.sort_names[t.sort];
    }
    // Reached only if base holds none of the enumerators; it also gives every path a return value.
    return "?";
  }

  // The id is copied out of the index, so later insertions cannot invalidate the result.
  std::optional<std::uint32_t> lookup(const NameIndex& index, std::string_view name) const {
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }

  // Equal texts get equal ids, which lets a string be held as one Value and compared as a number.
  // The id is the position in s_.strings: with 4 strings stored, a new text becomes id 4.
  std::uint32_t intern_string(std::string_view text) {
    if (auto id = lookup(s_.string_index, text)) return *id;
    auto id = static_cast<std::uint32_t>(s_.strings.size());
    s_.strings.emplace_back(text);
    s_.string_index.emplace(std::string(text), id);
    return id;
  }

  // Empty for anything but a symbol, so callers can test the shape and fetch the text in one step.
  std::optional<std::string_view> symbol(std::uint32_t i) const {
    const Sx& sx = t_.at(i);
    if (sx.kind != Sx::Kind::Symbol) return std::nullopt;
    return t_.atom_text(sx);
  }

  Status command(std::uint32_t form, std::vector<std::string>& outputs) {
    const Sx& sx = t_.at(form);
    // The count is tested before the first element is fetched, since an empty list has none.
    if (sx.kind != Sx::Kind::List || sx.count == 0 || !symbol(t_.kid(sx, 0))) {
      return fail(EgraphError::Kind::Command, form, "a command must be a list headed by its name");
    }
    std::string_view head = *symbol(t_.kid(sx, 0));
    if (head == "datatype") return datatype(form);
    if (head == "ruleset") return ruleset(form);
    if (head == "rewrite") return rewrite(form);
    if (head == "rule") return rule(form);
    if (head == "let") return let(form);
    if (head == "run") return run_command(form);
    if (head == "extract") return extract(form, outputs);
    if (head == "set-option") return set_option(form);
    return fail(EgraphError::Kind::Command, form, "unknown command '" + std::string(head) + "'");
  }

  // --- declarations --------------------------------------------------------------

  Status datatype(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.count < 2 || !symbol(t_.kid(sx, 1))) {
      return fail(EgraphError::Kind::Command, form, "datatype needs a sort name");
    }
    std::string name(*symbol(t_.kid(sx, 1)));
    if (lookup(s_.sort_index, name)) return fail(EgraphError::Kind::Name, form, "sort '" + name + "' already declared");
    auto sort = static_cast<std::uint32_t>(s_.sort_names.size());
    // The sort is registered before its constructors are read, so that they can take fields of
    // their own sort, as in (datatype E (Num i64) (Add E E)).
    s_.sort_names.push_back(name);
    s_.sort_index.emplace(name, sort);
    for (std::uint32_t k = 2; k < sx.count; ++k) {
      const std::uint32_t v = t_.kid(sx, k);
      const Sx& variant = t_.at(v);
      if (variant.kind != Sx::Kind::List || variant.count == 0 || !symbol(t_.kid(variant, 0))) {
        return fail(EgraphError::Kind::Command, v, "a constructor must be a list headed by its name");
      }
      std::string cname(*symbol(t_.kid(variant, 0)));
      // Constructor names share one index across all sorts, because a term names only its
      // constructor and the sort is derived from that.
      if (lookup(s_.ctor_index, cname)) {
        return fail(EgraphError::Kind::Name, v, "constructor '" + cname + "' already declared");
      }
      Constructor ctor{cname, sort, {}};
      // Element 0 is the constructor's name, so fields start at 1. A constructor without fields,
      // such as (Nil), skips the loop.
      for (std::uint32_t f = 1; f < variant.count; ++f) {
        auto field = symbol(t_.kid(variant, f));
        if (!field) return fail(EgraphError::Kind::Command, t_.kid(variant, f), "a field type must be a name");
        // The two built-in names are tested before the declared sorts, so they win over a sort of
        // the same name.
        if (*field == "i64") {
          ctor.fields.push_back(Type{Type::Base::I64});
        } else if (*field == "String") {
          ctor.fields.push_back(Type{Type::Base::String});
        } else if (auto s = lookup(s_.sort_index, *field)) {
          ctor.fields.push_back(Type{Type::Base::Sort, *s});
        } else {
          return fail(EgraphError::Kind::Name, t_.kid(variant, f), "unknown type '" + std::string(*field) + "'");
        }
      }
      // The id is the size before the push, which keeps the index and the s_.ctors vector in step.
      // The emplace must therefore come first.
      s_.ctor_index.emplace(cname, static_cast<std::uint32_t>(s_.ctors.size()));
      s_.ctors.push_back(std::move(ctor));
    }
    // Told once after the loop, when all constructors of this sort are in place.
    s_.graph.constructors_changed();
    return Unit{};
  }

  Status ruleset(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.count != 2 || !symbol(t_.kid(sx, 1)))
      return fail(EgraphError::Kind::Command, form, "ruleset needs one name");
    std::string name(*symbol(t_.kid(sx, 1)));
    if (lookup(s_.ruleset_index, name)) {
      return fail(EgraphError::Kind::Name, form, "rule set '" + name + "' already declared");
    }
    // Id 0 means the unnamed set in ruleset_option and run_command, so ruleset_names must already
    // hold an entry at 0 before the first declaration takes the next position.
    s_.ruleset_index.emplace(name, static_cast<std::uint32_t>(s_.ruleset_names.size()));
    s_.ruleset_names.push_back(name);
    return Unit{};
  }

  Status set_option(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.count != 3 || !symbol(t_.kid(sx, 1))) {
      return fail(EgraphError::Kind::Command, form, "set-option needs an option name and a value");
    }
    std::string_view option = *symbol(t_.kid(sx, 1));
    if (option != "iteration_limit") {
      return fail(EgraphError::Kind::Name, form, "unknown option '" + std::string(option) + "'");
    }
    const Sx& value = t_.at(t_.kid(sx, 2));
    if (value.kind != Sx::Kind::Int || value.value < 0) {
      return fail(EgraphError::Kind::Command, form, "iteration_limit needs a non-negative integer");
    }
    // The limit is compared with s_.iterations_used, which adds up over all runs. Setting it to 10
    // when 10 iterations have been used makes the next run stop before its first iteration.
    s_.iteration_limit = static_cast<std::uint64_t>(value.value);
    return Unit{};
  }

  // The rule set named by a trailing ":ruleset R", the unnamed one when absent.
  Result<std::uint32_t, EgraphError> ruleset_option(std::uint32_t form, std::uint32_t from) {
    const Sx& sx = t_.at(form);
    std::uint32_t set = 0;
    // Options are read in pairs, and a later pair replaces an earlier one: ":ruleset a :ruleset b"
    // selects b, though a must exist too.
    std::uint32_t k = from;
    while (k < sx.count) {
      if (!t_.is_symbol(t_.kid(sx, k), ":ruleset") || k + 1 >= sx.count || !symbol(t_.kid(sx, k + 1))) {
        return fail(EgraphError::Kind::Command, t_.kid(sx, k), "expected ':ruleset <name>'");
      }
      std::string_view name = *symbol(t_.kid(sx, k + 1));
      auto id = lookup(s_.ruleset_index, name);
      if (!id) return fail(EgraphError::Kind::Name, t_.kid(sx, k + 1), "unknown rule set '" + std::string(name) + "'");
      set = *id;
      k += 2;
    }
    return set;
  }

  // --- rule compilation ------------------------------------------------------------

  struct RuleBuilder {
    // Terms refer to each other by index into this rule's arrays, so the rule can be moved into
    // s_.rules once it is complete.
    Rule rule;
    // Maps a variable name to its index in rule.var_types, which is also its slot in the values
    // bound by a match.
    NameIndex vars;
    bool query = true;  // new variables may appear; function calls may not
  };

  // Returns the index of the new term. Children are pushed before their parent, so a child's index
  // is always the lower one.
  std::uint32_t push_term(RuleBuilder& b, Term t) {
    b.rule.terms.push_back(t);
    return static_cast<std::uint32_t>(b.rule.terms.size() - 1);
  }

  // Without an expected type anything passes, and the found type is returned for the caller to
  // store in the term.
  Result<Type, EgraphError> check_type(std::uint32_t form, Type found, std::optional<Type> expected) const {
    if (expected && *expected != found) {
      return fail(EgraphError::Kind::Type, form, "expected " + type_name(*expected) + ", found " + type_name(found));
    }
    return found;
  }

  // The type a term has by itself, when it can be told without context.
  std::optional<Type> own_type(const RuleBuilder& b, std::uint32_t form) const {
    // Only looks: it neither binds variables nor reports errors. An empty result lets the caller
    // try another term or fail with its own message.
    const Sx& sx = t_.at(form);
    switch (sx.kind) {
      case Sx::Kind::Int: return Type{Type::Base::I64};
      case Sx::Kind::String: return Type{Type::Base::String};
      case Sx::Kind::Symbol: {
        std::string_view name = t_.atom_text(sx);
        // Globals come before variables, the same order as in compile_term; a different order
        // could infer one type here and check against another there.
        if (auto g = lookup(s_.global_index, name)) return s_.globals[*g].type;
        if (auto v = lookup(b.vars, name)) return b.rule.var_types[*v];
        return std::nullopt;
      }
      case Sx::Kind::List: {
        if (sx.count == 0) return std::nullopt;
        auto head = symbol(t_.kid(sx, 0));
        if (!head) return std::nullopt;
        if (*head == "+" || *head == "*") return Type{Type::Base::I64};
        if (auto c = lookup(s_.ctor_index, *head)) return Type{Type::Base::Sort, s_.ctors[*c].sort};
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Compiles children left to right, then their parent, and returns the parent's index. With
  // b.query set, an unknown symbol becomes a new variable of the expected type; without it, an
  // unknown symbol is an error. On failure the builder is left half filled and the callers drop
  // it.
  Result<std::uint32_t, EgraphError> compile_term(RuleBuilder& b, std::uint32_t form, std::optional<Type> expected,
                                                  std::uint32_t depth) {
    if (depth > kMaxPatternDepth) {
      return fail(EgraphError::Kind::Limit, form, "rule term nested deeper than 256 levels");
    }
    const Sx& sx = t_.at(form);
    switch (sx.kind) {
      case Sx::Kind::Int: {
        auto ty = check_type(form, Type{Type::Base::I64}, expected);
        if (!ty) return err(std::move(ty).error());
        // The integer is stored as a Value by a cast. A literal has no operator, so Op::Add merely
        // fills the field.
        return push_term(b, Term{Term::Kind::Lit, Term::Op::Add, *ty, 0, static_cast<Value>(sx.value)});
      }
      case Sx::Kind::String: {
        auto ty = check_type(form, Type{Type::Base::String}, expected);
        if (!ty) return err(std::move(ty).error());
        return push_term(b, Term{Term::Kind::Lit, Term::Op::Add, *ty, 0, intern_string(t_.atom_text(sx))});
      }
      case Sx::Kind::Symbol: {
        std::string_view name = t_.atom_text(sx);
        // A name defined by let is never a variable in rules compiled after it. A rule compiled
        // earlier with the same name keeps its variable.
        if (auto g = lookup(s_.global_index, name)) {
          auto ty = check_type(form, s_.globals[*g].type, expected);
          if (!ty) return err(std::move(ty).error());
          // The term holds the global's index, not its value, so the value is looked up when the
          // rule runs.
          return push_term(b, Term{Term::Kind::Global, Term::Op::Add, *ty, *g});
        }
        // A repeated name reuses its index, so both x in (Add x x) are the same variable and must
        // fit the same type.
        if (auto v = lookup(b.vars, name)) {
          auto ty = check_type(form, b.rule.var_types[*v], expected);
          if (!ty) return err(std::move(ty).error());
          return push_term(b, Term{Term::Kind::Var, Term::Op::Add, *ty, *v});
        }
        // Actions may use only variables bound by the facts, since a match carries no value for
        // any other.
        if (!b.query) return fail(EgraphError::Kind::Name, form, "unbound variable '" + std::string(name) + "'");
        if (!expected) {
          return fail(EgraphError::Kind::Type, form, "cannot infer the type of '" + std::string(name) + "'");
        }
        auto v = static_cast<std::uint32_t>(b.rule.var_types.size());
        // The index was taken before this push, so it names the new entry. Binding at once lets
        // the next argument of the same term already see the variable.
        b.rule.var_types.push_back(*expected);
        b.vars.emplace(std::string(name), v);
        return push_term(b, Term{Term::Kind::Var, Term::Op::Add, *expected, v});
      }
      case Sx::Kind::List: break;
    }
    if (sx.count == 0 || !symbol(t_.kid(sx, 0))) {
      return fail(EgraphError::Kind::Command, form, "a term must be a list headed by a constructor or function");
    }
    std::string_view head = *symbol(t_.kid(sx, 0));
    if (head == "+" || head == "*") {
      if (b.query) return fail(EgraphError::Kind::Command, form, "function calls cannot be matched in a query");
      if (sx.count != 3) return fail(EgraphError::Kind::Type, form, "'" + std::string(head) + "' takes two arguments");
      auto ty = check_type(form, Type{Type::Base::I64}, expected);
      if (!ty) return err(std::move(ty).error());
      std::uint32_t kids[2];
      for (std::uint32_t k = 0; k < 2; ++k) {
        // Arguments are compiled before the call's range is chosen, because nested calls append
        // their own ranges to b.rule.kids.
        auto c = compile_term(b, t_.kid(sx, k + 1), Type{Type::Base::I64}, depth + 1);
        if (!c) return c;
        kids[k] = *c;
      }
      Term call{Term::Kind::Call,
                head == "+" ? Term::Op::Add : Term::Op::Mul,
                *ty,
                0,
                0,
                static_cast<std::uint32_t>(b.rule.kids.size()),
                2};
      b.rule.kids.insert(b.rule.kids.end(), kids, kids + 2);
      return push_term(b, call);
    }
    auto op = lookup(s_.ctor_index, head);
    if (!op) return fail(EgraphError::Kind::Name, form, "unknown constructor '" + std::string(head) + "'");
    // The reference stays valid across the recursion below, because compiling a term adds no
    // constructors.
    const Constructor& ctor = s_.ctors[*op];
    // The list has at least its head here, so the subtraction cannot wrap.
    if (sx.count - 1 != ctor.fields.size()) {
      return fail(EgraphError::Kind::Type, form,
                  "'" + ctor.name + "' takes " + std::to_string(ctor.fields.size()) + " arguments, given " +
                      std::to_string(sx.count - 1));
    }
    auto ty = check_type(form, Type{Type::Base::Sort, ctor.sort}, expected);
    if (!ty) return err(std::move(ty).error());
    // Child indices are collected here first, since nested terms append to b.rule.kids meanwhile
    // and would split the range. In a new rule with variables x and y, (Add (Num x) y) makes x
    // term 0, Num term 1 with kids [0], y term 2 and Add term 3. The kids become [0, 0, 2], with
    // Add's range starting at 1 and 2 long.
    std::vector<std::uint32_t> kids;
    for (std::uint32_t k = 1; k < sx.count; ++k) {
      auto c = compile_term(b, t_.kid(sx, k), ctor.fields[k - 1], depth + 1);
      if (!c) return c;
      kids.push_back(*c);
    }
    Term app{Term::Kind::Ctor,
             Term::Op::Add,
             *ty,
             *op,
             0,
             static_cast<std::uint32_t>(b.rule.kids.size()),
             static_cast<std::uint32_t>(kids.size())};
    b.rule.kids.insert(b.rule.kids.end(), kids.begin(), kids.end());
    return push_term(b, app);
  }

  // (= a b ...) or a bare term.
  Status compile_fact(RuleBuilder& b, std::uint32_t form) {
    const Sx& sx = t_.at(form);
    // Set to true only for the (= ...) form; a bare term is a fact with a single entry in terms.
    Fact fact{{}, false};
    if (sx.kind == Sx::Kind::List && sx.count > 0 && t_.is_symbol(t_.kid(sx, 0), "=")) {
      if (sx.count < 3) return fail(EgraphError::Kind::Command, form, "'=' needs at least two terms");
      fact.equality = true;
      std::optional<Type> type;
      // Finds a type before anything is compiled, so the typed term may come last. In (= x (Add a
      // b)) with x new, x gives nothing, Add gives its sort, and x is then bound with that sort.
      // (= x y) with both new is rejected.
      for (std::uint32_t k = 1; k < sx.count && !type; ++k) type = own_type(b, t_.kid(sx, k));
      if (!type) return fail(EgraphError::Kind::Type, form, "cannot infer the type of this equality");
      for (std::uint32_t k = 1; k < sx.count; ++k) {
        auto c = compile_term(b, t_.kid(sx, k), type, 0);
        if (!c) return err(std::move(c).error());
        fact.terms.push_back(*c);
      }
    } else {
      // A lone name or literal is refused, so a bare term is always a list and its head supplies
      // the type.
      if (sx.kind != Sx::Kind::List) return fail(EgraphError::Kind::Command, form, "a fact must be a term or (= ...)");
      auto c = compile_term(b, form, std::nullopt, 0);
      if (!c) return err(std::move(c).error());
      fact.terms.push_back(*c);
    }
    b.rule.facts.push_back(std::move(fact));
    return Unit{};
  }

  Status compile_action(RuleBuilder& b, std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.kind == Sx::Kind::List && sx.count > 0 && t_.is_symbol(t_.kid(sx, 0), "union")) {
      if (sx.count != 3) return fail(EgraphError::Kind::Command, form, "union takes two terms");
      auto type = own_type(b, t_.kid(sx, 1));
      // The second term is asked only when the first has no type of its own. Both are then
      // compiled against the one type, which rejects terms of different sorts.
      if (!type) type = own_type(b, t_.kid(sx, 2));
      // A union merges classes, and only values of a declared sort are class ids, so (union 1 2)
      // is refused.
      if (!type || !type->is_sort()) return fail(EgraphError::Kind::Type, form, "union needs two terms of one sort");
      auto a = compile_term(b, t_.kid(sx, 1), type, 0);
      if (!a) return err(std::move(a).error());
      auto c = compile_term(b, t_.kid(sx, 2), type, 0);
      if (!c) return err(std::move(c).error());
      b.rule.actions.push_back(Action{Action::Kind::Union, *a, *c});
      return Unit{};
    }
    if (sx.kind != Sx::Kind::List) return fail(EgraphError::Kind::Command, form, "an action must be a term or a union");
    auto a = compile_term(b, form, std::nullopt, 0);
    if (!a) return err(std::move(a).error());
    // Make uses one term. Evaluating it is the whole effect, and saturate never reads the second
    // term of such an action.
    b.rule.actions.push_back(Action{Action::Kind::Make, *a});
    return Unit{};
  }

  Status rewrite(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.count < 3) return fail(EgraphError::Kind::Command, form, "rewrite needs a left and a right side");
    const std::uint32_t lhs = t_.kid(sx, 1);
    const std::uint32_t rhs = t_.kid(sx, 2);
    auto set = ruleset_option(form, 3);
    if (!set) return err(std::move(set).error());
    const Sx& l = t_.at(lhs);
    // The left side must be headed by a known constructor because its sort becomes the type of the
    // root variable and of both sides.
    auto head = l.kind == Sx::Kind::List && l.count > 0 ? symbol(t_.kid(l, 0)) : std::nullopt;
    auto op = head ? lookup(s_.ctor_index, *head) : std::nullopt;
    if (!op) return fail(EgraphError::Kind::Command, lhs, "the left side of a rewrite must apply a constructor");

    RuleBuilder b;
    const Type sort{Type::Base::Sort, s_.ctors[*op].sort};
    // This must come before the left side is compiled, so that the root is variable 0 and named
    // variables start at 1. It is not entered in b.vars, so the program cannot refer to it.
    b.rule.var_types.push_back(sort);  // the hidden root variable
    const std::uint32_t root = push_term(b, Term{Term::Kind::Var, Term::Op::Add, sort, 0});
    auto left = compile_term(b, lhs, sort, 0);
    if (!left) return err(std::move(left).error());
    b.rule.facts.push_back(Fact{{root, *left}, true});
    // From here on + and * are allowed and new variables are not. In (rewrite (Add (Num a) (Num
    // b)) (Num (+ a b))) the left side binds a and b as i64 and the right side may add them.
    b.query = false;
    auto right = compile_term(b, rhs, sort, 0);
    if (!right) return err(std::move(right).error());
    b.rule.actions.push_back(Action{Action::Kind::Union, root, *right});
    b.rule.ruleset = *set;
    // The rule is stored only after both sides have compiled, so a failed rewrite adds no rule.
    s_.rules.push_back(std::move(b.rule));
    return Unit{};
  }

  Status rule(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.count < 3 || t_.at(t_.kid(sx, 1)).kind != Sx::Kind::List || t_.at(t_.kid(sx, 2)).kind != Sx::Kind::List) {
      return fail(EgraphError::Kind::Command, form, "rule needs a list of facts and a list of actions");
    }
    auto set = ruleset_option(form, 3);
    if (!set) return err(std::move(set).error());
    RuleBuilder b;
    const Sx& facts = t_.at(t_.kid(sx, 1));
    // Facts share one builder, so a variable typed by an earlier fact can give an equality in a
    // later one its type.
    for (std::uint32_t k = 0; k < facts.count; ++k) {
      if (auto r = compile_fact(b, t_.kid(facts, k)); !r) return r;
    }
    // Must stand between the two loops: facts may bind variables but not call functions, and
    // actions the reverse.
    b.query = false;
    const Sx& actions = t_.at(t_.kid(sx, 2));
    for (std::uint32_t k = 0; k < actions.count; ++k) {
      if (auto r = compile_action(b, t_.kid(actions, k)); !r) return r;
    }
    b.rule.ruleset = *set;
    s_.rules.push_back(std::move(b.rule));
    return Unit{};
  }

  // --- ground terms ---------------------------------------------------------------------

  struct Typed {
    Type type;
    // How to read this depends on the type: an i64 by cast, an index into s_.strings, or a class
    // id.
    Value value;
  };

  // The value of a term without variables; constructor applications are
  // added to the e-graph. Walks with an explicit stack.
  Result<Typed, EgraphError> ground(std::uint32_t root) {
    struct Frame {
      std::uint32_t form;
      std::uint32_t next;  // next element to evaluate (1 = first argument)
      // Size of the values stack when this list was opened; its arguments lie from here to the
      // top.
      std::size_t values_at;
    };
    // For (Add (Num 1) (Num 2)) the value 1 is pushed and replaced by the class of (Num 1), then 2
    // is pushed and replaced by the class of (Num 2). Add finds these two from position 0 and
    // replaces them with its own class.
    std::vector<Frame> frames{Frame{root, 0, 0}};
    std::vector<Typed> values;
    // Scratch space for apply_ground, kept across applications to save allocations.
    std::vector<Value> args;
    while (!frames.empty()) {
      Frame& f = frames.back();
      const Sx& sx = t_.at(f.form);
      if (sx.kind != Sx::Kind::List) {
        auto v = ground_atom(f.form);
        if (!v) return v;
        values.push_back(*v);
        frames.pop_back();
        continue;
      }
      // Zero marks a list not yet opened, so the head is checked and values_at recorded just once,
      // before any argument is evaluated.
      if (f.next == 0) {
        if (sx.count == 0 || !symbol(t_.kid(sx, 0))) {
          return fail(EgraphError::Kind::Command, f.form, "a term must be a list headed by a constructor or function");
        }
        f.next = 1;
        f.values_at = values.size();
      }
      if (f.next < sx.count) {
        // The index is advanced before the push, while f still refers to this frame.
        std::uint32_t kid = t_.kid(sx, f.next++);
        frames.push_back(Frame{kid, 0, 0});  // invalidates f
        continue;
      }
      auto done = apply_ground(f.form, values, f.values_at, args);
      if (!done) return done;
      // Drops the arguments and puts the result in their place, so each finished form leaves
      // exactly one value. At the end only the root's value is left.
      values.resize(f.values_at);
      values.push_back(*done);
      frames.pop_back();
    }
    return values.back();
  }

  Result<Typed, EgraphError> ground_atom(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    switch (sx.kind) {
      case Sx::Kind::Int: return Typed{Type{Type::Base::I64}, static_cast<Value>(sx.value)};
      case Sx::Kind::String: return Typed{Type{Type::Base::String}, intern_string(t_.atom_text(sx))};
      default: {
        std::string_view name = t_.atom_text(sx);
        auto g = lookup(s_.global_index, name);
        if (!g) return fail(EgraphError::Kind::Name, form, "unknown name '" + std::string(name) + "'");
        const Global& gl = s_.globals[*g];
        // The class may have been merged into another since the let, so the stored id is resolved
        // to its current class on each use.
        Value v = gl.type.is_sort() ? Value{s_.graph.find(static_cast<ClassId>(gl.value))} : gl.value;
        return Typed{gl.type, v};
      }
    }
  }

  // The arguments are the values from position at to the top, all evaluated already. ground() has
  // checked that the form is a list headed by a symbol, which the dereference below relies on.
  Result<Typed, EgraphError> apply_ground(std::uint32_t form, const std::vector<Typed>& values, std::size_t at,
                                          std::vector<Value>& args) {
    const Sx& sx = t_.at(form);
    std::string_view head = *symbol(t_.kid(sx, 0));
    const std::size_t given = values.size() - at;
    if (head == "+" || head == "*") {
      if (given != 2) return fail(EgraphError::Kind::Type, form, "'" + std::string(head) + "' takes two arguments");
      for (std::size_t k = 0; k < 2; ++k) {
        if (values[at + k].type.base != Type::Base::I64) {
          return fail(EgraphError::Kind::Type, form, "expected i64, found " + type_name(values[at + k].type));
        }
      }
      auto r = apply_i64(head == "+" ? Term::Op::Add : Term::Op::Mul, static_cast<std::int64_t>(values[at].value),
                         static_cast<std::int64_t>(values[at + 1].value));
      // An empty result means the sum or product does not fit in an i64; it is reported rather
      // than wrapped.
      if (!r) return fail(EgraphError::Kind::Literal, form, "i64 overflow");
      return Typed{Type{Type::Base::I64}, static_cast<Value>(*r)};
    }
    auto op = lookup(s_.ctor_index, head);
    if (!op) return fail(EgraphError::Kind::Name, form, "unknown constructor '" + std::string(head) + "'");
    const Constructor& ctor = s_.ctors[*op];
    if (given != ctor.fields.size()) {
      return fail(EgraphError::Kind::Type, form,
                  "'" + ctor.name + "' takes " + std::to_string(ctor.fields.size()) + " arguments, given " +
                      std::to_string(given));
    }
    args.clear();
    for (std::size_t k = 0; k < given; ++k) {
      if (values[at + k].type != ctor.fields[k]) {
        // Argument k is element k + 1 of the list, after the head, so the error points at the
        // argument itself.
        return fail(EgraphError::Kind::Type, t_.kid(sx, static_cast<std::uint32_t>(k + 1)),
                    "expected " + type_name(ctor.fields[k]) + ", found " + type_name(values[at + k].type));
      }
      args.push_back(values[at + k].value);
    }
    // The checks above ensure that args holds one value of the right type for each declared field.
    return Typed{Type{Type::Base::Sort, ctor.sort}, Value{s_.graph.add(*op, args.data())}};
  }

  // --- let, run, extract ------------------------------------------------------------------

  Status let(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    if (sx.count != 3 || !symbol(t_.kid(sx, 1)))
      return fail(EgraphError::Kind::Command, form, "let needs a name and a term");
    std::string name(*symbol(t_.kid(sx, 1)));
    if (lookup(s_.global_index, name)) return fail(EgraphError::Kind::Name, form, "'" + name + "' is already defined");
    // The name is registered only after its term is evaluated, so a let cannot refer to itself and
    // a failed one leaves the name free.
    auto v = ground(t_.kid(sx, 2));
    if (!v) return err(std::move(v).error());
    s_.global_index.emplace(name, static_cast<std::uint32_t>(s_.globals.size()));
    s_.globals.push_back(Global{name, v->type, v->value});
    return Unit{};
  }

  Status run_command(std::uint32_t form) {
    const Sx& sx = t_.at(form);
    std::uint32_t set = 0;
    std::uint32_t count_at = 1;
    // Three elements mean (run R 5) with a named set, two mean (run 5) with the unnamed set 0.
    if (sx.count == 3) {
      auto name = symbol(t_.kid(sx, 1));
      auto id = name ? lookup(s_.ruleset_index, *name) : std::nullopt;
      if (!id) return fail(EgraphError::Kind::Name, t_.kid(sx, 1), "run names an unknown rule set");
      set = *id;
      count_at = 2;
    } else if (sx.count != 2) {
      return fail(EgraphError::Kind::Command, form, "run takes an optional rule set and an iteration count");
    }
    const Sx& n = t_.at(t_.kid(sx, count_at));
    if (n.kind != Sx::Kind::Int || n.value < 0) {
      return fail(EgraphError::Kind::Command, form, "run needs a non-negative iteration count");
    }
    // Every run that gets past the checks leaves a report. (run 0) records 0 iterations and
    // IterationsDone.
    s_.reports.push_back(saturate(set, static_cast<std::uint64_t>(n.value)));
    return Unit{};
  }

  // Each iteration first collects the matches of all rules in the set, then applies them, then
  // rebuilds the graph. Keeping the phases apart means that no action changes the graph while it
  // is being searched.
  RunReport saturate(std::uint32_t set, std::uint64_t iterations) {
    RunReport report{s_.ruleset_names[set], 0, RunStop::IterationsDone};
    struct Match {
      std::size_t rule;
      // Values of all matches lie end to end, each taking as many as its rule has variables. Two
      // matches of a rule with 3 variables start at 0 and 3.
      std::size_t at;  // first value in `bindings`
    };
    std::vector<Match> matches;
    std::vector<Value> bindings;
    bool stopped = false;
    for (std::uint64_t i = 0; i < iterations; ++i) {
      // Both checks come before the counters, so an iteration that never starts is not counted.
      if (s_.iteration_limit && s_.iterations_used >= *s_.iteration_limit) {
        report.stop = RunStop::IterationLimit;
        break;
      }
      if (poll_budget()) {
        report.stop = RunStop::Budget;
        break;
      }
      ++s_.iterations_used;
      ++report.iterations;
      matches.clear();
      bindings.clear();
      for (std::size_t r = 0; r < s_.rules.size() && !stopped; ++r) {
        if (s_.rules[r].ruleset != set) continue;
        // A false result means the search was cut short; the loop then skips the remaining rules.
        // Matches found up to that point are still applied below.
        stopped = !search_rule(s_.graph, s_.rules[r], s_.globals, [&](const std::vector<Value>& subst) {
          matches.push_back(Match{r, bindings.size()});
          bindings.insert(bindings.end(), subst.begin(), subst.end());
        });
      }
      const std::uint64_t before = s_.graph.version();
      std::vector<Value> subst;
      std::size_t applied = 0;
      for (const Match& m : matches) {
        // Polls at every 256th match, so 255 matches are applied before the first poll, which
        // keeps its cost low.
        if (++applied % 256 == 0 && poll_budget()) {
          stopped = true;
          break;
        }
        const Rule& rule = s_.rules[m.rule];
        // Relies on the search passing one value per entry of var_types, the hidden root of a
        // rewrite included.
        subst.assign(bindings.begin() + static_cast<std::ptrdiff_t>(m.at),
                     bindings.begin() + static_cast<std::ptrdiff_t>(m.at + rule.var_types.size()));
        for (const Action& a : rule.actions) {
          auto x = eval_term(s_.graph, rule, a.a, subst, s_.globals);
          // Make is finished once its term is evaluated. A term without a value skips only this
          // action, and the rule's other actions still run.
          if (a.kind == Action::Kind::Make || !x) continue;
          auto y = eval_term(s_.graph, rule, a.b, subst, s_.globals);
          // The casts hold because rewrite and compile_action admit only terms of a sort to a
          // union.
          if (y) s_.graph.merge(static_cast<ClassId>(*x), static_cast<ClassId>(*y));
        }
      }
      // Runs even after a cut-off, since merges may already have been made and later commands use
      // the same graph.
      s_.graph.rebuild();
      // Tested before the version, so that a cut-off iteration that changed nothing is not
      // reported as saturated.
      if (stopped) {
        report.stop = RunStop::Budget;
        break;
      }
      // An unchanged version means that a full search and its actions added nothing, so further
      // iterations would find the same matches.
      if (s_.graph.version() == before) {
        report.stop = RunStop::Saturated;
        break;
      }
    }
    return report;
  }

  Status extract(std::uint32_t form, std::vector<std::string>& outputs) {
    const Sx& sx = t_.at(form);
    if (sx.count != 2) return fail(EgraphError::Kind::Command, form, "extract takes one term");
    // Evaluating the term also adds it to the graph, so a term not seen before can be extracted.
    auto v = ground(t_.kid(sx, 1));
    if (!v) return err(std::move(v).error());
    // Integers and strings have no class to choose from and are written directly.
    if (!v->type.is_sort()) {
      std::string out;
      write_value(out, v->type, v->value, s_.strings);
      outputs.push_back(std::move(out));
      return Unit{};
    }
    // The extractor reads the graph as it stands, so the rebuild must come before it is built;
    // ground() may just have added nodes.
    s_.graph.rebuild();
    Extractor extractor(s_.graph);
    auto text = extractor.term_text(static_cast<ClassId>(v->value), s_.strings);
    if (!text) return fail(EgraphError::Kind::Command, form, "the class holds no finite term");
    outputs.push_back(std::move(*text));
    return Unit{};
  }

  EGraph::State& s_;
  const SxTree& t_;
};

}  // namespace

EGraph::EGraph() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State type.
EGraph::~EGraph() = default;

// The whole text is read before any command runs, so a text that cannot be read changes nothing.
// The state outlives the call, so a later program can use the sorts, rules and globals of an
// earlier one.
Result<std::vector<std::string>, EgraphError> EGraph::run_program(std::string_view program) {
  auto tree = read_forms(program);
  if (!tree) return err(std::move(tree).error());
  return Interpreter(*state_, *tree).run();
}

// Holds one report per completed run command, in order, across all programs given to this graph.
const std::vector<RunReport>& EGraph::run_reports() const { return state_->reports; }
std::size_t EGraph::node_count() const { return state_->graph.live_nodes(); }
std::size_t EGraph::class_count() const { return state_->graph.live_classes(); }

}  // namespace veltrane
