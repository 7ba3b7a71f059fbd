// The form reader of the e-graph program language.
//
// One left-to-right scan with an explicit stack of open lists: a term of a
// left-folded sum of n summands nests n lists deep, far beyond what a
// recursive reader could follow. Each list's elements are copied into one
// contiguous run of `kids` when the list closes, so the whole tree costs a
// few words per form.

#include <algorithm>
#include <charconv>
#include <limits>

#include "egraph/internal.hpp"

namespace veltrane::egraph_detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool ends_atom(char c) { return is_space(c) || c == '(' || c == ')' || c == '"' || c == ';'; }

// An optional "-" and at least one digit, nothing else.
bool looks_like_integer(std::string_view s) {
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::size_t SxTree::line_of(std::uint32_t pos) const {
  std::size_t end = std::min<std::size_t>(pos, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

Result<SxTree, EgraphError> read_forms(std::string_view text) {
  SxTree tree;
  tree.text = text;
  auto fail = [&](std::size_t pos, std::string message) {
    return err(
        EgraphError{EgraphError::Kind::Syntax, tree.line_of(static_cast<std::uint32_t>(pos)), std::move(message)});
  };
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return err(EgraphError{EgraphError::Kind::Limit, 1, "program text longer than 4 GiB"});
  }

  struct Open {
    std::uint32_t pos;
    std::size_t first_pending;
  };
  std::vector<Open> open;
  std::vector<std::uint32_t> pending;  // elements of the open lists, innermost last

  auto place = [&](std::uint32_t index) {
    if (open.empty()) {
      tree.top.push_back(index);
    } else {
      pending.push_back(index);
    }
  };

  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (is_space(c)) {
      ++i;
    } else if (c == ';') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '(') {
      open.push_back(Open{static_cast<std::uint32_t>(i), pending.size()});
      ++i;
    } else if (c == ')') {
      if (open.empty()) return fail(i, "unexpected ')'");
      Open o = open.back();
      open.pop_back();
      Sx list{Sx::Kind::List, o.pos, static_cast<std::uint32_t>(tree.kids.size()),
              static_cast<std::uint32_t>(pending.size() - o.first_pending), 0};
      tree.kids.insert(tree.kids.end(), pending.begin() + static_cast<std::ptrdiff_t>(o.first_pending), pending.end());
      pending.resize(o.first_pending);
      tree.nodes.push_back(list);
      place(static_cast<std::uint32_t>(tree.nodes.size() - 1));
      ++i;
    } else if (c == '"') {
      std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return fail(i, "unterminated string");
      tree.nodes.push_back(Sx{Sx::Kind::String, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                              static_cast<std::uint32_t>(close - i - 1), 0});
      place(static_cast<std::uint32_t>(tree.nodes.size() - 1));
      i = close + 1;
    } else {
      std::size_t start = i;
      while (i < n && !ends_atom(text[i])) ++i;
      std::string_view atom = text.substr(start, i - start);
      Sx sx{Sx::Kind::Symbol, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start),
            static_cast<std::uint32_t>(atom.size()), 0};
      if (looks_like_integer(atom)) {
        auto [end, ec] = std::from_chars(atom.data(), atom.data() + atom.size(), sx.value);
        if (ec != std::errc() || end != atom.data() + atom.size()) {
          return err(EgraphError{EgraphError::Kind::Literal, tree.line_of(static_cast<std::uint32_t>(start)),
                                 "integer literal " + std::string(atom) + " is outside the 64-bit range"});
        }
        sx.kind = Sx::Kind::Int;
      }
      tree.nodes.push_back(sx);
      place(static_cast<std::uint32_t>(tree.nodes.size() - 1));
    }
  }
  if (!open.empty()) return fail(open.back().pos, "'(' is never closed");
  return tree;
}

}  // namespace veltrane::egraph_detail
