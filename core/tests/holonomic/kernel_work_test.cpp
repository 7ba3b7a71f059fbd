#include <gtest/gtest.h>

#include <thread>

#include "holonomic/int_poly_kernels.hpp"
#include "holonomic/qfield.hpp"
#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::el;
using testing_qfield::qp;
using testing_qfield::zn;

// Requests cancellation for the scope's lifetime.
struct CancelScope {
  CancelScope() { request_cancel(); }
  ~CancelScope() { clear_cancel(); }
};

// (n + 1)^6 and (n + 1)^3·(n + 2)^4: a gcd with several remainder steps.
ZnPoly kw_left() { return zn_poly_pow(zn({1, 1}), 6); }
ZnPoly kw_right() { return zn_poly_mul(zn_poly_pow(zn({1, 1}), 3), zn_poly_pow(zn({2, 1}), 4)); }

TEST(KernelWork, UnarmedKernelsNeverConsultTheBudget) {
  ASSERT_FALSE(work_counter_slot().armed);
  CancelScope cancel;
  EXPECT_EQ(zn_poly_gcd(kw_left(), kw_right()), zn_poly_pow(zn({1, 1}), 3));
  EXPECT_FALSE(kernel_abort_slot().has_value());
  EXPECT_EQ(work_counter_slot(), (KernelWorkCounter{false, 0}));
  EXPECT_FALSE(kernel_work_tick(std::uint64_t{1} << 40));
}

TEST(KernelWork, ArmedKernelsStopOnTheBudgetWithPlaceholders) {
  const ZnPoly a = kw_left();
  const ZnPoly b = kw_right();
  {
    ArmedKernelWork armed;
    CancelScope cancel;
    EXPECT_EQ(zn_poly_gcd(a, b), zn({1}));
    std::optional<KernelAbort> abort = take_kernel_abort();
    ASSERT_TRUE(abort.has_value());
    EXPECT_EQ(abort->kind, KernelAbort::Kind::BudgetFailed);
    EXPECT_EQ(abort->budget, BudgetExceeded::cancelled());
    EXPECT_EQ(int_poly_gcd_kernel({a, b}, {b}), znk_poly_one());
    EXPECT_TRUE(take_kernel_abort().has_value());
  }
  {
    // A step limit of the innermost frame: each tick counts one step.
    push_budget({std::nullopt, 2, std::nullopt, std::nullopt});
    ArmedKernelWork armed;
    EXPECT_EQ(zn_poly_gcd(a, b), zn({1}));
    ASSERT_TRUE(kernel_abort_slot().has_value());
    EXPECT_EQ(kernel_abort_slot()->budget->kind, BudgetExceeded::Kind::Steps);
    pop_budget();
  }
  EXPECT_FALSE(kernel_abort_slot().has_value());
  EXPECT_EQ(zn_poly_gcd(a, b), zn_poly_pow(zn({1, 1}), 3));
}

TEST(KernelWork, TheWorkLimitAllowsTwoMillionTicks) {
  ArmedKernelWork armed;
  std::uint64_t passed = 0;
  while (!kernel_work_tick(0)) ++passed;
  EXPECT_EQ(passed, kKernelWorkLimit);
  EXPECT_EQ(kernel_abort_slot(), KernelAbort::work_limit(2'000'001));
  // A filled slot aborts every later tick without counting.
  EXPECT_TRUE(kernel_work_tick(0));
  EXPECT_TRUE(kernel_work_entry_tick());
  EXPECT_EQ(work_counter_slot().count, 2'000'001u);
  EXPECT_EQ(take_kernel_abort(), KernelAbort::work_limit(2'000'001));
  EXPECT_FALSE(kernel_abort_slot().has_value());
  // The count stays past the limit after the slot is taken.
  EXPECT_TRUE(kernel_work_tick(0));
  EXPECT_EQ(take_kernel_abort(), KernelAbort::work_limit(2'000'002));
}

TEST(KernelWork, SizeGuard) {
  ArmedKernelWork armed;
  EXPECT_FALSE(kernel_work_tick(kKernelSizeLimit));
  EXPECT_TRUE(kernel_work_tick(kKernelSizeLimit + 1));
  EXPECT_EQ(take_kernel_abort(), KernelAbort::size_limit(1'048'577));
  // The entry tick of a gcd has no size guard.
  EXPECT_FALSE(kernel_work_entry_tick());
  EXPECT_EQ(work_counter_slot().count, 3u);
}

TEST(KernelWork, PowerStopsWithWhatItHas) {
  ArmedKernelWork armed;
  set_work_counter({true, kKernelWorkLimit - 2});
  EXPECT_EQ(zn_poly_pow(zn({1, 1}), 5), zn({1, 2, 1}));
  EXPECT_EQ(take_kernel_abort(), KernelAbort::work_limit(kKernelWorkLimit + 1));
}

TEST(KernelWork, ArmingSavesAndRestores) {
  set_work_counter({false, 7});
  {
    ArmedKernelWork outer;
    EXPECT_EQ(work_counter_slot(), (KernelWorkCounter{true, 0}));
    EXPECT_FALSE(kernel_work_tick(1));
    {
      ArmedKernelWork inner;
      EXPECT_EQ(work_counter_slot().count, 0u);
      EXPECT_TRUE(kernel_work_tick(kKernelSizeLimit + 1));
    }
    // Restoring empties the slot and brings back the outer count.
    EXPECT_EQ(work_counter_slot(), (KernelWorkCounter{true, 1}));
    EXPECT_FALSE(kernel_abort_slot().has_value());
  }
  EXPECT_EQ(work_counter_slot(), (KernelWorkCounter{false, 7}));
  set_work_counter({});
  // Arming one thread leaves every other thread unmetered.
  ArmedKernelWork armed;
  bool other_armed = true;
  std::thread t([&] { other_armed = work_counter_slot().armed; });
  t.join();
  EXPECT_FALSE(other_armed);
}

TEST(KernelWork, AbortedGcdsLeaveExactValuesUnreduced) {
  // (k² − 1)/(k − 1) with an aborted kernel: only the monic step runs.
  const QFieldFrac f{qp({el({-1}), {}, el({1})}), qp({el({-1}), el({1})})};
  ArmedKernelWork armed;
  set_work_counter({true, kKernelWorkLimit});
  const QFieldFrac r = qfield_frac_reduce(f);
  EXPECT_TRUE(take_kernel_abort().has_value());
  EXPECT_EQ(r.num.degree(), 2);
  EXPECT_EQ(r.den, f.den);
  EXPECT_EQ(qfield_ratpoly_gcd(testing_qfield::rp({-1, 0, 1}), testing_qfield::rp({-1, 1})), ratunipoly_one());
  EXPECT_EQ(qfield_poly_gcd(f.num, f.den), qfield_poly_one());
  set_work_counter({true, 0});
  EXPECT_EQ(qfield_frac_reduce(f), (QFieldFrac{qp({el({1}), el({1})}), qfield_poly_one()}));
}

}  // namespace
}  // namespace veltrane
