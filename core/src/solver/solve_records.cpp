// The per-thread side-condition list and undefined-equation record.
#include "solver/solve_records.hpp"

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "solver/solver_errors.hpp"

namespace veltrane {
namespace {

// A record cell that refuses nested access: correct use never borrows a
// record while it is already borrowed.
template <class T>
class RecordCell {
 public:
  // The plain auto return type drops references, so what f returns by reference comes back as a
  // copy rather than as a handle into the record.
  template <class F>
  auto with(F&& f) {
    if (busy_) panic("solve records: nested access to a per-thread record");
    busy_ = true;
    // The destructor clears the flag on every way out, also when f throws (a push_back that runs
    // out of memory, say). Otherwise the next access on the thread would panic.
    struct Release {
      bool& flag;
      ~Release() { flag = false; }
    } release{busy_};
    return f(value_);
  }

 private:
  T value_{};
  bool busy_ = false;
};

RecordCell<std::vector<ExprId>>& side_conditions() {
  thread_local RecordCell<std::vector<ExprId>> cell;
  return cell;
}

RecordCell<std::optional<std::string>>& undefined_equation() {
  thread_local RecordCell<std::optional<std::string>> cell;
  return cell;
}

}  // namespace

void record_side_condition(ExprId e) {
  side_conditions().with([&](std::vector<ExprId>& list) {
    // Duplicates are found by id in a linear search, which keeps the insertion order the header
    // promises.
    if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
  });
}

std::vector<SideCondition> solve_tls_take_ids() {
  return side_conditions().with([](std::vector<ExprId>& list) {
    std::vector<SideCondition> out;
    out.reserve(list.size());
    for (ExprId e : list) out.push_back(SideCondition::non_zero(e));
    list.clear();
    return out;
  });
}

std::optional<std::string> solve_tls_take_record() {
  // std::exchange leaves an empty optional behind. A plain move would leave one that still holds a
  // moved-from string, and a second take would then report a record.
  return undefined_equation().with([](std::optional<std::string>& r) { return std::exchange(r, std::nullopt); });
}

std::string record_undefined_equation(std::string_view text) {
  undefined_equation().with([&](std::optional<std::string>& r) { r = std::string(text); });
  return undefined_equation_message(text);
}

std::string undefined_equation_message(std::string_view text) {
  return UndefinedEquationRecord{std::string(text)}.display();
}

}  // namespace veltrane
