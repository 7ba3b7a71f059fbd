// Conversion between pool expressions and the e-graph term language, and
// the program text of the strategy.
//
// A left-folded sum of n summands is a term nested n levels deep, so both
// directions work with explicit stacks: the writer with a stack of pending
// pieces (literal text or a sub-expression still to write), the reader with
// a stack of open lists that are converted as they close.

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "kernel/children.hpp"
#include "simplify/egraph_simplify.hpp"

namespace veltrane {
namespace {

// The name goes between quotes with no escaping, and the reader ends a string at the next quote,
// so a name with characters other than ASCII letters, digits and underscores is written as a leaf
// instead.
bool is_name_text(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// These five names must agree with the kFuncs table in TermReader::convert and with the datatype
// in egraph_program_text. A null result sends the writer on to the generic Fn form or to a leaf.
const char* builtin_constructor(std::string_view name) {
  if (name == "sqrt") return "Sqrt";
  if (name == "sin") return "Sin";
  if (name == "cos") return "Cos";
  if (name == "exp") return "Exp";
  if (name == "log") return "Log";
  return nullptr;
}

// The term writer: pieces are written in text order, so leaf names are
// given in depth-first, left-to-right order of first meeting.
class TermWriter {
 public:
  TermWriter(EgraphTermContext& ctx, std::size_t max_bytes) : ctx_(ctx), max_(max_bytes) {}

  // Appends the text of expr; false when the limit was passed.
  bool write(ExprId expr) {
    // Each call runs the stack to empty, so several calls append to the same text, as fold_term
    // needs. After a false return the text is cut short and pieces are still pending, so the
    // writer must be given up.
    todo_.push_back(Piece{expr, nullptr});
    return drain();
  }
  // Appends literal text.
  bool text(const char* t) {
    out_ += t;
    return out_.size() <= max_;
  }
  // Appends the fold of args onto what was written so far, with the given
  // opening text ("(Add " or "(Mul "), given that `opens` openings were
  // already placed before the accumulator.
  std::string& out() { return out_; }

  // The limit is tested after each piece, which bounds the work for shared sub-expressions,
  // written out in full at each use. The text passes the limit by one piece at most, and a text of
  // exactly max_ bytes is accepted.
  bool drain() {
    while (!todo_.empty()) {
      Piece p = todo_.back();
      todo_.pop_back();
      if (p.literal) {
        out_ += p.literal;
      } else {
        expand(p.expr);
      }
      if (out_.size() > max_) return false;
    }
    return true;
  }

  // Pushes the pieces of a left fold: "(Op " × (n-1), a1, then " ai)" for
  // each later argument (pushed in reverse, the stack pops them in order).
  void push_fold(const char* open, const std::vector<ExprId>& args, std::size_t first) {
    // For x + y + z the pieces come off the stack as two openings, x, a space, y, a closing
    // bracket, a space, z and a closing bracket, which reads (Add (Add x y) z). With a single
    // argument both loops are empty and just that argument is written.
    for (std::size_t i = args.size(); i-- > first;) {
      todo_.push_back(Piece{0, ")"});
      todo_.push_back(Piece{args[i], nullptr});
      todo_.push_back(Piece{0, " "});
    }
    // args[first - 1] is the start of the fold, so first must be at least 1 and args must not be
    // empty; expand panics on an empty node before calling.
    todo_.push_back(Piece{args[first - 1], nullptr});
    for (std::size_t i = first; i < args.size(); ++i) todo_.push_back(Piece{0, open});
  }

 private:
  struct Piece {
    ExprId expr;
    const char* literal;  // non-null: literal text
  };

  // Names come from the number of leaves known so far: the first is a0, the next new one a1. A
  // node met again gets its old name, so the engine sees the same variable at each of its uses.
  void leaf(ExprId e) {
    auto it = ctx_.leaf_names.find(e);
    if (it == ctx_.leaf_names.end()) {
      std::string name = "a" + std::to_string(ctx_.leaf_names.size());
      // The name is copied into leaf_ids before it is moved into leaf_names; in the other order a
      // moved-from string would be stored.
      ctx_.leaf_ids.emplace(name, e);
      it = ctx_.leaf_names.emplace(e, std::move(name)).first;
    }
    out_ += "(Var \"";
    out_ += it->second;
    out_ += "\")";
  }

  void expand(ExprId e) {
    const ExprNode& node = ctx_.pool.get(e);
    std::visit(overloaded{
                   [&](const node::Integer& n) {
                     // Num holds a 64-bit integer in the program's datatype. A value that does not
                     // fit goes in as a leaf, so the engine treats it as an opaque variable and
                     // does no arithmetic on it.
                     if (n.value.fits_slong_p()) {
                       out_ += "(Num ";
                       out_ += std::to_string(n.value.get_si());
                       out_ += ")";
                     } else {
                       leaf(e);
                     }
                   },
                   [&](const node::Add& a) {
                     if (a.args.empty())
                       panic("Add node must have at least one argument — ExprPool invariant violated");
                     push_fold("(Add ", a.args, 1);
                   },
                   [&](const node::Mul& m) {
                     if (m.args.empty())
                       panic("Mul node must have at least one argument — ExprPool invariant violated");
                     push_fold("(Mul ", m.args, 1);
                   },
                   [&](const node::Pow& p) {
                     todo_.push_back(Piece{0, ")"});
                     todo_.push_back(Piece{p.exp, nullptr});
                     todo_.push_back(Piece{0, " "});
                     todo_.push_back(Piece{p.base, nullptr});
                     todo_.push_back(Piece{0, "(Pow "});
                   },
                   [&](const node::Func& f) {
                     // A function with no argument or with several is one leaf as a whole, so the
                     // engine does not see into its arguments.
                     if (f.args.size() != 1) return leaf(e);
                     if (const char* c = builtin_constructor(f.name)) {
                       out_ += "(";
                       out_ += c;
                       out_ += " ";
                     } else if (is_name_text(f.name)) {
                       out_ += "(Fn \"";
                       out_ += f.name;
                       out_ += "\" ";
                     } else {
                       return leaf(e);
                     }
                     todo_.push_back(Piece{0, ")"});
                     todo_.push_back(Piece{f.args[0], nullptr});
                   },
                   for_kinds<node::Symbol, node::Rational, node::Float, node::Piecewise, node::Predicate, node::Forall,
                             node::Exists, node::BigO, node::RootSum>([&](const auto&) { leaf(e); }),
               },
               node);
  }

  EgraphTermContext& ctx_;
  std::size_t max_;
  std::string out_;
  std::vector<Piece> todo_;
};

// All openings come first because the fold nests to the left: acc X with y and z gives (Add (Add X
// y) z), and with nothing remaining X is returned as it is. No text can pass the writer's limit
// here, so the results of write can be ignored.
std::string fold_term(const char* open, const std::vector<ExprId>& remaining, std::string acc, EgraphTermContext& ctx) {
  TermWriter w(ctx, std::numeric_limits<std::size_t>::max());
  for (std::size_t i = 0; i < remaining.size(); ++i) w.out() += open;
  w.out() += acc;
  for (ExprId a : remaining) {
    w.out() += " ";
    w.write(a);
    w.out() += ")";
  }
  return std::move(w.out());
}

// --- reader -----------------------------------------------------------------------

// The byte length of the white-space character at s[i] (Unicode White_Space,
// in UTF-8), or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Bytes are compared as unsigned char, since those of 0x80 and above can be negative as plain
  // char. The caller must pass i below s.size().
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
  if (i + 2 >= s.size()) return 0;
  unsigned c1 = b(i + 1), c2 = b(i + 2);
  if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;  // U+1680
  if (c == 0xe2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) return 3;
  if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

std::size_t space_before(std::string_view s, std::size_t end) {
  // The start of the last character is not known, so each length from 1 to 3 is tried. space_at
  // may look past end, and asking for exactly len makes sure that the character found stops at
  // end.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(s, end - len) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  std::size_t j = s.size();
  // A text of white space alone leaves i at the end, so this loop does not run and the view is
  // empty. The result points into the caller's text.
  while (j > i) {
    std::size_t n = space_before(s, j);
    if (n == 0) break;
    j -= n;
  }
  return s.substr(i, j - i);
}

std::optional<std::int64_t> read_i64(std::string_view s) {
  bool neg = false;
  // The sign is taken off by hand because from_chars accepts no plus sign. The digit test after it
  // refuses a lone sign, a second sign and trailing text: +7 gives 7, while -, --7 and 7x give
  // nothing.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Read the magnitude as unsigned so that -2^63 is accepted.
  std::uint64_t mag = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t max_pos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    if (mag > max_pos + 1) return std::nullopt;
    // 2^63 has no positive std::int64_t, so it is answered with the minimum directly; negating a
    // cast value would overflow.
    return mag == max_pos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
  }
  if (mag > max_pos) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

// One element of an open list: a converted term, a bare atom or a quoted
// string.
//
// A sum read from a left fold is kept as its flat list of summands until
// something other than a further sum of the same kind uses it: building
// every intermediate sum would cost time quadratic in the number of
// summands, and the pool's sum and product constructors flatten and order
// their arguments, so the node built at the end is the same.
struct Element {
  // kind decides which field counts: term for Term, text for Atom and Quoted, parts for the two
  // pending kinds. text is a view into the string being read, so it must not outlive it.
  enum class Kind : std::uint8_t { Term, Atom, Quoted, PendingAdd, PendingMul } kind;
  ExprId term = 0;
  std::string_view text;
  std::vector<ExprId> parts;  // the summands or factors of a pending sum or product
};

class TermReader {
 public:
  TermReader(ExprPool& pool, const LeafIds& leaf_ids) : pool_(pool), leaf_ids_(leaf_ids) {}

  // Scans the text once. A closing bracket turns the innermost open list into an element of the
  // list around it, and closing the outermost one gives the result. A text without outer brackets
  // must be a bare integer. When the read gives nothing, egraph_simplify keeps its input as the
  // candidate.
  std::optional<ExprId> read(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text.front() != '(' || text.back() != ')') {
      auto v = read_i64(text);
      if (!v) return std::nullopt;
      return pool_.integer_i64(*v);
    }
    std::vector<std::vector<Element>> open;
    std::optional<ExprId> result;
    std::size_t i = 0;
    while (i < text.size()) {
      if (std::size_t n = space_at(text, i)) {
        i += n;
        continue;
      }
      if (result) return std::nullopt;  // text after the outer term
      char c = text[i];
      if (c == '(') {
        open.emplace_back();
        ++i;
      } else if (c == ')') {
        if (open.empty()) return std::nullopt;
        std::vector<Element> list = std::move(open.back());
        open.pop_back();
        std::optional<Element> t = convert(list);
        if (!t) return std::nullopt;
        if (open.empty()) {
          result = materialize(*t);
        } else {
          open.back().push_back(std::move(*t));
        }
        ++i;
      } else if (c == '"') {
        std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos || open.empty()) return std::nullopt;
        open.back().push_back(Element{Element::Kind::Quoted, 0, text.substr(i + 1, close - i - 1), {}});
        i = close + 1;
      } else {
        // text[i] is neither white space, a bracket nor a quote here, so the atom has at least one
        // byte and the scan moves on.
        std::size_t j = i;
        while (j < text.size() && text[j] != '(' && text[j] != ')' && text[j] != '"' && space_at(text, j) == 0) ++j;
        if (open.empty()) return std::nullopt;
        open.back().push_back(Element{Element::Kind::Atom, 0, text.substr(i, j - i), {}});
        i = j;
      }
    }
    if (!open.empty()) return std::nullopt;
    return result;
  }

