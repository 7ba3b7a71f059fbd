// Newton polygons, mixed areas and polyhedral start systems (see the
// header). All lattice arithmetic is exact in 64-bit integers; the lifting,
// the inner normals and the start points are doubles.

#include "solver/polyhedral_start.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <tuple>
#include <utility>

namespace veltrane {

namespace {

// Positive when o, a, b turn left, zero when they are collinear: (0,0), (1,0), (0,1) gives 1. The
// differences are taken before widening, so they must fit the coordinate type; only the products
// are 64-bit.
std::int64_t polyhedral_cross(LatticePoint o, LatticePoint a, LatticePoint b) {
  return static_cast<std::int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<std::int64_t>(a.y - o.y) * (b.x - o.x);
}

bool polyhedral_less(LatticePoint a, LatticePoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// Twice the area of a hull list (closed back to its first entry).
std::int64_t polyhedral_twice_area(std::span<const LatticePoint> h) {
  // A point or a segment encloses nothing.
  if (h.size() < 3) return 0;
  std::int64_t s = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const LatticePoint a = h[k];
    const LatticePoint b = h[(k + 1) % h.size()];
    // Shoelace sum, left doubled so that it stays an integer: (0,0), (1,0), (0,1) sums to 1 for an
    // area of 1/2.
    s += static_cast<std::int64_t>(a.x) * b.y - static_cast<std::int64_t>(b.x) * a.y;
  }
  return s < 0 ? -s : s;
}

// The zero polynomial counts as degree 1, so gbpoly_total_degree is not asked about it.
std::uint32_t polyhedral_degree(const GbPoly& p) { return p.is_zero() ? 1 : gbpoly_total_degree(p); }

// ---- the regular mixed subdivision ---------------------------------------------------

std::uint64_t polyhedral_splitmix(std::uint64_t& s) {
  // The state is advanced in place, so each call gives the next value of one sequence and an equal
  // seed replays the same draws.
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double polyhedral_uniform(std::uint64_t& s) {
  // The shift keeps 53 bits, which a double holds exactly; dividing by 2^53 gives a value in [0,
  // 1).
  return static_cast<double>(polyhedral_splitmix(s) >> 11) / 9007199254740992.0;
}

// The distinct support points with the origin added, ascending.
std::vector<LatticePoint> polyhedral_augmented_support(const GbPoly& p) {
  // With the origin in both supports the mixed area also bounds the isolated roots that have a
  // zero coordinate, not only those with both coordinates nonzero.
  std::vector<LatticePoint> pts = support_points(p);
  pts.push_back(LatticePoint{0, 0});
  std::sort(pts.begin(), pts.end(), polyhedral_less);
  // std::unique drops only adjacent duplicates, so the sort has to come first. The origin is a
  // duplicate whenever p has a constant term.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  return pts;
}

// a1, a2 index the first support and b1, b2 the second. alpha is the slope at which both pairs lie
// lowest in their lifted supports. det is the signed determinant of the two edges, and |det| is
// the number of start points the cell gives.
struct PolyhedralMixedCell {
  std::size_t a1, a2, b1, b2;
  double alpha_x, alpha_y;
  std::int64_t det;
};

// Mixed cells of the lifted supports, or nothing when the lifting is not
// generic (a tie) or the cells' volumes do not add up to the mixed area.
std::optional<std::vector<PolyhedralMixedCell>> polyhedral_mixed_cells(const std::vector<LatticePoint>& a,
                                                                       const std::vector<double>& wa,
                                                                       const std::vector<LatticePoint>& b,
                                                                       const std::vector<double>& wb,
                                                                       std::uint64_t mixed) {
  // Absolute tolerance on lifted heights, whose random part lies in [0, 1).
  constexpr double kTie = 1e-9;
  std::vector<PolyhedralMixedCell> cells;
  std::uint64_t total = 0;
  // Tests that no point of pts lies below points i and j in the height ⟨p, α⟩ + w. α already puts
  // i and j at one height, so point i alone serves as the base. A third point within kTie of it
  // sets tie but does not reject the pair.
  auto lower_face = [&](const std::vector<LatticePoint>& pts, const std::vector<double>& w, std::size_t i,
                        std::size_t j, double ax, double ay, bool& tie) {
    const double base = pts[i].x * ax + pts[i].y * ay + w[i];
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if (k == i || k == j) continue;
      const double v = pts[k].x * ax + pts[k].y * ay + w[k] - base;
      if (v < -kTie) return false;
      if (v <= kTie) tie = true;
    }
    return true;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = i + 1; j < a.size(); ++j) {
      const std::int64_t ux = a[i].x - a[j].x, uy = a[i].y - a[j].y;
      for (std::size_t k = 0; k < b.size(); ++k) {
        for (std::size_t l = k + 1; l < b.size(); ++l) {
          const std::int64_t vx = b[k].x - b[l].x, vy = b[k].y - b[l].y;
          const std::int64_t det = ux * vy - uy * vx;
          // Parallel edges fix no unique α and span no area, and det is a divisor below.
          if (det == 0) continue;
          // Equal heights within each pair give ux·αx + uy·αy = wa[j] − wa[i] and vx·αx + vy·αy =
          // wb[l] − wb[k], solved here by Cramer's rule.
          const double ra = wa[j] - wa[i], rb = wb[l] - wb[k];
          const double ax = (ra * static_cast<double>(vy) - static_cast<double>(uy) * rb) / static_cast<double>(det);
          const double ay = (static_cast<double>(ux) * rb - static_cast<double>(vx) * ra) / static_cast<double>(det);
          bool tie = false;
          if (!lower_face(a, wa, i, j, ax, ay, tie)) continue;
          if (!lower_face(b, wb, k, l, ax, ay, tie)) continue;
          // A tie counts only once both pairs have passed as lowest faces: such a face holds a
          // third point, so the cell's system at t = 0 would not be binomial.
          if (tie) return std::nullopt;
          cells.push_back(PolyhedralMixedCell{i, j, k, l, ax, ay, det});
          total += static_cast<std::uint64_t>(det < 0 ? -det : det);
        }
      }
    }
  }
  // The mixed cells' |det| sum to the mixed area, so a cell missed or wrongly accepted through
  // rounding shows up here as a difference.
  if (total != mixed) return std::nullopt;
  return cells;
}

// The polyhedral homotopy of one cell: Σ u_a·y^a·τ^{q_a} per equation, the
// cell's two points of each support with q = 0 and every other q ≥ 1.
class PolyhedralLiftHomotopy final : public PathHomotopy {
 public:
  struct Term {
    std::int32_t ex, ey;
    Complex c;
    double q;
  };
  explicit PolyhedralLiftHomotopy(std::array<std::vector<Term>, 2> eqs) : eqs_(std::move(eqs)) {}
  std::size_t n() const override { return 2; }
  // At t = 0 only the two q = 0 terms of each equation remain, the binomial system that
  // polyhedral_binomial_roots solves. At t = 1 every power of t is 1 and the start system itself
  // remains.
  void value(std::span<const Complex> z, double t, ComplexVec& out) const override {
    out.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
      Complex s(0, 0);
      for (const Term& m : eqs_[i]) s += m.c * mono(z, m.ex, m.ey) * tpow(t, m.q);
      out[i] = s;
    }
  }
  void jacobian(std::span<const Complex> z, double t, ComplexMat& out) const override {
    // Row-major 2×2: row i is the equation, column 0 the derivative in z[0], column 1 that in
    // z[1].
    out.assign(4, Complex(0, 0));
    for (std::size_t i = 0; i < 2; ++i) {
      for (const Term& m : eqs_[i]) {
        const Complex f = m.c * tpow(t, m.q);
        // A term without this variable has derivative zero; skipping it also avoids the power −1,
        // which is not finite at z = 0.
        if (m.ex > 0) out[i * 2] += f * static_cast<double>(m.ex) * mono(z, m.ex - 1, m.ey);
        if (m.ey > 0) out[i * 2 + 1] += f * static_cast<double>(m.ey) * mono(z, m.ex, m.ey - 1);
      }
    }
  }
  void t_derivative(std::span<const Complex> z, double t, ComplexVec& out) const override {
    out.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
      Complex s(0, 0);
      for (const Term& m : eqs_[i]) {
        // Terms with q = 0 do not depend on t. For the others q ≥ 1 keeps the exponent q − 1
        // nonnegative, so the derivative stays finite at t = 0, where tracking starts.
        if (m.q > 0) s += m.c * m.q * tpow(t, m.q - 1) * mono(z, m.ex, m.ey);
      }
      out[i] = s;
    }
  }

 private:
  static Complex mono(std::span<const Complex> z, std::int32_t ex, std::int32_t ey) {
    return std::pow(z[0], ex) * std::pow(z[1], ey);
  }
  static double tpow(double t, double q) { return q == 0 ? 1.0 : std::pow(t, q); }
  std::array<std::vector<Term>, 2> eqs_;
};

