/*
 * Checks how the primitive registry answers for known and unknown names, how it finds out what
 * each primitive can do, and how it reports this as rows and as a Markdown table. Capabilities
 * come in two steps: probe_capabilities calls a primitive's operations at fixed points, and
 * complete_capabilities adds the ball and Taylor-model flags from memos kept under the primitive's
 * name. Two fake primitives log the calls they get, so the tests can pin the order and number of
 * probes. The memos and the two global registries are shared by the whole process, so a test that
 * expects an empty memo entry needs a name of its own and holds only for its first run in a
 * process.
 */
#include "primitive/registry.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <set>
#include <thread>

#include "diff/diff.hpp"
#include "primitive/ball_probe_memo.hpp"
#include "primitive/taylor_probe.hpp"
#include "../support/wrt.hpp"

namespace veltrane {
namespace {

using Caps = PrimitiveCapabilities;

// Reads the flags from the coverage report; CoverageReportAndMarkdown checks that these agree with
// capabilities(). The set makes comparisons independent of row order.
std::set<std::string> names_with(const PrimitiveRegistry& r, std::uint32_t bit) {
  std::set<std::string> out;
  for (const CoverageRow& row : r.coverage_report())
    if (row.caps.has(bit)) out.insert(row.name);
  return out;
}

// Lookup is by exact spelling: "Sin" is not "sin", and "dirac_delta" is not "diracdelta". An
// unknown name gives an empty result or a null pointer from each query, never an exception.
TEST(Registry, UnregisteredNamesHaveNoBehaviour) {
  const PrimitiveRegistry& r = global_registry();
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  const std::vector<ExprId> args{x};
  const std::vector<double> vals{1.0};
  const std::vector<ArbBall> balls{ArbBall::from_f64(1.0, 64)};
  for (std::string_view name : {"", "Sin", "elliptic_k", "dirac_delta", "f"}) {
    EXPECT_FALSE(r.call_numeric_ball(name, balls));
    EXPECT_FALSE(r.is_registered(name));
    EXPECT_EQ(r.capabilities(name), Caps{});
    EXPECT_EQ(r.find(name), nullptr);
    EXPECT_FALSE(r.call_numeric_f64(name, vals));
    EXPECT_FALSE(r.call_diff_forward(name, args, testing_support::wrt(pool, x), pool));
  }
  EXPECT_TRUE(r.is_registered("sin"));
  EXPECT_TRUE(r.is_registered("diracdelta"));
}

// The elementary members' capabilities follow from their operations.
TEST(Registry, CapabilitiesOfTheElementaryMembers) {
  const PrimitiveRegistry& r = global_registry();
  // The three exclusion lists drive the expected sets below. A new elementary member without one
  // of these operations has to be added to the matching list, and the counts adjusted.
  const std::set<std::string> no_derivative{"abs", "sign", "diracdelta", "floor", "ceil", "round",
                                            "min", "max",  "conjugate",  "re",    "im",   "arg"};
  const std::set<std::string> no_value{"diracdelta", "conjugate", "re", "im", "arg"};
  const std::set<std::string> no_ball{"sign", "heaviside", "round", "atan2", "min", "max"};
  const std::set<std::string> special{"erf",      "erfc",      "EllipticK", "EllipticE", "EllipticF", "EllipticPi",
                                      "gamma",    "lambert_w", "digamma",   "trigamma",  "bessel_j0", "bessel_j1",
                                      "Ei",       "li",        "Si",        "Ci",        "Shi",       "Chi",
                                      "fresnels", "fresnelc",  "dilog"};
  // 21 special functions and 29 elementary members. Registering a primitive changes this total and
  // one of the two parts.
  ASSERT_EQ(r.size(), 50u);
  std::set<std::string> all;
  for (const CoverageRow& row : r.coverage_report())
    if (!special.contains(row.name)) all.insert(row.name);
  ASSERT_EQ(all.size(), 29u);

  auto elementary_with = [&](std::uint32_t bit) {
    std::set<std::string> out;
    for (const std::string& n : names_with(r, bit))
      if (!special.contains(n)) out.insert(n);
    return out;
  };
  // Holds for the elementary members only: gamma, digamma, lambert_w and dilog do simplify, but
  // they are filtered out as special.
  EXPECT_TRUE(elementary_with(Caps::kSimplify).empty());
  EXPECT_TRUE(elementary_with(Caps::kLowerLlvm).empty());
  // The functions of one argument with a Taylor rule in validated numerics.
  EXPECT_EQ(elementary_with(Caps::kTaylorModel),
            (std::set<std::string>{"abs", "exp", "log", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "sinh",
                                   "cosh", "tanh", "asinh", "acosh", "atanh"}));
  EXPECT_EQ(elementary_with(Caps::kLeanTheorem),
            (std::set<std::string>{"sin", "cos", "exp", "log", "sqrt", "tan", "sinh", "cosh", "tanh", "asin", "atan"}));
  std::set<std::string> fwd, rev, f64, ball;
  for (const std::string& n : all) {
    if (!no_derivative.contains(n)) fwd.insert(n);
    // atan2 has a forward rule but no reverse rule, hence one name fewer in this set.
    if (!no_derivative.contains(n) && n != "atan2") rev.insert(n);
    if (!no_value.contains(n)) f64.insert(n);
    // A ball value is expected only where there is an f64 value too, so both lists are taken off.
    if (!no_value.contains(n) && !no_ball.contains(n)) ball.insert(n);
  }
  EXPECT_EQ(elementary_with(Caps::kDiffForward), fwd);
  EXPECT_EQ(elementary_with(Caps::kDiffReverse), rev);
  EXPECT_EQ(elementary_with(Caps::kNumericF64), f64);
  EXPECT_EQ(elementary_with(Caps::kNumericBall), ball);
  // The counts follow from the 29 members: 29 - 12 = 17 forward, 16 reverse without atan2, 29 - 5
  // = 24 with an f64 value, and 24 - 6 = 18 with a ball. They also catch a misspelled name in an
  // exclusion list, which would otherwise remove nothing unnoticed.
  EXPECT_EQ(ball.size(), 18u);
  EXPECT_EQ(fwd.size(), 17u);
  EXPECT_EQ(rev.size(), 16u);
  EXPECT_EQ(f64.size(), 24u);

  // The unprobed registry holds the same entries with stored flags 0; what
  // it reports comes from completion alone.
  const PrimitiveRegistry& u = global_registry_unprobed();
  EXPECT_EQ(u.size(), r.size());
  for (const std::string& n : all) {
    EXPECT_EQ(u.stored_capabilities(n), Caps{}) << n;
    // Masks out the two flags that completion may add; any bit left over would have to come from a
    // probe that this registry didn't run.
    EXPECT_EQ(u.capabilities(n).bits & ~(Caps::kNumericBall | Caps::kTaylorModel), 0u) << n;
    EXPECT_EQ(u.capabilities(n).bits & (Caps::kNumericBall | Caps::kTaylorModel),
              r.capabilities(n).bits & (Caps::kNumericBall | Caps::kTaylorModel))
        << n;
  }
}

TEST(Registry, CoverageReportAndMarkdown) {
  // A registry separate from the global one, built with probing, so its table shows the complete
  // flags.
  PrimitiveRegistry r = PrimitiveRegistry::default_registry(true);
  const std::vector<CoverageRow> rows = r.coverage_report();
  ASSERT_EQ(rows.size(), r.size());
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.name < b.name; }));
  EXPECT_EQ(rows.front().name, "Chi");
  EXPECT_EQ(rows[1].name, "Ci");
  for (const CoverageRow& row : rows) EXPECT_EQ(row.caps, r.capabilities(row.name)) << row.name;
  // Bytewise order puts capitals first and a prefix before what extends it.
  const std::vector<CoverageRow> mixed{{"Chi", {}}, {"Ci", {}}, {"Ei", {}}, {"EllipticE", {}}, {"abs", {}}};
  // The neighbours that matter are "Chi" before "Ci" and "Ei" before "EllipticE", both decided at
  // the second byte, and "abs" after the capitals.
  EXPECT_TRUE(std::is_sorted(mixed.begin(), mixed.end(), [](auto& a, auto& b) { return a.name < b.name; }));
  EXPECT_TRUE(std::string("atan") < std::string("atan2"));

  const std::string header =
      "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean | taylor_model |\n"
      "|---|---|---|---|---|---|---|---|---|";
  EXPECT_EQ(header.size(), 148u);
  // An empty report still ends in a newline after the separator row, whereas the filled report
  // below has none after its last row.
  EXPECT_EQ(coverage_report_markdown(std::vector<CoverageRow>{}), header + "\n");

  const std::string md = r.coverage_report_markdown();
  ASSERT_EQ(md.substr(0, header.size() + 1), header + "\n");
  EXPECT_NE(md.back(), '\n');
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = md.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(md.substr(start, nl - start));
  // The last row has no newline after it, so the loop misses it and it is added here.
  lines.push_back(md.substr(start));
  // Two lines come before the data, the header and the separator, which is also why row k is found
  // at lines[k + 2].
  ASSERT_EQ(lines.size(), rows.size() + 2);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::string want = "| " + rows[k].name;
    // The cells follow the order of capability_flags(), so that order and the header literal have
    // to change together.
    for (const CapabilityFlag& f : capability_flags()) want += rows[k].caps.has(f.bit) ? " | \u2713" : " | \u2717";
    EXPECT_EQ(lines[k + 2], want + " |");
  }
  // The newlines on both sides pin a whole row, so that "sin" can't match inside "asin". In column
  // order sin lacks only simplify and lower_llvm; atan2 has only diff_fwd and numeric_f64.
  EXPECT_NE(md.find("\n| sin | \u2717 | \u2713 | \u2713 | \u2713 | \u2713 | \u2717 | \u2713 | \u2713 |\n"),
            std::string::npos);
  EXPECT_NE(md.find("\n| atan2 | \u2717 | \u2713 | \u2717 | \u2713 | \u2717 | \u2717 | \u2717 | \u2717 |\n"),
            std::string::npos);

  // The flag names, in bit order.
  std::vector<std::string_view> keys, columns;
  for (const CapabilityFlag& f : capability_flags()) {
    keys.push_back(f.key);
    columns.push_back(f.column);
  }
  // Keys and column titles are separate strings: diff_forward is headed diff_fwd, and lean_theorem
  // is headed lean.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"simplify", "diff_forward", "diff_reverse", "numeric_f64",
                                                 "numeric_ball", "lower_llvm", "lean_theorem", "taylor_model"}));
  EXPECT_EQ(columns, (std::vector<std::string_view>{"simplify", "diff_fwd", "diff_rev", "numeric_f64", "numeric_ball",
                                                    "lower_llvm", "lean", "taylor_model"}));
}