 private:
  // A term argument: a converted list or a bare integer.
  ExprId materialize(Element& e) {
    // Moving the parts out empties the element, so a pending one can be built only once. Atoms do
    // not come here; term_of reads those itself.
    if (e.kind == Element::Kind::PendingAdd) return pool_.add(std::move(e.parts));
    if (e.kind == Element::Kind::PendingMul) return pool_.mul(std::move(e.parts));
    return e.term;
  }

  static Element term_element(ExprId id) { return Element{Element::Kind::Term, id, {}, {}}; }

  // The summands (or factors) an argument contributes to a sum (or product).
  std::optional<std::vector<ExprId>> parts_of(Element& e, bool sum) {
    // A pending argument of the same kind gives its list by move, with no node built. For (Add
    // (Add x y) z) the inner list x, y is taken over and z appended, so a left fold ends in one
    // list and one pool call. Anything else becomes a node first and is split if it is a sum or
    // product of the wanted kind.
    Element::Kind same = sum ? Element::Kind::PendingAdd : Element::Kind::PendingMul;
    if (e.kind == same) return std::move(e.parts);
    std::optional<ExprId> t = term_of(e);
    if (!t) return std::nullopt;
    return sum ? summands_of(*t, pool_) : factors_of(*t, pool_);
  }

