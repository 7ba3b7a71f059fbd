/*
 * Writes an expression as one line of text by recursing over its nodes and appending to a caller's
 * string. Each public renderer sets up a PlainWriter, whose write handles one node and calls
 * itself for the operands; the sides of a power go through operand, which renders into a buffer of
 * its own. There is no memo, so a shared node is written again at each occurrence and the text can
 * be far larger than the stored expression. That is why the writer carries a byte limit and a
 * poll, and why the excerpt measures the text before rendering it.
 */
#include "kernel/display.hpp"

#include <limits>

#include "base/excerpt.hpp"
#include "base/overloaded.hpp"
#include "kernel/dag.hpp"

namespace veltrane {
namespace {

// The writer of one rendering: the text goes to `out` until it holds more
// than `limit` bytes or the caller's poll (asked every kPollNodes nodes)
// answers true; from then on nothing more is written.
struct PlainWriter {
  const ExprPool& pool;
  std::string& out;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  const StopPoll* stop = nullptr;
  std::uint64_t nodes = 0;
  bool cut = false;

  bool done() {
    if (cut) return true;
    // The test runs on entry to a node, so the text of one node can carry out past the limit
    // before the next entry notices. The result is latched in cut, and the poll is not asked again
    // once it has answered true.
    if (out.size() > limit || (stop != nullptr && ++nodes % kPollNodes == 0 && (*stop)())) cut = true;
    return cut;
  }
  void write(ExprId id);
  std::string operand(ExprId id);
  void join(const IdList& ids, std::string_view sep) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += sep;
      write(ids[i]);
    }
  }
  void predicate(const node::Predicate& p);
};

void PlainWriter::predicate(const node::Predicate& p) {
  switch (p.kind) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne:
      // Only a damaged pool holds a relation with fewer than two arguments:
      // print the ones that exist, never read past the list.
      out += '(';
      if (!p.args.empty()) write(p.args[0]);
      out += ' ';
      out += predicate_kind_text(p.kind);
      out += ' ';
      if (p.args.size() > 1) write(p.args[1]);
      out += ')';
      return;
    case PredicateKind::And:
    case PredicateKind::Or: {
      std::string sep = " ";
      sep += predicate_kind_text(p.kind);
      sep += ' ';
      out += '(';
      join(p.args, sep);
      out += ')';
      return;
    }
    case PredicateKind::Not:
      out += "\u00AC(";
      if (!p.args.empty()) write(p.args[0]);
      out += ')';
      return;
    case PredicateKind::True: out += "True"; return;
    case PredicateKind::False: out += "False"; return;
  }
}

std::string PlainWriter::operand(ExprId id) {
  std::string s;
  // The nested writer gets only the room that is left: with a limit of 300 and 120 bytes in out,
  // it may write 180. It continues the node count and hands it back below, so polls keep their
  // spacing across powers, and its cut is merged so that the outer writer stops too.
  PlainWriter w{pool, s, limit > out.size() ? limit - out.size() : 0, stop, nodes, false};
  const bool wrap = plain_operand_wrapped(pool.kind(id));
  if (wrap) s += '(';
  w.write(id);
  if (wrap) s += ')';
  nodes = w.nodes;
  cut = cut || w.cut;
  return s;
}

