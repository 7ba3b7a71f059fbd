// The texts, codes and remediations of DiffError, in one table.
#include <array>

#include "diff/diff.hpp"

namespace veltrane {
namespace {

struct DiffErrorRow {
  std::string_view prefix;  // text before the function name (or the whole text)
  std::string_view suffix;  // text after the name; empty without a name
  std::string_view code;
  std::string_view remediation;
};

constexpr std::array<DiffErrorRow, 4> kDiffErrorTable{{
    {"cannot differentiate unknown function '", "'", "E-DIFF-001",
     "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
    {"cannot differentiate power with non-integer exponent", "", "E-DIFF-002",
     "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
    {"diff_forward: unknown function '", "'", "E-DIFF-003",
     "register the function in PrimitiveRegistry with diff_forward implemented"},
    {"diff_forward: non-integer exponent", "", "E-DIFF-004",
     "substitute concrete values first; diff_forward requires integer exponents"},
}};

const DiffErrorRow& row(DiffError::Kind k) { return kDiffErrorTable[static_cast<std::size_t>(k)]; }

bool carries_name(DiffError::Kind k) {
  return k == DiffError::Kind::UnsupportedFunction || k == DiffError::Kind::ForwardUnsupportedFunction;
}

}  // namespace

std::string DiffError::display() const {
  if (kind == Kind::Budget) return budget ? budget->display() : BudgetExceeded::cancelled().display();
  const DiffErrorRow& r = row(kind);
  std::string out(r.prefix);
  if (carries_name(kind)) {
    out += name;
    out += r.suffix;
  }
  return out;
}

std::string_view DiffError::code() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).code();
  return row(kind).code;
}

std::optional<std::string_view> DiffError::remediation() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).remediation();
  return row(kind).remediation;
}

std::string diff_error_text(const DiffError& e) { return e.display(); }

}  // namespace veltrane