// A primitive that records the probe calls and answers only at the last
// probe point of each operation.
class LastPointOnly final : public Primitive {
 public:
  // Mutable because the operations are const. Each entry gives the operation and the argument
  // count, and for derivatives also the name of the variable or seed.
  mutable std::vector<std::string> calls;
  std::string_view name() const override { return "_last_point_only"; }
  std::string display(std::span<const ExprId>, const ExprPool&) const override { return "?"; }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    calls.push_back("f64/" + std::to_string(v.size()));
    // The probe tries one, two and three values twice over. Answering only the list that starts
    // with 0.2 makes it go through to the sixth call; an earlier answer would hide the later
    // points from the log.
    if (v.size() == 3 && v[0] == 0.2) return 1.0;
    return std::nullopt;
  }
  // The variable is the argument whose derivative the probe gives as 1.
  std::optional<ExprId> diff_forward(std::span<const ExprId> a, ArgumentDerivative darg,
                                     ExprPool& pool) const override {
    // The variable is not passed by name, so it is found by asking for the derivative of each
    // argument and looking for the interned integer 1.
    const auto var = std::find_if(a.begin(), a.end(), [&](ExprId u) { return darg(u) == pool.integer(1); });
    calls.push_back("fwd/" + std::to_string(a.size()) + "/" + (var == a.end() ? "-" : pool_name(pool, *var)));
    // Accepts only the third of three arguments, which is the last of the six forward probes.
    if (a.size() == 3 && var == a.begin() + 2) return *var;
    return std::nullopt;
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> a, ExprId s, ExprPool& pool) const override {
    // The seed can be logged by name because the probe passes one of its own symbols as the seed.
    calls.push_back("rev/" + std::to_string(a.size()) + "/" + pool_name(pool, s));
    return std::nullopt;
  }
  std::optional<ExprId> simplify(std::span<const ExprId> a, ExprPool&) const override {
    calls.push_back("simp/" + std::to_string(a.size()));
    return std::nullopt;
  }

 private:
  // std::get throws if the node is not a symbol, so this works only for the symbols the probe
  // passes in.
  static std::string pool_name(const ExprPool& pool, ExprId id) { return std::get<node::Symbol>(pool.get(id)).name; }
};

