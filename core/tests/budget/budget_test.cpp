#include "budget/budget.hpp"

#include "../support/budget_scope.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <barrier>
#include <limits>
#include <optional>
#include <thread>

namespace veltrane {
namespace {

TEST(Budget, NoFrameAlwaysPasses) {
  EXPECT_FALSE(is_budget_active());
  EXPECT_FALSE(check_time_and_steps().has_value());
  EXPECT_FALSE(check_budget().has_value());
  EXPECT_EQ(budget_bytes_used(), 0u);
  EXPECT_FALSE(budget_seed().has_value());
  pop_budget();  // empty stack: nothing happens
  EXPECT_FALSE(is_budget_active());
}

TEST(Budget, StepLimit) {
  BudgetScope s({std::nullopt, 3, 42, std::nullopt});
  EXPECT_EQ(budget_seed(), 42u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(check_time_and_steps().has_value());
  auto e = check_time_and_steps();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, BudgetExceeded::steps(3, 4));
  EXPECT_EQ(e->display(), "budget exceeded: step limit 3 reached (4 steps taken)");
  EXPECT_EQ(e->code(), "E-BUDGET-002");
}

TEST(Budget, ZeroWallClockFailsAtOnce) {
  BudgetScope s({Duration{0}, std::nullopt, std::nullopt, std::nullopt});
  auto e = check_budget();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, BudgetExceeded::Kind::WallClock);
  EXPECT_EQ(e->code(), "E-BUDGET-001");
}

TEST(Budget, OnlyTheInnermostFrameCounts) {
  BudgetScope outer({std::nullopt, 1, std::nullopt, std::nullopt});
  {
    BudgetScope inner({});
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(check_budget().has_value());
  }
  EXPECT_FALSE(check_time_and_steps().has_value());
  EXPECT_TRUE(check_time_and_steps().has_value());
}

TEST(Budget, CancellationIsSeenByTheFullCheckOnly) {
  request_cancel();
  EXPECT_TRUE(is_cancelled());
  bool other_thread_cancelled = false;
  std::thread t([&] { other_thread_cancelled = check_budget().has_value(); });
  t.join();
  EXPECT_TRUE(other_thread_cancelled);
  EXPECT_EQ(check_budget(), BudgetExceeded::cancelled());
  EXPECT_FALSE(check_time_and_steps().has_value());
  clear_cancel();
  EXPECT_FALSE(check_budget().has_value());
}

TEST(Budget, MemoryAccountingFollowsGmp) {
  ASSERT_TRUE(install_gmp_accounting());
  BudgetScope s({std::nullopt, std::nullopt, std::nullopt, 0});
  EXPECT_FALSE(check_budget().has_value());
  std::uint64_t before = gmp_live_bytes();
  {
    mpz_class big(1);
    big <<= 1 << 20;  // about 128 KiB of limbs
    EXPECT_GE(gmp_live_bytes(), before + (1u << 17));
    EXPECT_GE(budget_bytes_used(), 1u << 17);
    auto e = check_budget();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, BudgetExceeded::Kind::Memory);
    EXPECT_FALSE(check_time_and_steps().has_value());
  }
  EXPECT_LE(gmp_live_bytes(), before + 64);
}

