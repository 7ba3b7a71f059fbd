#include <gtest/gtest.h>

#include <mpfr.h>

#include <thread>
#include <vector>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/kernels_mp.hpp"
#include "numeric/kernels_f64.hpp"

namespace veltrane {
namespace {

// A fixed mix of operations that touch MPFR's per-thread constant caches
// (π, Euler's constant) at several precisions.
std::vector<double> workload() {
  std::vector<double> out;
  for (std::uint32_t p : {53u, 128u, 300u}) {
    ArbBall x = ArbBall::new_(0.75, 1e-9, p);
    ArbBall pi = ArbBall::pi(p);
    out.push_back(ArbBall::mul(pi, x).hi_f64());
    out.push_back(ball_erf(x)->hi_f64());
    out.push_back(ball_gamma(x)->lo_f64());
    out.push_back(ball_lambert_w(x)->hi_f64());
    out.push_back(ei_ball(x)->lo_f64());
    out.push_back(ball_trigamma(x)->hi_f64());
    out.push_back(ball_fresnel(x, FresnelPart::C)->hi_f64());
  }
  out.push_back(*trigamma_f64(-0.5));
  out.push_back(fresnel_f64(2.5)->first);
  return out;
}

TEST(ConcurrencyBall, ThreadsComputeTheSameBallsAsOneThread) {
  const std::vector<double> expected = workload();
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&r] {
      r = workload();
      // MPFR keeps its constant caches per thread; a thread that ends frees its own.
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace veltrane