void PlainWriter::write(ExprId id) {
  if (done()) return;
  std::visit(overloaded{
                 [&](const node::Symbol& s) { out += s.name; },
                 [&](const node::Integer& n) { out += bigint_text(n.value); },
                 [&](const node::Rational& q) { out += fmt_rational(q.value); },
                 [&](const node::Float& f) { out += bigfloat_text(f.value); },
                 [&](const node::Add& a) {
                   out += '(';
                   join(a.args, " + ");
                   out += ')';
                 },
                 [&](const node::Mul& m) {
                   out += '(';
                   join(m.args, " * ");
                   out += ')';
                 },
                 [&](const node::Pow& p) {
                   std::string base = operand(p.base);
                   // A negative Integer is not wrapped by operand, so without this -2 cubed would
                   // read -2^3 instead of (-2)^3. A negative Rational already starts with a
                   // parenthesis and gets no second pair. The base is empty when the writer was
                   // cut before reaching it, hence the test before base[0]. The exponent needs no
                   // such care: x^-1 is unambiguous.
                   if (!base.empty() && base[0] == '-') {
                     out += '(';
                     out += base;
                     out += ')';
                   } else {
                     out += base;
                   }
                   out += '^';
                   out += operand(p.exp);
                 },
                 [&](const node::Func& f) {
                   out += f.name;
                   out += '(';
                   join(f.args, ", ");
                   out += ')';
                 },
                 [&](const node::Piecewise& pw) {
                   out += "Piecewise(";
                   for (std::size_t i = 0; i < pw.branches.size(); ++i) {
                     if (i) out += ", ";
                     out += '(';
                     write(pw.branches[i].first);
                     out += ", ";
                     write(pw.branches[i].second);
                     out += ')';
                   }
                   out += "; default=";
                   write(pw.otherwise);
                   out += ')';
                 },
                 [&](const node::Predicate& p) { predicate(p); },
                 [&](const node::Forall& q) {
                   out += "\u2200 ";
                   write(q.var);
                   out += " . ";
                   write(q.body);
                 },
                 [&](const node::Exists& q) {
                   out += "\u2203 ";
                   write(q.var);
                   out += " . ";
                   write(q.body);
                 },
                 [&](const node::BigO& o) {
                   out += "O(";
                   write(o.arg);
                   out += ')';
                 },
                 [&](const node::RootSum& r) {
                   out += "RootSum(";
                   write(r.poly);
                   out += ", ";
                   write(r.var);
                   out += " . ";
                   write(r.body);
                   out += ')';
                 },
             },
             pool.get(id));
}

}  // namespace

// Add and Mul fall to the default because they write their own parentheses. A Pow is wrapped so
// that a power of a power shows its grouping, as in (x^2)^3.
bool plain_operand_wrapped(NodeKind k) {
  switch (k) {
    case NodeKind::Rational:
    case NodeKind::Pow:
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum: return true;
    default: return false;
  }
}

std::string display_plain_operand(const ExprPool& pool, ExprId id) {
  std::string s;
  return PlainWriter{pool, s}.operand(id);
}

void display_plain_to(const ExprPool& pool, ExprId id, std::string& out) { PlainWriter{pool, out}.write(id); }

bool display_plain_until(const ExprPool& pool, ExprId id, std::string& out, std::size_t limit, StopPoll stop) {
  // Text already in out counts towards the limit. The result tells whether a node was skipped, not
  // whether the limit was kept: a last symbol that runs past it still gives true, since no later
  // node is refused.
  PlainWriter w{pool, out, limit, &stop};
  w.write(id);
  return !w.cut;
}

std::string display_plain_excerpt(const ExprPool& pool, ExprId id) {
  // Texts up to a megabyte are rendered and cut as every error text is; a
  // longer one only up to the excerpt's head, with its length.
  constexpr std::uint64_t kRenderWhole = std::uint64_t{1} << 20;
  // Measured on the distinct nodes, so even an astronomically long text is sized cheaply before
  // any of it is written.
  const std::uint64_t length = plain_text_length(pool, id);
  std::string out;
  if (length <= kRenderWhole) {
    display_plain_to(pool, id, out);
    return excerpt(out);
  }
  PlainWriter w{pool, out, 300};
  w.write(id);
  // The cut at 300 bytes may split a UTF-8 character, so trailing continuation bytes are removed
  // and then the lead byte they belonged to. A complete multibyte character at the very end goes
  // the same way.
  if (out.size() > 300) out.resize(300);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out + "\u2026 (" + std::to_string(length) + " bytes in all)";
}

std::string display_plain(const ExprPool& pool, ExprId id) {
  std::string out;
  display_plain_to(pool, id, out);
  return out;
}

// Both texts are rendered in full on each call, which a sort repeats for every comparison.
// Different nodes with the same text compare as equivalent.
bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b) {
  // std::string compares char_traits<char>, which orders bytes as unsigned.
  return display_plain(pool, a) < display_plain(pool, b);
}

}  // namespace veltrane