TEST(Budget, PollCountsNoStepAndSeesClockCancelAndBytes) {
  {
    BudgetScope s({std::nullopt, 1, std::nullopt, std::nullopt});
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(poll_budget().has_value());
    EXPECT_FALSE(check_time_and_steps().has_value());  // the first step is still free
    request_cancel();
    EXPECT_EQ(poll_budget(), BudgetExceeded::cancelled());
    clear_cancel();
  }
  {
    BudgetScope s({Duration{0}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(poll_budget().has_value());
    EXPECT_EQ(poll_budget()->kind, BudgetExceeded::Kind::WallClock);
  }
  EXPECT_FALSE(poll_budget().has_value());  // no frame
}

// Whether a stop has been reached, asked afterwards: counts no step, and
// sees a step count past its limit only once a check went past it.
TEST(Budget, StopReachedCountsNoStepAndSeesAStepLimitGonePast) {
  EXPECT_FALSE(budget_stop_reached().has_value());  // no frame
  BudgetScope s({std::nullopt, 1, std::nullopt, std::nullopt});
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(budget_stop_reached().has_value());
  EXPECT_FALSE(check_time_and_steps().has_value());
  EXPECT_FALSE(budget_stop_reached().has_value());  // at the limit, not past it
  EXPECT_TRUE(check_time_and_steps().has_value());
  EXPECT_EQ(budget_stop_reached(), BudgetExceeded::steps(1, 2));
  request_cancel();
  EXPECT_EQ(budget_stop_reached(), BudgetExceeded::cancelled());
  clear_cancel();
}

// The live-byte limit holds only while the bytes are held: a stop that a
// poll, a check or a charge made stays reached for the frame after the
// bytes are freed, so a caller that asks afterwards learns that the work
// was cut short. The checks themselves measure afresh; an inner frame does
// not inherit the stop, and the outer frame keeps its own once the inner
// one is popped.
TEST(Budget, AByteStopStaysReachedAfterTheBytesAreFreed) {
  ASSERT_TRUE(install_gmp_accounting());
  constexpr std::uint64_t kLimit = 1u << 16;
  // Each makes the stop while about 128 KiB of limbs are held (a charge
  // refuses them before they are allocated).
  std::optional<BudgetExceeded> (*const makers[])() = {
      [] {
        mpz_class big(1);
        big <<= 1 << 20;
        return poll_budget();
      },
      [] {
        mpz_class big(1);
        big <<= 1 << 20;
        return check_budget();
      },
      [] { return charge_exact_bytes(std::uint64_t{1} << 17); },
  };
  BudgetScope outer({std::nullopt, std::nullopt, std::nullopt, kLimit});
  for (auto make_stop : makers) {
    BudgetScope s({std::nullopt, std::nullopt, std::nullopt, kLimit});
    EXPECT_FALSE(budget_stop_reached().has_value());
    const std::optional<BudgetExceeded> stop = make_stop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->kind, BudgetExceeded::Kind::Memory);
    EXPECT_FALSE(check_budget().has_value());
    EXPECT_FALSE(poll_budget().has_value());
    const std::optional<BudgetExceeded> reached = budget_stop_reached();
    ASSERT_TRUE(reached.has_value());
    EXPECT_EQ(reached->code(), "E-BUDGET-004");
    EXPECT_EQ(reached->limit, kLimit);
    {
      BudgetScope inner({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
      EXPECT_FALSE(budget_stop_reached().has_value());
    }
    EXPECT_EQ(budget_stop_reached(), reached);
  }
  EXPECT_FALSE(budget_stop_reached().has_value());
}

TEST(Budget, ExactBytesAreChargedBeforeTheyAreAllocated) {
  // Without a frame, a charge no machine can hold is refused on the room left.
  const std::optional<BudgetExceeded> unbudgeted = charge_exact_bytes(std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(unbudgeted.has_value());
  EXPECT_EQ(unbudgeted->code(), "E-BUDGET-005");
  EXPECT_FALSE(charge_exact_bytes(std::uint64_t{1} << 16).has_value());
  BudgetScope s({std::nullopt, std::nullopt, std::nullopt, 1000});
  EXPECT_FALSE(charge_exact_bytes(10).has_value());
  auto e = charge_exact_bytes(std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, BudgetExceeded::Kind::Memory);
  EXPECT_EQ(e->limit, 1000u);
  EXPECT_EQ(e->code(), "E-BUDGET-004");
}

TEST(Budget, AHelperThreadAdoptsTheWaitingThreadsCells) {
  BudgetScope s({std::nullopt, 2, 5, std::nullopt});
  const BudgetCellsHandle mine = current_budget_cells();
  std::optional<std::uint64_t> seen_seed;
  bool own_frames_after = true;
  std::thread helper([&] {
    {
      AdoptedBudgetCells adopted(mine);
      seen_seed = budget_seed();
      check_time_and_steps();  // counted on the waiting thread's frame
      check_time_and_steps();
    }
    own_frames_after = is_budget_active();
  });
  helper.join();
  EXPECT_EQ(seen_seed, std::optional<std::uint64_t>(5));
  EXPECT_FALSE(own_frames_after);
  EXPECT_EQ(check_time_and_steps(), BudgetExceeded::steps(2, 3));
}

TEST(Budget, DurationTexts) {
  using namespace std::chrono;
  EXPECT_EQ(format_duration(seconds(2)), "2s");
  EXPECT_EQ(format_duration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(format_duration(milliseconds(250)), "250ms");
  EXPECT_EQ(format_duration(nanoseconds(12500)), "12.5\u00B5s");
  EXPECT_EQ(format_duration(nanoseconds(0)), "0ns");
  EXPECT_EQ(format_duration(nanoseconds(999)), "999ns");
  EXPECT_EQ(format_duration(nanoseconds(1000000001)), "1.000000001s");
  EXPECT_EQ(BudgetExceeded::wall_clock(milliseconds(250), milliseconds(1500)).display(),
            "budget exceeded: wall-clock limit 250ms elapsed (1.5s elapsed)");
  EXPECT_EQ(BudgetExceeded::predicted_wall_clock(seconds(1), milliseconds(10), milliseconds(1437)).display(),
            "budget exceeded: wall-clock limit 1s would pass before the next step ends (10ms elapsed, the step "
            "predicted to take 1.437s)");
}

// A step refused ahead of time reports the time used so far, not the
// predicted end, as elapsed.
TEST(Budget, APredictedStopSaysWhatElapsedAndWhatWasPredicted) {
  using namespace std::chrono;
  BudgetScope s({seconds(60), std::nullopt, std::nullopt, std::nullopt});
  EXPECT_FALSE(check_expected_duration(seconds(1)).has_value());
  const std::optional<BudgetExceeded> e = check_expected_duration(seconds(90));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code(), "E-BUDGET-001");
  EXPECT_EQ(e->predicted, seconds(90));
  EXPECT_LT(e->elapsed, seconds(60));
  EXPECT_NE(e->display().find("the step predicted to take 90s)"), std::string::npos) << e->display();
}

// Without a wall-clock limit nothing but Ctrl-C or request_cancel could stop
// a step that no poll reaches, and neither is heard until it ends: a step
// predicted past kLongestUnpolledStep is refused, with a text that says no
// limit was set. A frame without a wall clock does not change that; one
// with a limit long enough lets the step run. Work that polls as it goes is
// not refused without a limit.
TEST(Budget, AnUnpolledStepPastTheCeilingIsRefusedWithoutAWallClock) {
  using namespace std::chrono;
  EXPECT_FALSE(check_unpolled_step(kLongestUnpolledStep).has_value());
  EXPECT_FALSE(check_expected_duration(seconds(90)).has_value());
  const std::optional<BudgetExceeded> e = check_unpolled_step(seconds(90));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code(), "E-BUDGET-001");
  EXPECT_EQ(e->display(),
            "budget exceeded: no wall-clock limit is set, and the next step cannot be interrupted: it is predicted "
            "to take 90s, longer than the 1s such a step may run without one");
  {
    BudgetScope steps({std::nullopt, 1000, std::nullopt, std::nullopt});
    EXPECT_TRUE(check_unpolled_step(seconds(90)).has_value());
  }
  BudgetScope minutes({seconds(120), std::nullopt, std::nullopt, std::nullopt});
  EXPECT_FALSE(check_unpolled_step(seconds(90)).has_value());
}

// A large charge is weighed against the room the address-space limit
// leaves; a small one, and every charge without a limit, passes.
TEST(Budget, ALargeChargeIsRefusedBeforeTheAddressSpaceLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  unsigned long long pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%llu", &pages), 1);
  std::fclose(f);
  const std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t gib = std::uint64_t{1} << 30;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < mapped + 2 * gib) GTEST_SKIP() << "hard limit too low";
  if (saved.rlim_cur == RLIM_INFINITY) {
    EXPECT_FALSE(charge_exact_bytes(gib).has_value());
  }
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(mapped + 2 * gib);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const std::optional<BudgetExceeded> big = charge_exact_bytes(gib);
  const std::optional<BudgetExceeded> small = charge_exact_bytes(std::uint64_t{1} << 16);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->kind, BudgetExceeded::Kind::AddressSpace);
  EXPECT_EQ(big->code(), "E-BUDGET-005");
  EXPECT_EQ(big->limit, mapped + 2 * gib);
  EXPECT_GE(big->reserve, 2 * gib);
  EXPECT_FALSE(small.has_value());
}

// The memory limit of the process's cgroup counts toward the room a large
// charge must find: cgroup v2 and v1 trees written under a scratch
// directory, the smallest room of the cgroup and those above it.
TEST(Budget, TheCgroupMemoryLimitBoundsTheRoomOfALargeCharge) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("veltrane_cgroup_" + std::to_string(getpid()));
  const std::uint64_t mib = std::uint64_t{1} << 20;
  auto write = [&](const std::string& relative, const std::string& text) {
    const std::filesystem::path file = dir / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  };
  struct Case {
    const char* name;
    const char* proc;                                        // the lines of /proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files;  // under the root
    std::optional<std::uint64_t> room;
  };
  const std::vector<Case> cases = {
      {"v2 limit above the leaf",
       "0::/a/b",
       {{"a/b/memory.max", "max"},
        {"a/b/memory.current", "1000"},
        {"a/memory.max", std::to_string(100 * mib)},
        {"a/memory.current", std::to_string(60 * mib)}},
       40 * mib},
      {"v2 the leaf's own limit is the smaller",
       "0::/a/b",
       {{"a/b/memory.max", std::to_string(30 * mib)},
        {"a/b/memory.current", std::to_string(10 * mib)},
        {"a/memory.max", std::to_string(100 * mib)},
        {"a/memory.current", std::to_string(10 * mib)}},
       20 * mib},
      {"v2 usage past the limit", "0::/c", {{"c/memory.max", std::to_string(mib)}, {"c/memory.current", "9999999"}}, 0},
      {"v2 without a limit", "0::/d", {{"d/memory.max", "max"}, {"d/memory.current", "5"}}, std::nullopt},
      {"v1 memory controller among others",
       "5:cpu,cpuacct:/x\n4:memory:/g",
       {{"memory/g/memory.limit_in_bytes", std::to_string(200 * mib)},
        {"memory/g/memory.usage_in_bytes", std::to_string(10 * mib)}},
       190 * mib},
      {"v1 unlimited", "4:memory:/h", {{"memory/h/memory.limit_in_bytes", "9223372036854771712"}}, std::nullopt},
      {"v1 and v2 both, the smaller",
       "4:memory:/k\n0::/k",
       {{"memory/k/memory.limit_in_bytes", std::to_string(70 * mib)},
        {"k/memory.max", std::to_string(50 * mib)},
        {"k/memory.current", std::to_string(5 * mib)}},
       45 * mib},
      {"no readable files", "0::/missing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    write("proc_cgroup", c.proc);
    for (const auto& [relative, text] : c.files) write("root/" + relative, text);
    set_cgroup_paths_for_testing((dir / "proc_cgroup").string(), (dir / "root").string());
    const std::optional<std::uint64_t> room = cgroup_memory_room();
    // A charge of 8 MiB needs twice that and the reserve of 64 MiB: refused
    // in a room of 45 MiB or less, as the machine's memory short.
    const std::optional<BudgetExceeded> charge = charge_exact_bytes(8 * mib);
    set_cgroup_paths_for_testing("", "");
    EXPECT_EQ(room, c.room);
    if (c.room && *c.room < 80 * mib) {
      ASSERT_TRUE(charge.has_value());
      EXPECT_EQ(charge->code(), "E-BUDGET-005");
      EXPECT_EQ(charge->limit, *c.room);
      EXPECT_EQ(charge->reserve, 80 * mib);
    } else {
      EXPECT_FALSE(charge.has_value());
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Budget, GrowWithinBudget) {
  ExprPool pool;
  std::vector<ExprId> list(3, pool.one());
  EXPECT_TRUE(grow_within_budget(list, 2, pool));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(grow_within_budget(list, 5, pool));
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(list[5], pool.integer(0));
  std::vector<ExprId> empty;
  Status<BudgetExceeded> refused = grow_within_budget(empty, std::size_t{1} << 26, pool);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), BudgetExceeded::steps(std::uint64_t{1} << 26, (std::uint64_t{1} << 26) + 1));
  // The largest index there is: refused, not wrapped around to an empty list.
  std::vector<ExprId> none;
  Status<BudgetExceeded> largest = grow_within_budget(none, std::numeric_limits<std::size_t>::max(), pool);
  ASSERT_FALSE(largest);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(largest.error().kind, BudgetExceeded::Kind::Steps);
}

// The hooks run on every thread at once; allocations, reallocations and
// releases balance out to the count before.
TEST(ConcurrencyBudget, GmpHooksCountEveryThread) {
  ASSERT_TRUE(install_gmp_accounting());
  std::uint64_t before = gmp_live_bytes();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        mpz_class a(t + 1);
        a <<= static_cast<unsigned>(64 + (i % 50) * 64);  // reallocations as it grows
        mpz_class b = a * a;
        b += 1;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(gmp_live_bytes(), before);
}

// More threads than the hooks have per-thread counters, all holding GMP
// blocks at once, and small blocks released on another thread than the one
// that made them: the count still balances when they are gone. The run is
// the only thing in its process, so no thread left over from another test
// (a pool worker finishing its last task) can release blocks while the
// count is read.
int gmp_count_balances_past_the_counter_table() {
  if (!install_gmp_accounting()) return 1;
  const std::uint64_t before = gmp_live_bytes();
  constexpr int kThreads = 300;
  std::barrier all_hold(kThreads + 1);
  std::barrier counted(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &all_hold, &counted] {
      mpq_class held(t + 1, 7);
      all_hold.arrive_and_wait();  // every thread holds its blocks here
      counted.arrive_and_wait();   // until the count has been read
      held += 1;
    });
  }
  all_hold.arrive_and_wait();
  const bool all_counted = gmp_live_bytes() >= before + kThreads * 2 * sizeof(mp_limb_t);
  counted.arrive_and_wait();
  for (auto& th : threads) th.join();
  if (!all_counted) return 2;
  if (gmp_live_bytes() != before) return 3;

  std::vector<mpq_class> made(2000);
  for (std::size_t i = 0; i < made.size(); ++i) made[i] = mpq_class(static_cast<long>(i), 3);
  std::thread releaser([&made] { std::vector<mpq_class>().swap(made); });
  releaser.join();
  return gmp_live_bytes() == before ? 0 : 4;
}

