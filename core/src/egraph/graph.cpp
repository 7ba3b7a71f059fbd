// The e-graph proper: hash-consed e-nodes, union-find over e-classes, and
// rebuilding.
//
// The memo maps each live e-node (by its constructor and canonical
// arguments) to itself, so adding an e-node that exists returns its class.
// Merging two classes makes the smaller one point at the larger in the
// union-find, moves its members and parents over and marks its parents
// dirty: their arguments are no longer canonical. Rebuilding takes each
// dirty e-node out of the memo, canonicalises its arguments and puts it
// back; when an equal e-node is already there, the two are congruent, their
// classes are merged (which may make more e-nodes dirty) and the newcomer is
// marked dead. When no dirty e-node is left, every live e-node is canonical
// and unique, which is congruence closure.
//
// Dead e-nodes stay in the member and parent lists; every reader skips them.

#include <cstring>

#include "egraph/internal.hpp"

namespace veltrane::egraph_detail {

Graph::Graph(const std::vector<Constructor>& ctors)
    : ctors_(&ctors), memo_(0, MemoHash{this, next_thread_hash_keys()}, MemoEq{this}) {}

void Graph::constructors_changed() {
  if (by_op_.size() < ctors_->size()) by_op_.resize(ctors_->size());
}

const std::vector<NodeId>& Graph::nodes_with_op(std::uint32_t op) const {
  static const std::vector<NodeId> none;
  return op < by_op_.size() ? by_op_[op] : none;
}

std::size_t Graph::MemoHash::operator()(NodeId n) const { return (*this)(g->probe_of(n)); }

std::size_t Graph::MemoHash::operator()(const Probe& p) const {
  SipHasher13 h(keys);
  h.write_u32(p.op);
  h.write(p.args, sizeof(Value) * p.arity);
  return static_cast<std::size_t>(h.finish());
}

bool Graph::MemoEq::operator()(NodeId a, NodeId b) const { return (*this)(g->probe_of(a), b); }

bool Graph::MemoEq::operator()(const Probe& a, NodeId b) const {
  const ENode& nb = g->nodes_[b];
  return a.op == nb.op && std::memcmp(a.args, g->args(b), sizeof(Value) * a.arity) == 0;
}

ClassId Graph::find(ClassId c) {
  ClassId root = c;
  while (uf_[root] != root) root = uf_[root];
  while (uf_[c] != root) {
    ClassId next = uf_[c];
    uf_[c] = root;
    c = next;
  }
  return root;
}

ClassId Graph::add(std::uint32_t op, const Value* args) {
  const Constructor& ctor = (*ctors_)[op];
  const auto arity = static_cast<std::uint32_t>(ctor.fields.size());
  scratch_.assign(args, args + arity);
  for (std::uint32_t i = 0; i < arity; ++i) {
    if (ctor.fields[i].is_sort()) scratch_[i] = find(static_cast<ClassId>(scratch_[i]));
  }
  if (auto it = memo_.find(Probe{op, scratch_.data(), arity}); it != memo_.end()) return find(nodes_[*it].cls);

  const auto cls = static_cast<ClassId>(classes_.size());
  const auto id = static_cast<NodeId>(nodes_.size());
  const auto at = static_cast<std::uint32_t>(args_.size());
  args_.insert(args_.end(), scratch_.begin(), scratch_.end());
  nodes_.push_back(ENode{op, at, cls, false});
  uf_.push_back(cls);
  classes_.emplace_back();
  class_sort_.push_back(ctor.sort);
  classes_[cls].nodes.push_back(id);
  for (std::uint32_t i = 0; i < arity; ++i) {
    if (ctor.fields[i].is_sort()) classes_[static_cast<ClassId>(args_[at + i])].parents.push_back(id);
  }
  if (by_op_.size() <= op) by_op_.resize(op + 1);
  by_op_[op].push_back(id);
  memo_.insert(id);
  ++version_;
  ++live_nodes_;
  ++live_classes_;
  return cls;
}

bool Graph::merge(ClassId a, ClassId b) {
  a = find(a);
  b = find(b);
  if (a == b) return false;
  // The class with more members and parents keeps its id; ties go to the
  // older class, so the choice never depends on anything but the history.
  auto weight = [&](ClassId c) { return classes_[c].nodes.size() + classes_[c].parents.size(); };
  ClassId root = a;
  ClassId other = b;
  if (weight(b) > weight(a) || (weight(b) == weight(a) && b < a)) std::swap(root, other);
  uf_[other] = root;
  EClass& r = classes_[root];
  EClass& o = classes_[other];
  r.nodes.insert(r.nodes.end(), o.nodes.begin(), o.nodes.end());
  r.parents.insert(r.parents.end(), o.parents.begin(), o.parents.end());
  dirty_.insert(dirty_.end(), o.parents.begin(), o.parents.end());
  std::vector<NodeId>().swap(o.nodes);
  std::vector<NodeId>().swap(o.parents);
  ++version_;
  --live_classes_;
  return true;
}

bool Graph::canonical(NodeId n) {
  const Constructor& ctor = (*ctors_)[nodes_[n].op];
  const std::uint32_t at = nodes_[n].args_at;
  for (std::size_t i = 0; i < ctor.fields.size(); ++i) {
    if (ctor.fields[i].is_sort() && find(static_cast<ClassId>(args_[at + i])) != args_[at + i]) return false;
  }
  return true;
}

void Graph::canonicalise(NodeId n) {
  const Constructor& ctor = (*ctors_)[nodes_[n].op];
  const std::uint32_t at = nodes_[n].args_at;
  for (std::size_t i = 0; i < ctor.fields.size(); ++i) {
    if (ctor.fields[i].is_sort()) args_[at + i] = find(static_cast<ClassId>(args_[at + i]));
  }
}

void Graph::rebuild() {
  std::vector<NodeId> todo;
  while (!dirty_.empty()) {
    todo.swap(dirty_);
    for (NodeId n : todo) {
      if (nodes_[n].dead || canonical(n)) continue;
      memo_.erase(n);  // under its old arguments
      canonicalise(n);
      auto [it, inserted] = memo_.insert(n);
      if (!inserted) {
        // Congruent to a live e-node: one class, and this copy is dropped.
        NodeId other = *it;
        nodes_[n].dead = true;
        --live_nodes_;
        merge(nodes_[n].cls, nodes_[other].cls);
      }
    }
    todo.clear();
  }
}

}  // namespace veltrane::egraph_detail