// The |det| roots of y^u = ca, y^v = cb, u and v the rows of M.
std::vector<ComplexVec> polyhedral_binomial_roots(std::int64_t ux, std::int64_t uy, std::int64_t vx, std::int64_t vy,
                                                  Complex ca, Complex cb) {
  // Must be nonzero, and so must ca and cb, whose logarithms are taken. A nonzero det also means
  // that ux and uy are not both zero, so g below is positive.
  const std::int64_t det = ux * vy - uy * vx;
  // Column Hermite form of M: M·U = [[g, 0], [h, det/g]].
  std::int64_t r0 = ux, r1 = uy, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
  // Euclid's algorithm on the first row leaves ±gcd(ux, uy) in r0. For rows (2, 4) and (1, 5), det
  // = 6, g = 2 and rows = 3, hence 2·3 = 6 roots.
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
    std::tie(s0, s1) = std::make_pair(s1, s0 - q * s1);
    std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
  }
  const std::int64_t g = r0 < 0 ? -r0 : r0;
  const std::int64_t rows = det / g < 0 ? -(det / g) : det / g;
  const double lre_a = std::log(std::abs(ca)), lre_b = std::log(std::abs(cb));
  const double arg_a = std::arg(ca), arg_b = std::arg(cb);
  const double d = static_cast<double>(det);
  // Taking logarithms turns the binomials into a linear system with matrix M. The real parts are
  // the same for all roots, so they are solved once; only the arguments vary in the loops.
  const double re0 = (static_cast<double>(vy) * lre_a - static_cast<double>(uy) * lre_b) / d;
  const double re1 = (static_cast<double>(ux) * lre_b - static_cast<double>(vx) * lre_a) / d;
  std::vector<ComplexVec> out;
  out.reserve(static_cast<std::size_t>(g * rows));
  // Shifting the arguments by 2πm and 2πk gives the same root again when (m, k) differs by an
  // integer combination of M's columns. By the Hermite form, 0 ≤ m < g and 0 ≤ k < rows picks one
  // pair from each class, so no root is repeated or left out.
  for (std::int64_t m = 0; m < g; ++m) {
    for (std::int64_t k = 0; k < rows; ++k) {
      const double pa = arg_a + 2 * std::numbers::pi * static_cast<double>(m);
      const double pb = arg_b + 2 * std::numbers::pi * static_cast<double>(k);
      const double im0 = (static_cast<double>(vy) * pa - static_cast<double>(uy) * pb) / d;
      const double im1 = (static_cast<double>(ux) * pb - static_cast<double>(vx) * pa) / d;
      out.push_back(ComplexVec{std::polar(std::exp(re0), im0), std::polar(std::exp(re1), im1)});
    }
  }
  return out;
}

}  // namespace