TEST(ConcurrencyBudget, GmpCountBalancesPastTheCounterTableAndAcrossThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(gmp_count_balances_past_the_counter_table()), ::testing::ExitedWithCode(0), "");
}

// Threads that make a block, hand it to the main thread and exit, while the
// main thread reads the count: nothing is released during the run, so the
// count never falls below what the finished threads made, also while their
// exits are under way. The run is the only thing in its process (a fresh
// one, started for this test alone), so no thread left over from another
// test can release blocks while the count is read.
int gmp_count_drops_while_threads_exit() {
  if (!install_gmp_accounting()) return 1;
  const std::uint64_t before = gmp_live_bytes();
  constexpr int kThreads = 200;
  constexpr mp_bitcnt_t kBits = 1 << 14;  // 2 KiB a block
  std::vector<mpz_class> held(kThreads);  // no blocks yet
  std::atomic<int> made{0};
  std::atomic<bool> spawning_done{false};
  std::thread spawner([&] {
    for (int wave = 0; wave < kThreads; wave += 8) {
      std::vector<std::thread> ts;
      for (int t = wave; t < wave + 8; ++t) {
        ts.emplace_back([&held, &made, t] {
          mpz_realloc2(held[t].get_mpz_t(), kBits);
          made.fetch_add(1, std::memory_order_release);
        });
      }
      for (auto& th : ts) th.join();
    }
    spawning_done.store(true);
  });
  int drops = 0;
  while (!spawning_done.load()) {
    const auto floor = before + static_cast<std::uint64_t>(made.load(std::memory_order_acquire)) * (kBits / 8);
    if (gmp_live_bytes() < floor) ++drops;
  }
  spawner.join();
  if (drops != 0) {
    std::fprintf(stderr, "the count fell below what the finished threads made %d times\n", drops);
    return 2;
  }
  if (gmp_live_bytes() != before + kThreads * (kBits / 8)) return 3;
  held.clear();
  return gmp_live_bytes() == before ? 0 : 4;
}