TEST(Registry, ProbeOrder) {
  LastPointOnly p;
  const PrimitiveCapabilities caps = probe_capabilities(p);
  // Reverse and simplify were called as well but returned nothing, and being called is not enough
  // to set a flag.
  EXPECT_EQ(caps.bits, Caps::kNumericF64 | Caps::kDiffForward);
  // For derivatives each argument takes a turn as variable or seed, which gives 1 + 2 + 3 = 6
  // calls per direction. Simplify depends only on the argument count and gets three.
  const std::vector<std::string> want{
      "f64/1",        "f64/2",        "f64/3",          "f64/1",        "f64/2",          "f64/3",
      "fwd/1/_probe", "fwd/2/_probe", "fwd/2/_probe_y", "fwd/3/_probe", "fwd/3/_probe_y", "fwd/3/_probe_z",
      "rev/1/_probe", "rev/2/_probe", "rev/2/_probe_y", "rev/3/_probe", "rev/3/_probe_y", "rev/3/_probe_z",
      "simp/1",       "simp/2",       "simp/3"};
  EXPECT_EQ(p.calls, want);
}

TEST(Registry, ProbesAreMemoisedPerName) {
  // The Taylor-model probe: an unknown name has no rule; arities outside 1
  // to 3 are not probed at all.
  EXPECT_FALSE(taylor_probe_memo("_taylor_probe_test", 0));
  EXPECT_FALSE(taylor_probe_memo("_taylor_probe_test", 4));
  // Runs before the first valid probe, to show that the refused arities 0 and 4 left no entry
  // behind.
  for (unsigned a : {0u, 1u, 2u, 3u, 4u}) EXPECT_FALSE(taylor_probe_cache_lookup("_taylor_probe_test", a));
  EXPECT_FALSE(taylor_probe_memo("_taylor_probe_test", 2));
  // A stored 0 means probed without finding a rule, while an empty result means not probed yet.
  // Keeping the two apart is what saves a repeated probe for names without a rule.
  EXPECT_EQ(taylor_probe_cache_lookup("_taylor_probe_test", 2), std::optional<std::uint8_t>(0));
  // Entries are kept per name and arity, so probing arity 2 says nothing about arity 1.
  EXPECT_FALSE(taylor_probe_cache_lookup("_taylor_probe_test", 1));

  // Completion records the ball probe under the name, for every registry.
  EXPECT_FALSE(ball_probe_memo().lookup("_ball_probe_test"));
  LastPointOnly p;
  // Called for its effect on the memos; the flags it returns don't matter here. The checks below
  // ask only whether an entry exists, not what it says.
  complete_capabilities("_ball_probe_test", {}, p);
  EXPECT_TRUE(ball_probe_memo().lookup("_ball_probe_test").has_value());
  for (unsigned a : {1u, 2u, 3u}) EXPECT_TRUE(taylor_probe_cache_lookup("_ball_probe_test", a).has_value());
  (void)global_registry_unprobed().capabilities("sinh");
  // Asking the unprobed registry for capabilities is enough to fill the memo, since completion
  // runs on the query.
  EXPECT_TRUE(ball_probe_memo().lookup("sinh").has_value());
}

