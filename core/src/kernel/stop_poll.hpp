#pragma once
// The poll of long kernel walks. Kernel code cannot read the budget (a later
// module), so a walk that may run long (a rendering of a huge text, a walk
// over a huge DAG) takes a StopPoll from its caller: a callable it asks
// every kPollNodes nodes, whose true ends the walk early.

#include <absl/functional/function_ref.h>

#include <cstdint>

namespace veltrane {

using StopPoll = absl::FunctionRef<bool()>;
inline constexpr std::uint64_t kPollNodes = 1024;

// The poll of the recursive typesetting writers (LaTeX, Unicode), which
// return their texts up the recursion and take no poll of their own: while a
// TypesetPollScope lives on a thread, write_latex and write_unicode on that
// thread ask its poll every kPollNodes nodes, and once it has answered true,
// or once the text of one node has passed `max_bytes` (the whole text holds
// it, so it is longer still), they write nothing more, so the rendering ends
// soon with a cut text. The poll is referred to, not copied: it must
// outlive the scope.
class TypesetPollScope {
 public:
  explicit TypesetPollScope(StopPoll poll, std::uint64_t max_bytes = UINT64_MAX);
  ~TypesetPollScope();
  TypesetPollScope(const TypesetPollScope&) = delete;
  TypesetPollScope& operator=(const TypesetPollScope&) = delete;
  // True once the poll has answered true or a text passed max_bytes: the
  // text is cut.
  bool cut() const { return cut_; }
  // The length of the text that passed max_bytes; 0 when none did.
  std::uint64_t too_long() const { return too_long_; }

 private:
  friend bool typeset_cut();
  friend void typeset_written(std::uint64_t bytes);
  StopPoll poll_;
  std::uint64_t max_bytes_;
  std::uint64_t nodes_ = 0;
  std::uint64_t too_long_ = 0;
  bool cut_ = false;
  TypesetPollScope* outer_;
};

// Asked by the typesetting writers once per node: true when the innermost
// scope of the thread has been stopped (counting the node toward its next
// poll); false without a scope.
bool typeset_cut();
// Told by the typesetting writers the length of each node's text.
void typeset_written(std::uint64_t bytes);

}  // namespace veltrane
