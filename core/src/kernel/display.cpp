#include "kernel/display.hpp"

#include "base/overloaded.hpp"

namespace veltrane {
namespace {

void join(const ExprPool& pool, const std::vector<ExprId>& ids, std::string_view sep, std::string& out) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += sep;
    display_plain_to(pool, ids[i], out);
  }
}

bool operand_needs_parens(NodeKind k) {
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

void predicate_to(const ExprPool& pool, const node::Predicate& p, std::string& out) {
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
      if (!p.args.empty()) display_plain_to(pool, p.args[0], out);
      out += ' ';
      out += predicate_kind_text(p.kind);
      out += ' ';
      if (p.args.size() > 1) display_plain_to(pool, p.args[1], out);
      out += ')';
      return;
    case PredicateKind::And:
    case PredicateKind::Or: {
      std::string sep = " ";
      sep += predicate_kind_text(p.kind);
      sep += ' ';
      out += '(';
      join(pool, p.args, sep, out);
      out += ')';
      return;
    }
    case PredicateKind::Not:
      out += "\u00AC(";
      if (!p.args.empty()) display_plain_to(pool, p.args[0], out);
      out += ')';
      return;
    case PredicateKind::True: out += "True"; return;
    case PredicateKind::False: out += "False"; return;
  }
}

}  // namespace

std::string display_plain_operand(const ExprPool& pool, ExprId id) {
  std::string s;
  bool wrap = operand_needs_parens(pool.kind(id));
  if (wrap) s += '(';
  display_plain_to(pool, id, s);
  if (wrap) s += ')';
  return s;
}

void display_plain_to(const ExprPool& pool, ExprId id, std::string& out) {
  std::visit(overloaded{
                 [&](const node::Symbol& s) { out += s.name; },
                 [&](const node::Integer& n) { out += bigint_text(n.value); },
                 [&](const node::Rational& q) { out += fmt_rational(q.value); },
                 [&](const node::Float& f) { out += bigfloat_text(f.value); },
                 [&](const node::Add& a) {
                   out += '(';
                   join(pool, a.args, " + ", out);
                   out += ')';
                 },
                 [&](const node::Mul& m) {
                   out += '(';
                   join(pool, m.args, " * ", out);
                   out += ')';
                 },
                 [&](const node::Pow& p) {
                   std::string base = display_plain_operand(pool, p.base);
                   if (!base.empty() && base[0] == '-') {
                     out += '(';
                     out += base;
                     out += ')';
                   } else {
                     out += base;
                   }
                   out += '^';
                   out += display_plain_operand(pool, p.exp);
                 },
                 [&](const node::Func& f) {
                   out += f.name;
                   out += '(';
                   join(pool, f.args, ", ", out);
                   out += ')';
                 },
                 [&](const node::Piecewise& pw) {
                   out += "Piecewise(";
                   for (std::size_t i = 0; i < pw.branches.size(); ++i) {
                     if (i) out += ", ";
                     out += '(';
                     display_plain_to(pool, pw.branches[i].first, out);
                     out += ", ";
                     display_plain_to(pool, pw.branches[i].second, out);
                     out += ')';
                   }
                   out += "; default=";
                   display_plain_to(pool, pw.otherwise, out);
                   out += ')';
                 },
                 [&](const node::Predicate& p) { predicate_to(pool, p, out); },
                 [&](const node::Forall& q) {
                   out += "\u2200 ";
                   display_plain_to(pool, q.var, out);
                   out += " . ";
                   display_plain_to(pool, q.body, out);
                 },
                 [&](const node::Exists& q) {
                   out += "\u2203 ";
                   display_plain_to(pool, q.var, out);
                   out += " . ";
                   display_plain_to(pool, q.body, out);
                 },
                 [&](const node::BigO& o) {
                   out += "O(";
                   display_plain_to(pool, o.arg, out);
                   out += ')';
                 },
                 [&](const node::RootSum& r) {
                   out += "RootSum(";
                   display_plain_to(pool, r.poly, out);
                   out += ", ";
                   display_plain_to(pool, r.var, out);
                   out += " . ";
                   display_plain_to(pool, r.body, out);
                   out += ')';
                 },
             },
             pool.get(id));
}

std::string display_plain(const ExprPool& pool, ExprId id) {
  std::string out;
  display_plain_to(pool, id, out);
  return out;
}

bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b) {
  // std::string compares char_traits<char>, which orders bytes as unsigned.
  return display_plain(pool, a) < display_plain(pool, b);
}

}  // namespace veltrane