  std::optional<ExprId> term_of(Element& e) {
    if (e.kind == Element::Kind::PendingAdd || e.kind == Element::Kind::PendingMul) return materialize(e);
    if (e.kind == Element::Kind::Term) return e.term;
    if (e.kind == Element::Kind::Atom) {
      // A bare integer is accepted as an argument, so (Pow (Var "a0") 2) reads like the form with
      // (Num 2). Quoted strings and other atoms give nothing.
      if (auto v = read_i64(e.text)) return pool_.integer_i64(*v);
    }
    return std::nullopt;
  }

  std::optional<Element> convert(std::vector<Element>& list) {
    if (list.empty() || list[0].kind != Element::Kind::Atom) return std::nullopt;
    std::string_view head = list[0].text;
    auto arity = [&](std::size_t n) { return list.size() == n + 1; };
    if (head == "Num") {
      if (!arity(1) || list[1].kind != Element::Kind::Atom) return std::nullopt;
      auto v = read_i64(list[1].text);
      if (!v) return std::nullopt;
      return term_element(pool_.integer_i64(*v));
    }
    if (head == "Var") {
      if (!arity(1) || list[1].kind != Element::Kind::Quoted) return std::nullopt;
      // egraph_simplify passes the map that TermWriter::leaf filled, so a leaf returns as the node
      // it was written from. An unknown name makes the whole read fail.
      auto it = leaf_ids_.find(std::string(list[1].text));
      if (it == leaf_ids_.end()) return std::nullopt;
      return term_element(it->second);
    }
    if (head == "Pow") {
      if (!arity(2)) return std::nullopt;
      auto a = term_of(list[1]);
      auto b = term_of(list[2]);
      if (!a || !b) return std::nullopt;
      return term_element(pool_.intern(node::Pow{*a, *b}));
    }
    if (head == "Add" || head == "Mul") {
      if (!arity(2)) return std::nullopt;
      bool sum = head == "Add";
      auto parts = parts_of(list[1], sum);
      if (!parts) return std::nullopt;
      auto more = parts_of(list[2], sum);
      if (!more) return std::nullopt;
      parts->insert(parts->end(), more->begin(), more->end());
      return Element{sum ? Element::Kind::PendingAdd : Element::Kind::PendingMul, 0, {}, std::move(*parts)};
    }
    static constexpr std::pair<std::string_view, std::string_view> kFuncs[] = {
        {"Sin", "sin"}, {"Cos", "cos"}, {"Exp", "exp"}, {"Log", "log"}, {"Sqrt", "sqrt"}};
    for (auto [ctor, name] : kFuncs) {
      if (head != ctor) continue;
      if (!arity(1)) return std::nullopt;
      auto a = term_of(list[1]);
      if (!a) return std::nullopt;
      return term_element(pool_.func(name, {*a}));
    }
    if (head == "Fn") {
      if (!arity(2) || list[1].kind != Element::Kind::Quoted) return std::nullopt;
      auto a = term_of(list[2]);
      if (!a) return std::nullopt;
      return term_element(pool_.func(list[1].text, {*a}));
    }
    return std::nullopt;
  }