// Gives a ball only for two balls at 0.5 and 0.3, and counts its calls.
class CountingBall final : public Primitive {
 public:
  mutable int calls = 0;
  mutable std::vector<std::uint32_t> precs;
  std::string_view name() const override { return "_counting_ball"; }
  std::string display(std::span<const ExprId>, const ExprPool&) const override { return "?"; }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    ++calls;
    for (const ArbBall& x : b) {
      precs.push_back(x.prec);
      // Turns down inexact input, so the probe succeeds only if it passes balls of radius zero.
      if (!x.rad.is_zero()) return std::nullopt;
    }
    // Comparing with the literals is exact, because a 128-bit midpoint holds a double without
    // rounding.
    if (b.size() == 2 && b[0].mid.to_f64() == 0.5 && b[1].mid.to_f64() == 0.3) return b[0];
    return std::nullopt;
  }
};

TEST(Registry, BallProbeRunsOncePerNamePerProcess) {
  CountingBall p;
  EXPECT_TRUE(complete_capabilities("_counting_ball", {}, p).has(Caps::kNumericBall));
  EXPECT_EQ(p.calls, 5);  // stops at the fifth value list, [0.5, 0.3]
  for (std::uint32_t prec : p.precs) EXPECT_EQ(prec, 128u);
  EXPECT_TRUE(complete_capabilities("_counting_ball", {}, p).has(Caps::kNumericBall));
  // Completion adds to the flags it is given: the f64 bit passed in survives next to the ball bit
  // from the memo.
  EXPECT_EQ(complete_capabilities("_counting_ball", Caps{Caps::kNumericF64}, p).bits,
            Caps::kNumericF64 | Caps::kNumericBall);
  EXPECT_EQ(p.calls, 5);
  // The same name in another thread reads the memo as well.
  std::thread([&] { (void)complete_capabilities("_counting_ball", {}, p); }).join();
  // The thread is joined before this read, so the plain int counter needs no lock.
  EXPECT_EQ(p.calls, 5);
}

