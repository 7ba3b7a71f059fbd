// Newton–Puiseux expansion of the branches of F(x, y) = 0 above x = 0.
//
// The working polynomial maps (x exponent, y exponent) to a non-zero
// rational; x exponents become rational as the substitutions proceed. Each
// step reads the lower convex hull of the support (the Newton polygon): an
// edge of slope s whose characteristic polynomial Σ coeff·z^(y exponent)
// has a non-zero rational root r starts the term r·x^s, and the step
// recurses on F(x, x^s·(r + y)) divided by the largest power of x. The
// recursion stops when the polynomial vanishes or becomes divisible by y
// (the series terminates), when the remaining order is used up, or after 65
// nested steps.

#include "poly/puiseux.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace veltrane {
namespace {

using CurveKey = std::pair<BigRat, std::uint32_t>;  // (x exponent, y exponent)
using CurvePoly = std::map<CurveKey, BigRat>;

struct DraftBranch {
  std::vector<PuiseuxTerm> terms;
  bool exact = true;
};

struct PuiseuxEdge {
  BigRat slope;
  std::vector<CurveKey> points;
};

constexpr int kPuiseuxMaxDepth = 64;

void pu_add(CurvePoly& q, CurveKey key, const BigRat& v) {
  if (v == 0) return;
  auto [it, inserted] = q.try_emplace(std::move(key), v);
  if (!inserted) it->second += v;
}

void pu_drop_zeros(CurvePoly& q) {
  std::erase_if(q, [](const auto& entry) { return entry.second == 0; });
}

// Divides by the largest power of x: the smallest x exponent becomes 0.
void normalize_x_exponents(CurvePoly& q) {
  if (q.empty()) return;
  BigRat low = q.begin()->first.first;  // keys are ordered by x exponent first
  if (low == 0) return;
  CurvePoly out;
  for (auto& [key, v] : q) out.emplace(CurveKey{key.first - low, key.second}, std::move(v));
  q = std::move(out);
}

std::vector<BigRat> pu_powers(const BigRat& r, std::uint32_t top) {
  std::vector<BigRat> p(static_cast<std::size_t>(top) + 1);
  p[0] = 1;
  for (std::uint32_t i = 1; i <= top; ++i) p[i] = p[i - 1] * r;
  return p;
}

// Q(x, y + c).
CurvePoly shift_y(const CurvePoly& q, const BigRat& c) {
  if (c == 0) return q;
  CurvePoly out;
  for (const auto& [key, v] : q) {
    const std::uint32_t e = key.second;
    const std::vector<BigRat> cp = pu_powers(c, e);
    for (std::uint32_t g = 0; g <= e; ++g) {
      pu_add(out, {key.first, g}, v * BigRat(binomial_u32(e, g)) * cp[e - g]);
    }
  }
  pu_drop_zeros(out);
  return out;
}

// Q(x, x^s·(r + y)), normalised in x.
CurvePoly substitute_edge(const CurvePoly& q, const BigRat& s, const BigRat& r) {
  CurvePoly out;
  for (const auto& [key, v] : q) {
    const std::uint32_t h = key.second;
    const BigRat x_exp = key.first + s * h;
    const std::vector<BigRat> rp = pu_powers(r, h);
    for (std::uint32_t i = 0; i <= h; ++i) pu_add(out, {x_exp, i}, v * BigRat(binomial_u32(h, i)) * rp[h - i]);
  }
  pu_drop_zeros(out);
  normalize_x_exponents(out);
  return out;
}

// The edges of positive slope of the lower convex hull, in hull order.
std::vector<PuiseuxEdge> newton_polygon_edges(const std::vector<CurveKey>& points) {
  // For each y exponent b the smallest x exponent a, as (b, a) by ascending b.
  std::map<std::uint32_t, BigRat> lowest;
  for (const auto& [a, b] : points) {
    auto [it, inserted] = lowest.try_emplace(b, a);
    if (!inserted && a < it->second) it->second = a;
  }
  std::vector<PuiseuxEdge> edges;
  if (lowest.size() < 2) return edges;
  std::vector<std::pair<BigRat, BigRat>> hull;  // (b, a)
  for (const auto& [b, a] : lowest) {
    const BigRat b3(b);
    while (hull.size() >= 2) {
      const auto& [b1, a1] = hull[hull.size() - 2];
      const auto& [b2, a2] = hull.back();
      const BigRat cross = (b2 - b1) * (a - a2) - (b3 - b2) * (a2 - a1);
      if (cross > 0) break;
      hull.pop_back();
    }
    hull.emplace_back(b3, a);
  }
  for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
    const auto& [bi, ai] = hull[i];
    const auto& [bj, aj] = hull[i + 1];
    BigRat s = (ai - aj) / (bj - bi);
    if (s <= 0) continue;
    const BigRat level = ai + s * bi;
    PuiseuxEdge e{s, {}};
    for (const CurveKey& p : points) {
      if (p.first + s * p.second == level) e.points.push_back(p);
    }
    edges.push_back(std::move(e));
  }
  return edges;
}

// Map y exponent → coefficient as a dense vector (missing exponents 0).
std::vector<BigRat> dense_from_y_map(const std::map<std::uint32_t, BigRat>& m) {
  std::vector<BigRat> out;
  if (m.empty()) return out;
  out.assign(static_cast<std::size_t>(m.rbegin()->first) + 1, BigRat(0));
  for (const auto& [e, v] : m) out[e] = v;
  return out;
}

