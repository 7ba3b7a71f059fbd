// The Jacobian torsion search on curves of genus two and more, beside PARI
// when gp is installed:
//   - find_order on y² = x⁵ + 1 ((0, 1) − ∞, order 5) and on
//     y² = x⁵ − x + 1 ((0, 1) − ∞, no torsion): target 5 ms each;
//   - the order of a divisor modulo p at every good odd prime below 200 (the
//     search's step at one prime), per prime, beside PARI's #J(F_p) of
//     y² = x⁵ + 1 at its 44 good primes (hyperellcharpoly at 1): target
//     PARI's rate, 0.43 ms per prime. Our rows: (0, 1) − ∞ on x⁵ + 1 and on
//     x⁵ − x + 1, whose orders are large divisors of #J(F_p);
//   - a search of about 1.3 s (genus 12, beyond the fixed-size arithmetic)
//     cancelled 50 ms after it starts: the time from the cancel to the
//     answer, target 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench_timing.hpp"
#include "budget/budget.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"

namespace veltrane {
namespace {

QPoly jtb_poly(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

std::vector<ResiduePlace> jtb_places() {
  ResiduePlace a;
  a.x = 0;
  a.y = 1;
  a.residue = 1;
  ResiduePlace inf;
  inf.residue = -1;
  inf.kind = 1;
  return {a, inf};
}

const QPoly& jtb_quintic() {
  static const QPoly p = jtb_poly({1, 0, 0, 0, 0, 1});
  return p;
}
const QPoly& jtb_nontorsion() {
  static const QPoly p = jtb_poly({1, -1, 0, 0, 0, 1});
  return p;
}

void BM_FindOrderTorsion(benchmark::State& state) {
  const std::vector<ResiduePlace> places = jtb_places();
  for (auto _ : state) benchmark::DoNotOptimize(find_order(2, jtb_quintic(), places));
}
BENCHMARK(BM_FindOrderTorsion)->Unit(benchmark::kMillisecond);

void BM_FindOrderNonTorsion(benchmark::State& state) {
  const std::vector<ResiduePlace> places = jtb_places();
  for (auto _ : state) benchmark::DoNotOptimize(find_order(2, jtb_nontorsion(), places));
}
BENCHMARK(BM_FindOrderNonTorsion)->Unit(benchmark::kMillisecond);

template <class F>
double jtb_best_ms(F&& f, int reps) {
  return bench_best_us(f, reps) / 1000;
}

// The orders at every good odd prime below 200; returns the number of
// primes and the largest order found.
std::pair<int, std::uint64_t> jtb_all_primes(const QPoly& P, const std::vector<DivisorPoint>& pts) {
  int primes = 0;
  std::uint64_t largest = 0;
  for (std::uint64_t p = 3; p < 200; p += 2) {
    const PrimeOrder r = jacobian_order_mod_p(P, pts, {}, p);
    if (r.outcome != PrimeOrder::Outcome::Order) continue;
    ++primes;
    largest = std::max(largest, r.order);
  }
  return {primes, largest};
}

// PARI's ms for #J(F_p) of y² = f at the good odd primes below 200, or −1.
double jtb_pari_ms(const char* f) {
  const std::string script = std::string("f=") + f +
                             "; d=poldisc(f); b=10^9; for(r=1,5, t=getabstime(); forprime(p=3,199, if(d%p, "
                             "v=subst(hyperellcharpoly(Mod(1,p)*f),x,1))); b=min(b,getabstime()-t)); print(b)";
  return bench_process_number("echo '" + script + "' | gp -q -f 2>/dev/null");
}

void jtb_compare() {
  const std::vector<ResiduePlace> places = jtb_places();
  for (const auto& [name, P] :
       {std::pair<const char*, const QPoly*>{"y^2 = x^5 + 1, order 5", &jtb_quintic()},
        std::pair<const char*, const QPoly*>{"y^2 = x^5 - x + 1, no torsion", &jtb_nontorsion()}}) {
    const double ms = jtb_best_ms([&] { benchmark::DoNotOptimize(find_order(2, *P, places)); }, 20);
    std::printf("find_order %s: %.3f ms (target 5 ms)\n", name, ms);
  }
  const std::vector<DivisorPoint> pts = {DivisorPoint{BigRat(0), BigRat(1), BigInt(1)}};
  const double pari = jtb_pari_ms("x^5+1");
  for (const auto& [name, P] : {std::pair<const char*, const QPoly*>{"x^5 + 1", &jtb_quintic()},
                                std::pair<const char*, const QPoly*>{"x^5 - x + 1", &jtb_nontorsion()}}) {
    std::pair<int, std::uint64_t> seen{0, 0};
    const double ms = jtb_best_ms([&] { seen = jtb_all_primes(*P, pts); }, 1);
    std::printf(
        "order of (0, 1) - oo on y^2 = %s at %d good primes < 200 (largest %llu): %.3f ms, %.4f ms per prime "
        "(target 0.43)",
        name, seen.first, static_cast<unsigned long long>(seen.second), ms, ms / seen.first);
    if (pari > 0)
      std::printf(" | PARI #J(F_p) of y^2 = x^5 + 1 at 44 primes %.0f ms, %.3f ms per prime", pari, pari / 44);
    std::printf("\n");
  }
  // y² = x²⁵ − x + 1: ~2·10³ additions per prime with polynomials of degree
  // up to 50.
  QPoly big(26);
  big[0] = 1;
  big[1] = -1;
  big[25] = 1;
  std::chrono::steady_clock::time_point done;
  std::thread worker([&] {
    benchmark::DoNotOptimize(jacobian_torsion(big, pts, {}));
    done = std::chrono::steady_clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto cancelled = std::chrono::steady_clock::now();
  request_cancel();
  worker.join();
  clear_cancel();
  std::printf("genus-12 search cancelled after 50 ms: answered %.2f ms after the cancel (target 100 ms)\n",
              std::chrono::duration<double, std::milli>(done - cancelled).count());
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::jtb_compare();
  return 0;
}
