#pragma once
// Helpers of the C++ benchmarks that time our code beside a peer: the best
// of five timed rounds of a call, and the first number a peer's process
// prints (its own timing of the same work).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace veltrane {

// µs per call: the best of five rounds of reps calls.
template <class F>
double bench_best_us(F&& f, int reps) {
  double best = 1e300;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count() / reps);
  }
  return best;
}

// The first number the shell command prints, or −1 when it prints none
// (the peer is not installed, or failed).
inline double bench_process_number(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  double v = -1;
  if (std::fscanf(p, "%lf", &v) != 1) v = -1;
  pclose(p);
  return v;
}

}  // namespace veltrane
