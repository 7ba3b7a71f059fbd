// Certified range of a dense polynomial over a box, side by side with
// mpmath's interval arithmetic under a best-first branch and bound.
//
//   p(x, y, z) = Σ_{a+b+c ≤ 10} k_abc·x^a·y^b·z^c, 286 monomials, integer
//   coefficients k in −9…9 from a fixed seed, over
//   [−0.5, 0.5] × [0, 1] × [−1, 0.25].
//
// Reported: bound_on_box at order 10 with tol 1e-6, and at the default order
// 6 with 2,048 subdivisions (tol 1e-9); the sampled range (a grid, random
// points and a local search from the best of them, in f64, so an estimate of
// the true range from inside); and, when /usr/bin/python3 has mpmath, mpmath's iv arithmetic over
// the expanded polynomial with a best-first search of 500 boxes per bound,
// with the time ratio. Nothing here is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "validated/range_enclosure.hpp"

namespace veltrane {
namespace {

struct Monomial {
  int a, b, c;
  int k;
};

constexpr int kDegree = 10;

// A fixed 64-bit LCG (Knuth's MMIX constants): the same coefficients on every
// platform.
std::vector<Monomial> bench_polynomial() {
  std::uint64_t state = 20261215;
  std::vector<Monomial> mons;
  for (int a = 0; a <= kDegree; ++a) {
    for (int b = 0; a + b <= kDegree; ++b) {
      for (int c = 0; a + b + c <= kDegree; ++c) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        int k = static_cast<int>((state >> 33) % 19) - 9;
        mons.push_back({a, b, c, k});
      }
    }
  }
  return mons;
}

double eval_f64(const std::vector<Monomial>& mons, double x, double y, double z) {
  double s = 0.0;
  for (const Monomial& m : mons) s += m.k * std::pow(x, m.a) * std::pow(y, m.b) * std::pow(z, m.c);
  return s;
}

const double kLo[3] = {-0.5, 0.0, -1.0};
const double kHi[3] = {0.5, 1.0, 0.25};

// Pattern search from a start point towards the minimum of sign·p, steps
// halved down to 1e-13 and points kept inside the box.
double refine(const std::vector<Monomial>& mons, double sign, double p[3]) {
  double best = sign * eval_f64(mons, p[0], p[1], p[2]);
  for (double step = 0.05; step > 1e-13; step /= 2) {
    for (bool moved = true; moved;) {
      moved = false;
      for (int k = 0; k < 3; ++k) {
        for (double d : {step, -step}) {
          double q[3] = {p[0], p[1], p[2]};
          q[k] = std::fmin(kHi[k], std::fmax(kLo[k], q[k] + d * (kHi[k] - kLo[k])));
          double v = sign * eval_f64(mons, q[0], q[1], q[2]);
          if (v < best) {
            best = v;
            p[0] = q[0], p[1] = q[1], p[2] = q[2];
            moved = true;
          }
        }
      }
    }
  }
  return sign * best;
}

// The range seen on a grid and at random points, each extreme then refined
// by a local search from the best few samples: an estimate of the true range
// from inside.
std::pair<double, double> sampled_range(const std::vector<Monomial>& mons) {
  struct Sample {
    double v, x, y, z;
  };
  std::vector<Sample> samples;
  const int n = 40;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      for (int l = 0; l <= n; ++l) {
        double x = kLo[0] + (kHi[0] - kLo[0]) * i / n, y = kLo[1] + (kHi[1] - kLo[1]) * j / n,
               z = kLo[2] + (kHi[2] - kLo[2]) * l / n;
        samples.push_back({eval_f64(mons, x, y, z), x, y, z});
      }
    }
  }
  std::uint64_t state = 7;
  auto uniform = [&](double a, double b) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return a + (b - a) * static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 100000; ++i) {
    double x = uniform(kLo[0], kHi[0]), y = uniform(kLo[1], kHi[1]), z = uniform(kLo[2], kHi[2]);
    samples.push_back({eval_f64(mons, x, y, z), x, y, z});
  }
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.v < b.v; });
  double lo = samples.front().v, hi = samples.back().v;
  for (int k = 0; k < 20; ++k) {
    const Sample& a = samples[static_cast<std::size_t>(k)];
    double p[3] = {a.x, a.y, a.z};
    lo = std::fmin(lo, refine(mons, 1.0, p));
    const Sample& b = samples[samples.size() - 1 - static_cast<std::size_t>(k)];
    double q[3] = {b.x, b.y, b.z};
    hi = std::fmax(hi, refine(mons, -1.0, q));
  }
  return {lo, hi};
}

struct Run {
  Enclosure enc;
  double seconds;
};