TEST(Registry, PoisonedBallProbeMemoStops) {
  // A local memo, because poisoning lasts and would break later lookups in the process-wide one.
  BallProbeMemo memo;
  memo.insert("a", true);
  EXPECT_EQ(memo.lookup("a"), std::optional<bool>(true));
  // The exception must reach the caller unchanged and still leave the memo poisoned, since a
  // writer that stopped halfway may have left the map inconsistent.
  EXPECT_THROW(memo.with_write([](BallProbeMemo::Map&) { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(memo.poisoned());
  // Written out by hand because the message is checked too, not only the type.
  try {
    (void)memo.lookup("a");
    FAIL() << "a poisoned memo must stop";
  } catch (const Panic& e) {
    EXPECT_STREQ(e.what(), "ball probe memo poisoned");
  }
  // Writing is refused like reading.
  EXPECT_THROW(memo.insert("b", false), Panic);
}

TEST(ConcurrencyRegistry, GlobalRegistriesAreBuiltOnceAndSharedReadOnly) {
  constexpr int kThreads = 8;
  // Sized before the threads start, and each thread writes only its own slot, so no lock is
  // needed.
  std::vector<const PrimitiveRegistry*> seen(kThreads), seen_unprobed(kThreads);
  std::vector<std::uint32_t> tanh_caps(kThreads);
  // int and not bool: std::vector<bool> packs its elements, and threads writing neighbouring slots
  // would race.
  std::vector<int> ok(kThreads, 0);
  ExprPool shared;
  const ExprId x = shared.symbol("x", Domain::Real);
  // One expression in one pool, differentiated by the eight threads at once, so they also add
  // nodes to the pool concurrently.
  const ExprId e = shared.func("atanh", {shared.mul({shared.func("sinh", {x}), x})});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // Half the threads start with each registry.
      if (t % 2 == 0) {
        seen[t] = &global_registry();
        seen_unprobed[t] = &global_registry_unprobed();
      } else {
        seen_unprobed[t] = &global_registry_unprobed();
        seen[t] = &global_registry();
      }
      // Thread 0 alone builds its registry with probing. That is why tanh_caps[0] is compared with
      // the probed global registry below and the other slots with the unprobed one.
      tanh_caps[t] = PrimitiveRegistry::default_registry(t == 0).capabilities("tanh").bits;
      DiffResult d = diff(e, x, shared);
      ok[t] = d.ok() && seen[t]->capabilities("tanh") == global_registry().capabilities("tanh");
      // Probing the special functions fills MPFR's per-thread caches.
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
  }
  // The results are read only after the joins, which make the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    // Equal addresses show that the threads got one shared instance, not equal copies.
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(seen_unprobed[t], seen_unprobed[0]);
    EXPECT_EQ(ok[t], 1);
  }
  EXPECT_NE(seen[0], seen_unprobed[0]);
  EXPECT_EQ(tanh_caps[0], global_registry().capabilities("tanh").bits);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(tanh_caps[t], global_registry_unprobed().capabilities("tanh").bits);
}

}  // namespace
}  // namespace veltrane
