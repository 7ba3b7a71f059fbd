// The typesetting writers' poll scope (see stop_poll.hpp).
#include "kernel/stop_poll.hpp"

namespace veltrane {
namespace {

thread_local TypesetPollScope* tl_typeset_scope = nullptr;

}  // namespace

TypesetPollScope::TypesetPollScope(StopPoll poll, std::uint64_t max_bytes)
    : poll_(poll), max_bytes_(max_bytes), outer_(tl_typeset_scope) {
  tl_typeset_scope = this;
}

// Nested scopes must end in reverse order of construction, on the thread that made them.
TypesetPollScope::~TypesetPollScope() { tl_typeset_scope = outer_; }

bool typeset_cut() {
  TypesetPollScope* s = tl_typeset_scope;
  if (s == nullptr) return false;
  // The first poll comes at node 1024; once cut, counting and polling stop.
  if (!s->cut_ && ++s->nodes_ % kPollNodes == 0 && s->poll_()) s->cut_ = true;
  return s->cut_;
}

void typeset_written(std::uint64_t bytes) {
  TypesetPollScope* s = tl_typeset_scope;
  // A text of exactly max_bytes_ passes; only the first longer length is kept.
  if (s == nullptr || bytes <= s->max_bytes_ || s->too_long_ != 0) return;
  s->too_long_ = bytes;
  s->cut_ = true;
}

}  // namespace veltrane
