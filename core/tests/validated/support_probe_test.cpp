// The support probe: the first construct without a rule, the functions
// without one, and the walk that lists symbols and functions.

#include <gtest/gtest.h>

#include "validated/bounds_blocker.hpp"
#include "validated/support_probe.hpp"

namespace veltrane {
namespace support_probe_test {

TEST(SupportProbe, BlockersAndUnsupportedFunctions) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    ExprId e;
    std::optional<std::string> blocker;
    Names functions;
  };
  const Case cases[] = {
      {"sin·exp", p.mul({p.func("sin", {x}), p.func("exp", {x})}), std::nullopt, {}},
      {"erf, erfc and the inverse hyperbolics",
       p.add({p.func("erf", {x}), p.func("erfc", {x}), p.func("asinh", {x}), p.func("atanh", {x})}),
       std::nullopt,
       {}},
      {"acosh outside its domain on the probe box", p.func("acosh", {x}), std::nullopt, {}},
      {"floor", p.func("floor", {x}), "function `floor`", {"floor"}},
      {"atan2", p.func("atan2", {y, x}), "function `atan2` with 2 arguments", {"atan2"}},
      {"a piecewise node", p.piecewise({{p.lt(x, p.integer(0)), x}}, y), std::nullopt, {}},
      // The argument is walked first, and log(−x) has a domain fault on the
      // probe box: no blocker, while floor is still listed.
      {"the walk stops at log(−x) first",
       p.func("floor", {p.func("log", {p.mul({p.integer(-1), x})})}),
       std::nullopt,
       {"floor"}},
      {"repeats and order",
       p.add({p.func("sign", {x}), p.func("floor", {x}), p.func("floor", {y})}),
       std::nullopt,
       {"floor", "sign"}},
      {"a constant", p.integer(3), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> b = bounds_blocker(c.e, p);
    if (std::string_view(c.what) == "a piecewise node") {
      ASSERT_TRUE(b) << c.what;
      EXPECT_EQ(b->rfind("expression node", 0), 0u) << *b;
    } else if (std::string_view(c.what) == "repeats and order") {
      EXPECT_TRUE(b) << c.what;
    } else {
      EXPECT_EQ(b, c.blocker) << c.what;
    }
    EXPECT_EQ(unsupported_functions(c.e, p), c.functions) << c.what;
  }
  SymbolsAndFunctions w = collect_symbols_and_functions(p.add({p.func("sin", {y}), p.func("sin", {x}), x}), p);
  EXPECT_EQ(w.symbols, (std::vector<ExprId>{std::min(x, y), std::max(x, y)}));
  EXPECT_EQ(w.funcs.size(), 2u);
}

}  // namespace support_probe_test
}  // namespace veltrane
