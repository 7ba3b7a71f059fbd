/*
 * Writes derivation steps as text, one line per step, by appending to a single string. Each id is
 * looked up in the pool passed in, so that must be the pool the log was made with.
 */
#include "kernel/log.hpp"

#include "kernel/display.hpp"

namespace veltrane {

std::string SideCondition::fmt(const ExprPool& pool) const {
  std::string out = display_plain(pool, expr);
  switch (kind) {
    case NonZero: out += " \u2260 0"; break;
    case Positive: out += " > 0"; break;
    case InDomain:
      out += " \u2208 ";
      out += domain_text(domain);
      break;
  }
  return out;
}

std::string fmt_derivation_steps(const std::vector<DerivationStep>& steps, const ExprPool& pool) {
  if (steps.empty()) return "(no steps)";
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const DerivationStep& s = steps[i];
    // The newline goes before each step but the first, so the text does not end in one.
    if (i) out += '\n';
    out += "step ";
    out += std::to_string(i + 1);
    out += ": ";
    out += s.rule;
    out += " applied to ";
    display_plain_to(pool, s.before, out);
    out += " \u2192 ";
    display_plain_to(pool, s.after, out);
    for (const SideCondition& c : s.side_conditions) {
      out += "  [";
      out += c.fmt(pool);
      out += ']';
    }
  }
  return out;
}

std::string fmt_derivation_log(const DerivationLog& log, const ExprPool& pool) {
  return fmt_derivation_steps(log.steps, pool);
}

}  // namespace veltrane