// One point per term, in term order. Exponents past the second are ignored, so polynomials in more
// variables can give repeated points.
std::vector<LatticePoint> support_points(const GbPoly& p) {
  std::vector<LatticePoint> out;
  out.reserve(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::span<const std::uint32_t> e = p.exponents(k);
    LatticePoint q;
    // The narrowing needs exponents below 2^31.
    if (!e.empty()) q.x = static_cast<std::int32_t>(e[0]);
    if (e.size() > 1) q.y = static_cast<std::int32_t>(e[1]);
    out.push_back(q);
  }
  return out;
}

// Monotone chain: after a lexicographic sort, one sweep builds the lower boundary and a second the
// upper, giving a counterclockwise list that starts at the least point. One or two distinct points
// come back as they are.
std::vector<LatticePoint> convex_hull(std::vector<LatticePoint> pts) {
  // Both branches give the same order, which the duplicate removal and the sweeps rely on.
  if (pts.size() <= 20) {
    for (std::size_t i = 1; i < pts.size(); ++i) {
      for (std::size_t j = i; j > 0 && polyhedral_less(pts[j], pts[j - 1]); --j) std::swap(pts[j], pts[j - 1]);
    }
  } else {
    std::sort(pts.begin(), pts.end(), polyhedral_less);
  }
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() <= 2) return pts;
  std::vector<LatticePoint> lower, upper;
  // A right turn or a straight line drops the middle point, so no point inside an edge stays:
  // (0,0), (1,0), (2,0) loses (1,0).
  for (const LatticePoint& p : pts) {
    while (lower.size() >= 2 && polyhedral_cross(lower[lower.size() - 2], lower.back(), p) <= 0) lower.pop_back();
    lower.push_back(p);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && polyhedral_cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
    upper.push_back(*it);
  }
  lower.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