std::vector<DraftBranch> newton_puiseux_step(CurvePoly q, const BigRat& order, int depth) {
  pu_drop_zeros(q);
  if (q.empty()) return {DraftBranch{{}, true}};
  if (depth > kPuiseuxMaxDepth) return {DraftBranch{{}, false}};
  std::vector<DraftBranch> out;
  std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
  for (const auto& entry : q) m = std::min(m, entry.first.second);
  if (m > 0) {
    out.push_back(DraftBranch{{}, true});  // y = 0 solves what is left
    CurvePoly divided;
    for (auto& [key, v] : q) divided.emplace(CurveKey{key.first, key.second - m}, std::move(v));
    q = std::move(divided);
  }
  std::vector<CurveKey> keys;
  keys.reserve(q.size());
  for (const auto& entry : q) keys.push_back(entry.first);
  for (const PuiseuxEdge& edge : newton_polygon_edges(keys)) {
    std::map<std::uint32_t, BigRat> chi;
    for (const CurveKey& p : edge.points) chi[p.second] += q.at(p);
    for (const BigRat& r : rational_roots_of_coeffs(dense_from_y_map(chi))) {
      if (r == 0) continue;
      const BigRat rest = order - edge.slope;
      if (rest <= 0) {
        out.push_back(DraftBranch{{PuiseuxTerm{edge.slope, r}}, false});
        continue;
      }
      for (DraftBranch& sub : newton_puiseux_step(substitute_edge(q, edge.slope, r), rest, depth + 1)) {
        DraftBranch b{{PuiseuxTerm{edge.slope, r}}, sub.exact};
        for (PuiseuxTerm& t : sub.terms) b.terms.push_back(PuiseuxTerm{edge.slope + t.exponent, std::move(t.coeff)});
        out.push_back(std::move(b));
      }
    }
  }
  return out;
}

// lcm of the exponent denominators in 64 bits. The terms from the first
// one whose denominator would overflow it are cut, and the branch is then
// truncated at that term's exponent.
void pu_finish_ramification(CurveBranch& b) {
  std::uint64_t acc = 1;
  for (std::size_t i = 0; i < b.terms.size(); ++i) {
    const BigInt& den = b.terms[i].exponent.get_den();
    bool fits = den.fits_ulong_p();
    std::uint64_t d = fits ? den.get_ui() : 0;
    std::uint64_t next = acc;
    if (fits) {
      std::uint64_t x = acc;
      std::uint64_t y = d;
      while (y != 0) x = std::exchange(y, x % y);
      const std::uint64_t factor = d / x;
      fits = !__builtin_mul_overflow(acc, factor, &next);
    }
    if (!fits) {
      const BigRat cut = b.terms[i].exponent;
      b.terms.resize(i);
      if (!b.truncation || cut < *b.truncation) b.truncation = cut;
      break;
    }
    acc = next;
  }
  b.ramification = acc;
}

}  // namespace

std::vector<CurveBranch> puiseux_expand(std::span<const CurveTerm> terms, std::uint32_t order) {
  CurvePoly p;
  for (const CurveTerm& t : terms) pu_add(p, {BigRat(t.x_exp), t.y_exp}, t.coeff);
  pu_drop_zeros(p);
  std::vector<CurveBranch> out;
  if (p.empty()) return out;
  normalize_x_exponents(p);
  std::map<std::uint32_t, BigRat> p0;
  for (const auto& [key, v] : p) {
    if (key.first == 0) p0[key.second] += v;
  }
  const BigRat n(order);
  for (const BigRat& c0 : rational_roots_of_coeffs(dense_from_y_map(p0))) {
    for (DraftBranch& d : newton_puiseux_step(shift_y(p, c0), n, 0)) {
      CurveBranch b;
      if (c0 != 0) b.terms.push_back(PuiseuxTerm{BigRat(0), c0});
      for (PuiseuxTerm& t : d.terms) {
        if (!d.exact && t.exponent >= n) continue;
        b.terms.push_back(std::move(t));
      }
      std::stable_sort(b.terms.begin(), b.terms.end(),
                       [](const PuiseuxTerm& x, const PuiseuxTerm& y) { return x.exponent < y.exponent; });
      if (!d.exact) b.truncation = n;
      pu_finish_ramification(b);
      out.push_back(std::move(b));
    }
  }
  return out;
}

std::vector<CurveBranch> puiseux_at_point(std::span<const CurveTerm> terms, const BigRat& c, std::uint32_t order) {
  if (c == 0) return puiseux_expand(terms, order);
  std::map<std::pair<std::uint32_t, std::uint32_t>, BigRat> shifted;  // (k, j): t^k·y^j
  for (const CurveTerm& t : terms) {
    const std::vector<BigRat> cp = pu_powers(c, t.x_exp);
    for (std::uint32_t k = 0; k <= t.x_exp; ++k) {
      BigRat v = t.coeff * BigRat(binomial_u32(t.x_exp, k)) * cp[t.x_exp - k];
      if (v == 0) continue;
      auto [it, inserted] = shifted.try_emplace({k, t.y_exp}, v);
      if (!inserted) it->second += v;
    }
  }
  std::vector<CurveTerm> moved;
  moved.reserve(shifted.size());
  for (auto& [key, v] : shifted) moved.push_back(CurveTerm{key.first, key.second, std::move(v)});
  return puiseux_expand(moved, order);
}

}  // namespace veltrane
