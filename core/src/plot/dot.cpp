// The expression DAG in Graphviz DOT. Every distinct node gets one node line
// ("n" and its id), written in depth-first pre-order; every parent-child
// occurrence gets one edge line, written after the child's subtree, so a
// factor occurring twice in a product gives two identical edges. The output
// grows with the distinct nodes and occurrences, not with the expression
// written out as a tree.

#include "base/overloaded.hpp"
#include "plot/plot.hpp"

namespace veltrane {
namespace {

// Backslashes doubled, then double quotes escaped: a name can never end the
// quoted label early.
std::string escape_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// The label (the prefixes end in DOT's in-label line break, backslash n) and
// the children in edge order.
std::string label_and_children(const ExprNode& n, std::vector<ExprId>& children) {
  return std::visit(overloaded{
                        [](const node::Symbol& s) { return "sym\\n" + escape_name(s.name); },
                        [](const node::Integer& i) { return "int\\n" + bigint_text(i.value); },
                        [](const node::Rational& q) { return "rat\\n" + fmt_rational(q.value); },
                        [](const node::Float& f) { return "float\\n" + bigfloat_text(f.value); },
                        [&](const node::Add& a) {
                          children = a.args;
                          return std::string("Add");
                        },
                        [&](const node::Mul& m) {
                          children = m.args;
                          return std::string("Mul");
                        },
                        [&](const node::Pow& p) {
                          children = {p.base, p.exp};
                          return std::string("Pow");
                        },
                        [&](const node::Func& f) {
                          children = f.args;
                          return "fn\\n" + escape_name(f.name);
                        },
                        [&](const node::Piecewise& pw) {
                          for (const auto& [cond, value] : pw.branches) {
                            children.push_back(cond);
                            children.push_back(value);
                          }
                          children.push_back(pw.otherwise);
                          return std::string("Piecewise");
                        },
                        [&](const node::Predicate& p) {
                          children = p.args;
                          return "pred\\n" + std::string(predicate_kind_text(p.kind));
                        },
                        [&](const node::Forall& q) {
                          children = {q.var, q.body};
                          return std::string("Forall");
                        },
                        [&](const node::Exists& q) {
                          children = {q.var, q.body};
                          return std::string("Exists");
                        },
                        [&](const node::BigO& o) {
                          children = {o.arg};
                          return std::string("BigO");
                        },
                        [&](const node::RootSum& r) {
                          children = {r.poly, r.var, r.body};
                          return std::string("RootSum");
                        },
                    },
                    n);
}

std::string node_name(ExprId id) { return "n" + std::to_string(id); }

}  // namespace

void plot_dot_node(const ExprPool& pool, ExprId id, std::string& text, DotWrittenSet& written) {
  if (!written.insert(id).second) return;
  std::vector<ExprId> children;
  std::string label = label_and_children(pool.get(id), children);
  const std::string name = node_name(id);
  text += "  " + name + " [label=\"" + label + "\"];\n";
  for (ExprId c : children) {
    plot_dot_node(pool, c, text, written);
    text += "  " + name + " -> " + node_name(c) + ";\n";
  }
}

std::string plot_dot(const ExprPool& pool, ExprId root) {
  std::string text = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
  DotWrittenSet written;
  plot_dot_node(pool, root, text, written);
  text += "}\n";
  return text;
}

}  // namespace veltrane