TEST(ConcurrencyBudget, GmpCountNeverDropsWhileThreadsExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(gmp_count_drops_while_threads_exit()), ::testing::ExitedWithCode(0), "");
}

// Thread-local objects are destroyed in the reverse order of their making,
// so one made before the thread's first GMP call outlives the hooks' own
// clean-up for that thread, and one whose destructor makes the thread's
// first GMP call starts the accounting during thread exit: both release
// their blocks counted.
struct GmpAtThreadExit {
  std::vector<mpq_class> held;
  mpz_class big;
  bool first_call_in_destructor = false;
  ~GmpAtThreadExit() {
    if (first_call_in_destructor) {
      mpq_class made(1, 3);
      made += 1;
    }
  }
};

// The count is process-wide: a thread of an earlier test that ends meanwhile
// (a fork-join worker retired when the pool's limit changes) moves it too, so
// the pair of threads is tried up to three times. An uncounted release
// unbalances every try.
TEST(ConcurrencyBudget, GmpBlocksReleasedDuringThreadExitAreCounted) {
  ASSERT_TRUE(install_gmp_accounting());
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    before = gmp_live_bytes();
    std::thread made_before_first_call([] {
      thread_local GmpAtThreadExit late;  // no GMP block yet
      for (int i = 0; i < 3000; ++i) late.held.emplace_back(i, 7);
      late.big = 1;
      late.big <<= 1 << 16;
    });
    made_before_first_call.join();
    std::thread first_call_at_exit([] {
      thread_local GmpAtThreadExit late;
      late.first_call_in_destructor = true;
    });
    first_call_at_exit.join();
    after = gmp_live_bytes();
    if (after == before) break;
  }
  EXPECT_EQ(after, before);
}

TEST(Budget, CodedCheckReturnsTheFailureWithItsText) {
  BudgetScope s({std::nullopt, 0, std::nullopt, std::nullopt});
  auto stop = check_budget_coded();
  ASSERT_TRUE(stop.has_value());
  EXPECT_NE(stop->text.find("this is NOT a statement that none exists: budget exceeded: step limit 0 reached (1 steps "
                            "taken) [E-BUDGET-002]"),
            std::string::npos);
  EXPECT_EQ(stop->exceeded, BudgetExceeded::steps(0, 1));
}

}  // namespace
}  // namespace veltrane
