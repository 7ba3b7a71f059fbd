// Cost of ball operations and special-function kernels as the working
// precision grows. The guard bits are fixed offsets, so the cost of one
// operation should follow the cost of MPFR arithmetic at that precision;
// nothing here is asserted.
#include <benchmark/benchmark.h>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/kernels_mp.hpp"
#include "numeric/kernels_f64.hpp"

namespace veltrane {
namespace {

// Both figures stay the same at every precision, so p is the only thing that changes between the
// runs of one benchmark. 1.25 = 5/4 is exact in binary, so it needs no rounding even at 53 bits.
ArbBall sample(std::uint32_t p) { return ArbBall::new_(1.25, 1e-6, p); }

void BM_BallAdd(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  ArbBall x = sample(p), y = sample(p);
  // The operands are built before the loop, so their construction is not timed.
  for (auto _ : state) benchmark::DoNotOptimize(ArbBall::add(x, y));
}
// Each argument is a working precision in bits and reaches the body as state.range(0).
BENCHMARK(BM_BallAdd)->Arg(53)->Arg(128)->Arg(1024)->Arg(8192);

void BM_BallMul(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  ArbBall x = sample(p), y = sample(p);
  for (auto _ : state) benchmark::DoNotOptimize(ArbBall::mul(x, y));
}
BENCHMARK(BM_BallMul)->Arg(53)->Arg(128)->Arg(1024)->Arg(8192);

void BM_BallDiv(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  // The divisor, like the dividend, is centred at 1.25 and stays far from zero, so the division
  // never meets a ball that contains it.
  ArbBall x = sample(p), y = sample(p);
  for (auto _ : state) benchmark::DoNotOptimize(ArbBall::div(x, y));
}
BENCHMARK(BM_BallDiv)->Arg(53)->Arg(128)->Arg(1024)->Arg(8192);

void BM_BallExp(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  ArbBall x = sample(p);
  for (auto _ : state) benchmark::DoNotOptimize(ArbBall::exp(x));
}
BENCHMARK(BM_BallExp)->Arg(53)->Arg(128)->Arg(1024);

void BM_BallGamma(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  // 1.25 keeps clear of the poles of gamma at 0, −1, −2 and so on.
  ArbBall x = sample(p);
  for (auto _ : state) benchmark::DoNotOptimize(ball_gamma(x));
}
BENCHMARK(BM_BallGamma)->Arg(53)->Arg(128)->Arg(1024);

void BM_BallLambertW(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  // W is real from −1/e ≈ −0.368 upwards, so the whole ball lies inside the domain.
  ArbBall x = sample(p);
  for (auto _ : state) benchmark::DoNotOptimize(ball_lambert_w(x));
}
BENCHMARK(BM_BallLambertW)->Arg(53)->Arg(128)->Arg(1024);

void BM_EiBall(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  // Terms of the power series at −20 grow to the order of e^20, while the value is of the order of
  // e^−20; the ratio e^40 is about 2^57.7.
  ArbBall x = ArbBall::new_(-20.0, 1e-6, p);  // cancellation: about 58 extra bits
  for (auto _ : state) benchmark::DoNotOptimize(ei_ball(x));
}
BENCHMARK(BM_EiBall)->Arg(53)->Arg(128)->Arg(1024);

void BM_FresnelMpfr(benchmark::State& state) {
  auto p = static_cast<std::uint32_t>(state.range(0));
  // 5.5 is exact at each of these precisions, so every run evaluates the same point.
  BigFloat x = BigFloat::from_f64(p, 5.5);  // the slowest point of the series branch
  for (auto _ : state) benchmark::DoNotOptimize(fresnel_mpfr(x.inner(), p));
}
BENCHMARK(BM_FresnelMpfr)->Arg(53)->Arg(128)->Arg(1024);

void BM_TrigammaF64(benchmark::State& state) {
  // The f64 kernels take no precision, so these benchmarks are registered without arguments.
  double x = 0.3;
  for (auto _ : state) benchmark::DoNotOptimize(trigamma_f64(x));
}
BENCHMARK(BM_TrigammaF64);

void BM_EiF64(benchmark::State& state) {
  double x = 30.0;
  for (auto _ : state) benchmark::DoNotOptimize(ei_f64(x));
}
BENCHMARK(BM_EiF64);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