// Entry k's edge runs to the next entry, the last one's back to the first. A two-point hull
// therefore gives the same segment in both directions, and a single point gives one edge of zero
// length.
std::vector<HullEdge> hull_edges(std::span<const LatticePoint> hull) {
  std::vector<HullEdge> out;
  out.reserve(hull.size());
  for (std::size_t k = 0; k < hull.size(); ++k) {
    const LatticePoint s = hull[k];
    const LatticePoint e = hull[(k + 1) % hull.size()];
    out.push_back(HullEdge{s, e, LatticePoint{e.x - s.x, e.y - s.y}});
  }
  return out;
}

// area(P + Q) − area(P) − area(Q). For two unit triangles the doubled areas are 4 − 1 − 1 = 2, so
// the result is 1, the root count of two general linear equations. An empty support gives 0.
std::uint64_t mixed_area(std::span<const LatticePoint> a, std::span<const LatticePoint> b) {
  const std::vector<LatticePoint> p = convex_hull(std::vector<LatticePoint>(a.begin(), a.end()));
  const std::vector<LatticePoint> q = convex_hull(std::vector<LatticePoint>(b.begin(), b.end()));
  std::vector<LatticePoint> s;
  if (!p.empty() && !q.empty()) {
    // The Minkowski sum is the hull of the sums of the vertices.
    std::vector<LatticePoint> sums;
    sums.reserve(p.size() * q.size());
    for (const LatticePoint& u : p) {
      for (const LatticePoint& v : q) sums.push_back(LatticePoint{u.x + v.x, u.y + v.y});
    }
    s = convex_hull(std::move(sums));
  }
  const std::int64_t twice = polyhedral_twice_area(s) - polyhedral_twice_area(p) - polyhedral_twice_area(q);
  // The doubled difference is even for lattice polygons, so the shift loses nothing.
  return twice <= 0 ? 0 : static_cast<std::uint64_t>(twice) >> 1U;
}

// Defined only for two polynomials in two variables. The supports are used without an added
// origin, so polyhedral_start_system can expect more points: x and y give 0 here but 1 there.
std::optional<std::uint64_t> mixed_area_bound(std::span<const GbPoly> polys) {
  if (polys.size() != 2 || polys[0].n_vars != 2 || polys[1].n_vars != 2) return std::nullopt;
  return mixed_area(support_points(polys[0]), support_points(polys[1]));
}

bool use_polyhedral_start(std::span<const GbPoly> polys) {
  const std::optional<std::uint64_t> m = mixed_area_bound(polys);
  if (!m || *m == 0) return false;
  // Pays off only when strictly fewer paths are needed than the product of the degrees. Two
  // polynomials with terms 1, x, y, xy have mixed area 2 against 2·2 = 4.
  return *m < static_cast<std::uint64_t>(polyhedral_degree(polys[0])) * polyhedral_degree(polys[1]);
}

