#pragma once
// Two-lane double arithmetic for the numeric SDP's inner loops (SSE2, the
// x86-64 baseline, through GCC's vector extension). Each lane does exactly
// the scalar operation, so results are bit for bit those of the plain loops.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Whether every v[i], i < count, is finite (no early exit: the whole
// sequence is read).
inline bool all_finite(const double* v, std::size_t count) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d infinity = _mm_set1_pd(HUGE_VAL);
  __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2)
    ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_and_pd(_mm_loadu_pd(v + i), magnitude), infinity));
  bool out = _mm_movemask_pd(ok) == 3;
  for (; i < count; ++i) out = out && std::isfinite(v[i]);
  return out;
}

// out[i] = x[i] − y[i] for i < count; whether every difference is finite.
inline bool subtract(double* out, const double* x, const double* y, std::size_t count) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d infinity = _mm_set1_pd(HUGE_VAL);
  __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128d d = _mm_sub_pd(_mm_loadu_pd(x + i), _mm_loadu_pd(y + i));
    _mm_storeu_pd(out + i, d);
    ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_and_pd(d, magnitude), infinity));
  }
  bool finite = _mm_movemask_pd(ok) == 3;
  for (; i < count; ++i) {
    out[i] = x[i] - y[i];
    finite = finite && std::isfinite(out[i]);
  }
  return finite;
}

// out[i] = 2·p[i] − x[i] for i < count.
inline void reflect(double* out, const double* p, const double* x, std::size_t count) {
  const V2 two = splat(2.0);
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) store(out + i, two * load(p + i) - load(x + i));
  for (; i < count; ++i) out[i] = 2.0 * p[i] - x[i];
}

// x[i] ← x[i] + λ·(z[i] − p[i]) for i < count; the largest |new − old|,
// folded from 0 as std::max(d, ·) folds it (a NaN is passed over; the
// values are never −0, so the order of the fold does not matter).
inline double relax(double* x, const double* z, const double* p, double lambda, std::size_t count) {
  const __m128d lv = _mm_set1_pd(lambda);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  __m128d d = _mm_setzero_pd();
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128d old = _mm_loadu_pd(x + i);
    const __m128d next = _mm_add_pd(old, _mm_mul_pd(lv, _mm_sub_pd(_mm_loadu_pd(z + i), _mm_loadu_pd(p + i))));
    _mm_storeu_pd(x + i, next);
    // max_pd(a, b) is a > b ? a : b, as std::max(b, a).
    d = _mm_max_pd(_mm_and_pd(_mm_sub_pd(next, old), magnitude), d);
  }
  double out = _mm_cvtsd_f64(_mm_max_pd(_mm_unpackhi_pd(d, d), d));
  for (; i < count; ++i) {
    const double next = x[i] + lambda * (z[i] - p[i]);
    out = std::max(out, std::fabs(next - x[i]));
    x[i] = next;
  }
  return out;
}

}  // namespace veltrane::sdp_lanes
