// Extraction: the cheapest term of every class, cost = number of
// constructor applications (i64 and string arguments cost nothing).
//
// Classes may be cyclic (x and x + 0 in one class), so costs cannot be
// computed by recursion over a class's members. Instead the classes are
// settled in order of increasing cost, as in Dijkstra's shortest paths
// (Knuth's generalisation to superior functions: an e-node costs more than
// each of its arguments): an e-node becomes ready once all its argument
// classes are settled, and the ready e-node of least cost settles its
// class. Ties go to the e-node created first, so the choice is
// deterministic. A class reached by no ready e-node holds no finite term.

#include <algorithm>
#include <limits>
#include <queue>

#include "egraph/internal.hpp"

namespace veltrane::egraph_detail {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > kNone - b ? kNone : a + b; }

}  // namespace

Extractor::Extractor(Graph& g) : g_(g), cost_(g.class_total(), kNone), best_(g.class_total(), 0) {
  const std::size_t nodes = g.node_total();
  // users of each class (one entry per argument position), in CSR form
  std::vector<std::uint32_t> pending(nodes, 0);
  std::vector<std::uint32_t> start(g.class_total() + 1, 0);
  for (NodeId n = 0; n < nodes; ++n) {
    if (g.node(n).dead) continue;
    const Constructor& ctor = g.ctors()[g.node(n).op];
    for (std::size_t i = 0; i < ctor.fields.size(); ++i) {
      if (!ctor.fields[i].is_sort()) continue;
      ++start[g.find(static_cast<ClassId>(g.args(n)[i])) + 1];
      ++pending[n];
    }
  }
  for (std::size_t c = 0; c < g.class_total(); ++c) start[c + 1] += start[c];
  std::vector<NodeId> users(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  using Ready = std::pair<std::uint64_t, NodeId>;
  std::priority_queue<Ready, std::vector<Ready>, std::greater<Ready>> ready;
  for (NodeId n = 0; n < nodes; ++n) {
    if (g.node(n).dead) continue;
    const Constructor& ctor = g.ctors()[g.node(n).op];
    for (std::size_t i = 0; i < ctor.fields.size(); ++i) {
      if (ctor.fields[i].is_sort()) users[fill[g.find(static_cast<ClassId>(g.args(n)[i]))]++] = n;
    }
    if (pending[n] == 0) ready.emplace(1, n);
  }

  while (!ready.empty()) {
    auto [cost, n] = ready.top();
    ready.pop();
    ClassId c = g.find(g.node(n).cls);
    if (cost_[c] != kNone) continue;
    cost_[c] = cost;
    best_[c] = n;
    for (std::uint32_t u = start[c]; u < start[c + 1]; ++u) {
      NodeId p = users[u];
      if (--pending[p] != 0) continue;
      std::uint64_t total = 1;
      const Constructor& ctor = g.ctors()[g.node(p).op];
      for (std::size_t i = 0; i < ctor.fields.size(); ++i) {
        if (ctor.fields[i].is_sort()) total = add_saturating(total, cost_[g.find(static_cast<ClassId>(g.args(p)[i]))]);
      }
      ready.emplace(total, p);
    }
  }
}

void write_value(std::string& out, Type type, Value v, const std::vector<std::string>& strings) {
  if (type.base == Type::Base::I64) {
    out += std::to_string(static_cast<std::int64_t>(v));
  } else {
    out += '"';
    out += strings[static_cast<std::size_t>(v)];
    out += '"';
  }
}

std::optional<std::string> Extractor::term_text(ClassId c, const std::vector<std::string>& strings) {
  c = g_.find(c);
  if (cost_[c] == kNone) return std::nullopt;
  std::string out;
  // (e-node, next argument) for each open application, innermost last
  std::vector<std::pair<NodeId, std::uint32_t>> open;
  auto start_node = [&](NodeId n) {
    out += '(';
    out += g_.ctors()[g_.node(n).op].name;
    open.emplace_back(n, 0);
  };
  start_node(best_[c]);
  while (!open.empty()) {
    auto& [n, i] = open.back();
    const Constructor& ctor = g_.ctors()[g_.node(n).op];
    if (i == ctor.fields.size()) {
      out += ')';
      open.pop_back();
      continue;
    }
    const Type type = ctor.fields[i];
    const Value v = g_.args(n)[i];
    ++i;
    out += ' ';
    if (type.is_sort()) {
      start_node(best_[g_.find(static_cast<ClassId>(v))]);  // may reallocate `open`
    } else {
      write_value(out, type, v, strings);
    }
  }
  return out;
}

}  // namespace veltrane::egraph_detail