// Finds the mixed cells of a random lifting, solves each cell's binomial system and tracks its
// roots to the start system. Only an exhausted budget is an error; every other failure returns
// with cells empty, though expected_points and perhaps start_system are already filled.
Result<PolyhedralStart, BudgetExceeded> polyhedral_start_system(const GbPoly& f1, const GbPoly& f2, std::uint64_t seed,
                                                                const TrackerSettings& settings,
                                                                std::uint64_t max_points) {
  PolyhedralStart out;
  const std::vector<LatticePoint> a = polyhedral_augmented_support(f1);
  const std::vector<LatticePoint> b = polyhedral_augmented_support(f2);
  const std::uint64_t mixed = mixed_area(a, b);
  out.expected_points = mixed;
  // The pair search visits every pair of pairs; very large supports take
  // the total-degree start instead.
  const double pairs = 0.25 * static_cast<double>(a.size() * a.size()) * static_cast<double>(b.size() * b.size());
  // With 50 points in each support pairs is about 1.6 million and the search runs; with 64 in each
  // it is about 4.2 million and is refused.
  if (mixed == 0 || mixed > max_points || pairs > 4e6) return out;
  std::uint64_t state = seed ^ 0x5DEECE66DULL;
  std::vector<Complex> ua(a.size()), ub(b.size());
  // Coefficients of modulus 1 make the right-hand sides of the binomials have modulus 1 too, so
  // the start points lie on the unit circle in each coordinate and are never zero.
  for (Complex& c : ua) c = std::polar(1.0, 2 * std::numbers::pi * polyhedral_uniform(state));
  for (Complex& c : ub) c = std::polar(1.0, 2 * std::numbers::pi * polyhedral_uniform(state));
  std::optional<std::vector<PolyhedralMixedCell>> cells;
  std::vector<double> wa(a.size()), wb(b.size());
  // A tie or a wrong volume sum only spoils the lifting, so new weights are drawn while the
  // coefficients stay.
  for (int attempt = 0; attempt < 4 && !cells; ++attempt) {
    for (double& w : wa) w = polyhedral_uniform(state);
    for (double& w : wb) w = polyhedral_uniform(state);
    cells = polyhedral_mixed_cells(a, wa, b, wb, mixed);
  }
  if (!cells) return out;
  for (std::size_t k = 0; k < a.size(); ++k) {
    out.start_system[0].emplace_back(ExpVector{static_cast<std::uint32_t>(a[k].x), static_cast<std::uint32_t>(a[k].y)},
                                     ua[k]);
  }
  for (std::size_t k = 0; k < b.size(); ++k) {
    out.start_system[1].emplace_back(ExpVector{static_cast<std::uint32_t>(b[k].x), static_cast<std::uint32_t>(b[k].y)},
                                     ub[k]);
  }
  std::vector<PolyhedralCell> found;
  for (const PolyhedralMixedCell& c : *cells) {
    // Lifted exponents relative to the cell's face, scaled so that the
    // smallest positive one is 1.
    std::vector<double> qa(a.size()), qb(b.size());
    const double base_a = a[c.a1].x * c.alpha_x + a[c.a1].y * c.alpha_y + wa[c.a1];
    const double base_b = b[c.b1].x * c.alpha_x + b[c.b1].y * c.alpha_y + wb[c.b1];
    double smallest = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // The cell's own two points are set to exactly 0: a rounding residue in the exponent would
      // make their terms vanish at t = 0.
      qa[k] = (k == c.a1 || k == c.a2) ? 0 : a[k].x * c.alpha_x + a[k].y * c.alpha_y + wa[k] - base_a;
      if (qa[k] > 0 && (smallest == 0 || qa[k] < smallest)) smallest = qa[k];
    }
    for (std::size_t k = 0; k < b.size(); ++k) {
      qb[k] = (k == c.b1 || k == c.b2) ? 0 : b[k].x * c.alpha_x + b[k].y * c.alpha_y + wb[k] - base_b;
      if (qb[k] > 0 && (smallest == 0 || qb[k] < smallest)) smallest = qb[k];
    }
    std::array<std::vector<PolyhedralLiftHomotopy::Term>, 2> eqs;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // One scale serves both equations, which only reparametrises t and leaves t = 0 and t = 1 in
      // place: exponents 0.2 and 0.5 become 1 and 2.5. smallest stays 0 when the supports hold no
      // other points, and then nothing is divided.
      eqs[0].push_back({a[k].x, a[k].y, ua[k], smallest > 0 ? qa[k] / smallest : qa[k]});
    }
    for (std::size_t k = 0; k < b.size(); ++k) {
      eqs[1].push_back({b[k].x, b[k].y, ub[k], smallest > 0 ? qb[k] / smallest : qb[k]});
    }
    const PolyhedralLiftHomotopy h(std::move(eqs));
    // u₁·y^a1 + u₂·y^a2 = 0 is the same as y^(a1 − a2) = −u₂/u₁, and likewise for the second
    // support.
    const std::vector<ComplexVec> starts =
        polyhedral_binomial_roots(a[c.a1].x - a[c.a2].x, a[c.a1].y - a[c.a2].y, b[c.b1].x - b[c.b2].x,
                                  b[c.b1].y - b[c.b2].y, -ua[c.a2] / ua[c.a1], -ub[c.b2] / ub[c.b1]);
    PolyhedralCell cell;
    for (const ComplexVec& z0 : starts) {
      Result<PathOutcome, BudgetExceeded> r = track_path(h, z0, settings);
      if (!r.ok()) return err(r.error());
      // A lost path would lose a root of the start system: no cells then.
      if (!r.value().reached) return out;
      cell.start_points.push_back(std::move(r.value().end));
    }
    found.push_back(std::move(cell));
  }
  // Stored only after every path has arrived, so a caller sees either no cells or cells whose
  // start points number expected_points in total.
  out.cells = std::move(found);
  return out;
}

}  // namespace veltrane