Run run_bound(const std::vector<Monomial>& mons, std::uint64_t order, double tol, std::uint64_t max_sub) {
  ExprPool pool;
  // Coefficients first, so that every product starts with its constant.
  std::vector<ExprId> ks;
  for (int k = -9; k <= 9; ++k) ks.push_back(pool.integer(k));
  ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real), z = pool.symbol("z", Domain::Real);
  auto pw = [&](ExprId v, int e) { return e == 1 ? v : pool.pow(v, pool.integer(e)); };
  std::vector<ExprId> terms;
  for (const Monomial& m : mons) {
    if (m.k == 0) continue;
    std::vector<ExprId> f{ks[static_cast<std::size_t>(m.k + 9)]};
    if (m.a > 0) f.push_back(pw(x, m.a));
    if (m.b > 0) f.push_back(pw(y, m.b));
    if (m.c > 0) f.push_back(pw(z, m.c));
    terms.push_back(f.size() == 1 ? f[0] : pool.mul(f));
  }
  ExprId p = pool.add(terms);
  std::vector<BoxBound> box{{kLo[0], x, kHi[0]}, {kLo[1], y, kHi[1]}, {kLo[2], z, kHi[2]}};
  BoundOptions opts;
  opts.order = order;
  opts.tol = tol;
  opts.max_subdivisions = max_sub;
  auto t0 = std::chrono::steady_clock::now();
  auto r = bound_on_box(p, pool, box, opts);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r) {
    std::printf("bound_on_box failed: %s\n", r.error().display().c_str());
    std::exit(1);
  }
  return {std::move(*r), s};
}

void print_run(const char* label, const Run& r, std::pair<double, double> sampled) {
  double lo = r.enc.ball.lo_f64(), hi = r.enc.ball.hi_f64();
  std::printf("%-34s [%.9f, %.9f]  width %.3e  excess over sampled %.3e  subdivisions %llu%s  %.3f s\n", label, lo, hi,
              hi - lo, (hi - lo) - (sampled.second - sampled.first),
              static_cast<unsigned long long>(r.enc.subdivisions), r.enc.budget_exhausted ? " (budget exhausted)" : "",
              r.seconds);
}

// mpmath's iv arithmetic on the expanded polynomial, best-first B&B of
// `boxes` evaluations per bound; prints "lower upper seconds".
bool run_mpmath(const std::vector<Monomial>& mons, int boxes, double& lower, double& upper, double& seconds) {
  if (std::system("/usr/bin/python3 -c 'import mpmath' >/dev/null 2>&1") != 0) return false;
  std::string path = "/tmp/veltrane_bound_bench_" + std::to_string(static_cast<long>(::getpid())) + ".py";
  {
    std::ofstream out(path);
    out << "import time, heapq\nfrom mpmath import iv\niv.prec = 53\nM = [";
    for (const Monomial& m : mons) out << "(" << m.a << "," << m.b << "," << m.c << "," << m.k << "),";
    out << "]\n";
    out << R"(def f(b):
    x, y, z = (iv.mpf([lo, hi]) for lo, hi in b)
    s = iv.mpf(0)
    for a, bb, c, k in M:
        s += k * x**a * y**bb * z**c
    return s
def bb(sign, boxes):
    start = [(-0.5, 0.5), (0.0, 1.0), (-1.0, 0.25)]
    v = sign * f(start)
    heap = [(float(v.a), 0, start)]
    best = float(v.b); n = 1; tie = 1
    while n < boxes:
        lb, _, b = heapq.heappop(heap)
        k = max(range(3), key=lambda i: b[i][1] - b[i][0])
        m = (b[k][0] + b[k][1]) / 2
        for part in ((b[k][0], m), (m, b[k][1])):
            nb = list(b); nb[k] = part
            v = sign * f(nb); n += 1
            best = min(best, float(v.b))
            heapq.heappush(heap, (float(v.a), tie, nb)); tie += 1
    return heap[0][0]
t = time.perf_counter()
lo = bb(1, )"
        << boxes << R"()
hi = -bb(-1, )"
        << boxes << R"()
print(lo, hi, time.perf_counter() - t)
)";
  }
  FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
  if (p == nullptr) return false;
  int got = std::fscanf(p, "%lf %lf %lf", &lower, &upper, &seconds);
  pclose(p);
  std::remove(path.c_str());
  return got == 3;
}

}  // namespace
}  // namespace veltrane

int main() {
  using namespace veltrane;
  std::vector<Monomial> mons = bench_polynomial();
  std::pair<double, double> sampled = sampled_range(mons);
  std::printf("dense degree-%d polynomial, %zu monomials, box [-0.5,0.5]x[0,1]x[-1,0.25]\n", kDegree, mons.size());
  std::printf("%-34s [%.9f, %.9f]  width %.3e\n", "sampled (grid, random, local search)", sampled.first, sampled.second,
              sampled.second - sampled.first);
  Run r10 = run_bound(mons, 10, 1e-6, 2048);
  print_run("bound_on_box order 10, tol 1e-6", r10, sampled);
  Run r6 = run_bound(mons, 6, 1e-9, 2048);
  print_run("bound_on_box order 6, 2048 subdiv", r6, sampled);
  double lo = 0, hi = 0, s = 0;
  if (run_mpmath(mons, 500, lo, hi, s)) {
    std::printf("%-34s [%.9f, %.9f]  width %.3e  %.3f s\n", "mpmath iv, best-first 500 boxes", lo, hi, hi - lo, s);
    std::printf("time ratio mpmath / bound_on_box(order 10): %.1f\n", s / r10.seconds);
  } else {
    std::printf("mpmath not available: no comparison\n");
  }
  return 0;
}