  ExprPool& pool_;
  const LeafIds& leaf_ids_;
};

}  // namespace

std::optional<std::string> expr_to_egraph_term_bounded(EgraphTermContext& ctx, ExprId expr, std::size_t max_bytes) {
  TermWriter w(ctx, max_bytes);
  if (!w.write(expr)) return std::nullopt;
  return std::move(w.out());
}

std::string expr_to_egraph_term(EgraphTermContext& ctx, ExprId expr) {
  // No text can be longer than this limit, so the optional always holds a value.
  return *expr_to_egraph_term_bounded(ctx, expr, std::numeric_limits<std::size_t>::max());
}

std::string egraph_sum_term(const std::vector<ExprId>& remaining, std::string acc, EgraphTermContext& ctx) {
  return fold_term("(Add ", remaining, std::move(acc), ctx);
}

std::string egraph_product_term(const std::vector<ExprId>& remaining, std::string acc, EgraphTermContext& ctx) {
  return fold_term("(Mul ", remaining, std::move(acc), ctx);
}

std::optional<ExprId> egraph_term_to_expr(std::string_view text, ExprPool& pool, const LeafIds& leaf_ids) {
  return TermReader(pool, leaf_ids).read(text);
}

std::vector<ExprId> summands_of(ExprId expr, const ExprPool& pool) {
  std::vector<ExprId> out;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    ExprId e = stack.back();
    stack.pop_back();
    if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
      // Pushed in reverse so that the summands come out left to right: a + (b + c) gives a, b, c.
      // A sum that occurs twice contributes its summands twice.
      for (auto it = a->args.rbegin(); it != a->args.rend(); ++it) stack.push_back(*it);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

std::vector<ExprId> factors_of(ExprId expr, const ExprPool& pool) {
  std::vector<ExprId> out;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    ExprId e = stack.back();
    stack.pop_back();
    if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
      for (auto it = m->args.rbegin(); it != m->args.rend(); ++it) stack.push_back(*it);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

std::string egraph_program_text(const EgraphConfig& config, std::string_view term) {
  const std::string S = std::to_string(config.shrink_iters);
  const std::string C = std::to_string(config.const_fold_iters);
  const std::string E = std::to_string(config.explore_iters);
  auto rw = [](const char* lhs, const char* rhs, const char* set) {
    return std::string("(rewrite ") + lhs + " " + rhs + " :ruleset " + set + ")\n";
  };
  struct Shrink {
    const char* lhs;
    const char* rhs;
    const char* group;
  };
  // Both orders of a pair are listed, because no rule in the program swaps arguments. The rewrites
  // of 0·x and x·x⁻¹ rely on egraph_simplify having sent zero bases, NaN and infinities to the
  // rule engine. group must be one of the three set names used below, or the disjoint schedule
  // leaves the rule out.
  static constexpr Shrink kShrink[] = {
      {"(Add ?x (Num 0))", "?x", "shrink-add"},
      {"(Add (Num 0) ?x)", "?x", "shrink-add"},
      {"(Mul ?x (Num 1))", "?x", "shrink-mul"},
      {"(Mul (Num 1) ?x)", "?x", "shrink-mul"},
      {"(Mul ?x (Num 0))", "(Num 0)", "shrink-mul"},
      {"(Mul (Num 0) ?x)", "(Num 0)", "shrink-mul"},
      {"(Pow ?x (Num 1))", "?x", "shrink-pow"},
      {"(Pow ?x (Num 0))", "(Num 1)", "shrink-pow"},
      {"(Add ?x (Mul (Num -1) ?x))", "(Num 0)", "shrink-add"},
      {"(Add (Mul (Num -1) ?x) ?x)", "(Num 0)", "shrink-add"},
      {"(Mul ?x (Pow ?x (Num -1)))", "(Num 1)", "shrink-mul"},
      {"(Mul (Pow ?x (Num -1)) ?x)", "(Num 1)", "shrink-mul"},
  };
  // The identity is listed with products and with powers, each in both orders, since no rule here
  // turns s·s into s^2. The loop in trig_text counts to 4 and must follow the length of this
  // table.
  static constexpr const char* kTrig[] = {
      "(Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x)))",
      "(Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x)))",
      "(Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2)))",
      "(Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2)))",
  };
  const char* kDoubleNeg = "(Mul (Num -1) (Mul (Num -1) ?x))";
  const bool disjoint = config.disjoint_schedule;

  auto trig_text = [&](const char* set) {
    std::string t;
    if (!config.include_trig_rules) return t;
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) t += "\n";
      t += "(rewrite " + std::string(kTrig[i]) + " (Num 1) :ruleset " + set + ")";
    }
    return t;
  };
  const std::string log_exp_text;  // no logarithm or exponential rewrites

  std::string p = "\n";
  if (config.iter_limit) p += "(set-option iteration_limit " + std::to_string(*config.iter_limit) + ")\n";
  p += "(datatype Expr\n"
       "  (Num i64)\n"
       "  (Var String)\n"
       "  (Add Expr Expr)\n"
       "  (Mul Expr Expr)\n"
       "  (Pow Expr Expr)\n"
       "  (Sin Expr)\n"
       "  (Cos Expr)\n"
       "  (Exp Expr)\n"
       "  (Log Expr)\n"
       "  (Sqrt Expr)\n"
       "  (Fn String Expr))\n";

  // Rule sets.
  if (!disjoint) {
    p += "\n; shrinking rewrites: identities, absorption, cancellation\n(ruleset shrink)\n";
    for (const Shrink& s : kShrink) p += rw(s.lhs, s.rhs, "shrink");
    p += "\n; exploring rewrites\n(ruleset explore)\n";
    p += trig_text("explore");
    p += "\n";
    p += log_exp_text;
    p += "\n";
    p += rw(kDoubleNeg, "?x", "explore");
  } else {
    auto group = [&](const char* g) {
      for (const Shrink& s : kShrink) {
        if (std::string_view(s.group) == g) p += rw(s.lhs, s.rhs, g);
      }
    };
    p += "\n; shrinking rewrites, grouped by the root of their left sides\n(ruleset shrink-add)\n";
    group("shrink-add");
    p += "\n(ruleset shrink-mul)\n";
    group("shrink-mul");
    p += "\n(ruleset shrink-pow)\n";
    group("shrink-pow");
    p += "\n(ruleset explore-trig)\n";
    p += trig_text("explore-trig");
    p += "\n";
    // The set is declared although it has no rules, because the schedule below names it when
    // include_log_exp_rules is set.
    p += "\n(ruleset explore-log)\n";
    p += log_exp_text;
    p += "\n";
    p += "\n(ruleset explore-mul)\n";
    p += rw(kDoubleNeg, "?x", "explore-mul");
  }
  p += "\n";

  // Constant folding.
  p += "; constant folding on 64-bit integers (powers are folded after extraction)\n"
       "(ruleset const-fold)\n"
       "(rule ((= e (Add (Num ?a) (Num ?b))))\n"
       "      ((union e (Num (+ ?a ?b))))\n"
       "      :ruleset const-fold)\n"
       "(rule ((= e (Mul (Num ?a) (Num ?b))))\n"
       "      ((union e (Num (* ?a ?b))))\n"
       "      :ruleset const-fold)\n";

  // Schedule.
  p += "; schedule\n";
  // The term is bound to the name that the extraction at the end reads. It has to be in the
  // e-graph before the runs, which work on what is there.
  p += "(let __expr ";
  p += term;
  p += ")\n";
  auto run = [&](const char* set, const std::string& n) { p += std::string("(run ") + set + " " + n + ")\n"; };
  if (!disjoint) {
    // Shrinking and folding are repeated after exploring, which can open new chances: (sin²x +
    // cos²x) + 2 becomes 1 + 2 in the explore run and 3 in the last const-fold.
    run("shrink", S);
    run("const-fold", C);
    run("explore", E);
    run("shrink", S);
    run("const-fold", C);
  } else {
    auto shrink_all = [&] {
      run("shrink-add", S);
      run("shrink-mul", S);
      run("shrink-pow", S);
    };
    shrink_all();
    run("const-fold", C);
    if (config.include_trig_rules) run("explore-trig", E);
    if (config.include_log_exp_rules) run("explore-log", E);
    run("explore-mul", E);
    shrink_all();
    run("const-fold", C);
  }
  // egraph_simplify takes the last output of the run as its answer, so no command that prints may
  // follow the extraction.
  p += "(extract __expr)\n";
  p += "\n";
  return p;
}

}  // namespace veltrane
