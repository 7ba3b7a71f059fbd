#pragma once
// Two-lane double arithmetic for the numeric SDP's inner loops (SSE2, the
// x86-64 baseline, through GCC's vector extension). Each lane does exactly
// the scalar operation, so results are bit for bit those of the plain loops.
#include <cstddef>
#include <cstring>

namespace veltrane::sdp_lanes {

typedef double V2 __attribute__((vector_size(16)));

inline V2 load(const double* p) {
  V2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }
inline V2 splat(double x) { return V2{x, x}; }

// out[i] += a[i]·s for i < count.
inline void add_scaled(double* out, const double* a, double s, std::size_t count) {
  const V2 sv = splat(s);
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) store(out + i, load(out + i) + load(a + i) * sv);
  for (; i < count; ++i) out[i] += a[i] * s;
}

// (x, z) ← (c·x − s·z, s·x + c·z) over two contiguous sequences.
inline void rotate(double* x, double* z, std::size_t count, double c, double s) {
  const V2 cv = splat(c);
  const V2 sv = splat(s);
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const V2 xv = load(x + i);
    const V2 zv = load(z + i);
    store(x + i, cv * xv - sv * zv);
    store(z + i, sv * xv + cv * zv);
  }
  for (; i < count; ++i) {
    const double xv = x[i];
    const double zv = z[i];
    x[i] = c * xv - s * zv;
    z[i] = s * xv + c * zv;
  }
}

}  // namespace veltrane::sdp_lanes
