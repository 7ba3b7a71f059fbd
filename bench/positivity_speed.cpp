// The positivity engine beside its peers, in one run.
//
// 1. The exact simplex (with its pinned pivot rule) against GLPK's exact
//    simplex (glp_exact, in process) on four Gram linear programs built by
//    gram_lp_program; each side is timed on the solve alone, best of several
//    runs, and both must agree on feasibility.
// 2. One projection step of the numeric SDP (PSD projection, projection
//    onto the family, the member's matrix) on a 15 × 15 family with k = 50.
// 3. The numeric search on the Gram family of (x² + y²)·Motzkin over the
//    15 monomials of degree ≤ 4 (the problem CSDP is given): the family in
//    doubles with orthonormal directions, nine starts through the floor
//    continuation, the two best polished by Douglas–Rachford, as the affine
//    Gram family search runs it; against CSDP on the same SDP (45
//    constraints, one 15 × 15 block) as a whole process, and CSDP on
//    Motzkin's infeasible SDP (10 monomials); then the same over the
//    half-Newton basis that the Gram search reduces the family to, beside
//    CSDP on that SDP.
// Without libglpk or csdp only our figures are printed.
//
// Usage: positivity_speed (run it pinned to a quiet core: taskset -c 0).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef VELTRANE_HAVE_GLPK
#include <glpk.h>
#endif

#include "real/exact_linear.hpp"
#include "real/exact_simplex.hpp"
#include "real/gram_lp.hpp"
#include "real/numeric_sdp.hpp"
#include "real/sparse_rat_poly.hpp"

namespace veltrane {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double best_ms(int reps, const std::function<void()>& setup, const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    setup();
    const auto t0 = Clock::now();
    work();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

SparseRatPoly term_poly(std::size_t nvars, const std::vector<std::pair<Exponents, int>>& terms) {
  SparseRatPoly p = SparseRatPoly::constant(nvars, BigRat(0));
  for (const auto& [e, c] : terms) p.add_term(e, BigRat(c));
  return p;
}

SparseRatPoly motzkin() { return term_poly(2, {{{4, 2}, 1}, {{2, 4}, 1}, {{2, 2}, -3}, {{0, 0}, 1}}); }

const char* outcome_text(LpOutcome::Kind k) {
  switch (k) {
    case LpOutcome::Kind::Optimal: return "optimal";
    case LpOutcome::Kind::Infeasible: return "infeasible";
    case LpOutcome::Kind::Unbounded: return "unbounded";
    case LpOutcome::Kind::IterationLimit: return "limit";
  }
  return "?";
}

#ifdef VELTRANE_HAVE_GLPK
glp_prob* glpk_problem(const LinearProgram& lp) {
  glp_prob* p = glp_create_prob();
  glp_set_obj_dir(p, GLP_MIN);
  const int m = static_cast<int>(lp.constraints.size());
  const int n = static_cast<int>(lp.num_vars);
  glp_add_rows(p, m);
  glp_add_cols(p, n);
  std::vector<int> ia{0};
  std::vector<int> ja{0};
  std::vector<double> ar{0.0};
  for (int i = 0; i < m; ++i) {
    const LpConstraint& c = lp.constraints[static_cast<std::size_t>(i)];
    const double b = c.rhs.get_d();
    glp_set_row_bnds(p, i + 1, GLP_FX, b, b);
    for (int j = 0; j < n && j < static_cast<int>(c.coefficients.size()); ++j) {
      const BigRat& a = c.coefficients[static_cast<std::size_t>(j)];
      if (a == 0) continue;
      ia.push_back(i + 1);
      ja.push_back(j + 1);
      ar.push_back(a.get_d());
    }
  }
  for (int j = 0; j < n; ++j) {
    glp_set_col_bnds(p, j + 1, GLP_LO, 0.0, 0.0);
    glp_set_obj_coef(p, j + 1, lp.objective[static_cast<std::size_t>(j)].get_d());
  }
  glp_load_matrix(p, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  return p;
}
#endif

void gram_lp_rows() {
  struct Workload {
    const char* label;
    SparseRatPoly p;
    std::uint32_t d;
  };
  // (x³ − 2xy)² + (x²y + 1)² + (3x − y³)² + x⁴: every square is a generator.
  const SparseRatPoly a = term_poly(2, {{{3, 0}, 1}, {{1, 1}, -2}});
  const SparseRatPoly b = term_poly(2, {{{2, 1}, 1}, {{0, 0}, 1}});
  const SparseRatPoly c = term_poly(2, {{{1, 0}, 3}, {{0, 3}, -1}});
  const SparseRatPoly sextic = add(add(add(mul(a, a), mul(b, b)), mul(c, c)), term_poly(2, {{{4, 0}, 1}}));
  const SparseRatPoly xyz = pow(term_poly(3, {{{1, 0, 0}, 1}, {{0, 1, 0}, 1}, {{0, 0, 1}, 1}}), 4);
  const Workload workloads[] = {
      {"2 vars, d = 2 (quartic)",
       term_poly(2, {{{4, 0}, 1}, {{2, 2}, -3}, {{0, 4}, 1}, {{2, 0}, 1}, {{0, 2}, 1}, {{0, 0}, 1}}), 2},
      {"2 vars, d = 3 (sextic)", sextic, 3},
      {"Motzkin, d = 3", motzkin(), 3},
      {"(x + y + z)^4, d = 2", xyz, 2},
  };
  std::printf("Gram LPs: exact simplex vs GLPK glp_exact (solve only, best of 5)\n");
  for (const Workload& w : workloads) {
    const GramLp lp = gram_lp_program(w.p, w.d);
    LpOutcome out;
    const double ours = best_ms(
        5, [] {}, [&] { out = exact_simplex(lp.program); });
    std::printf("  %-26s %4zu vars %3zu rows  veltrane %8.2f ms (%s)", w.label, lp.program.num_vars,
                lp.program.constraints.size(), ours, outcome_text(out.kind));
#ifdef VELTRANE_HAVE_GLPK
    glp_term_out(GLP_OFF);
    glp_prob* prob = nullptr;
    int status = 0;
    const double peer = best_ms(
        5,
        [&] {
          if (prob != nullptr) glp_delete_prob(prob);
          prob = glpk_problem(lp.program);
        },
        [&] {
          glp_smcp parm;
          glp_init_smcp(&parm);
          parm.msg_lev = GLP_MSG_OFF;
          glp_exact(prob, &parm);
          status = glp_get_status(prob);
        });
    glp_delete_prob(prob);
    std::printf(" | GLPK %8.2f ms (%s) | ratio %.3g", peer,
                status == GLP_OPT ? "optimal" : (status == GLP_NOFEAS ? "infeasible" : "other"), ours / peer);
#endif
    std::printf("\n");
  }
}

// --- the numeric SDP -----------------------------------------------------------

DenseMatrix random_symmetric(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  DenseMatrix m = DenseMatrix::zero(n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r; c < n; ++c) m(r, c) = m(c, r) = u(rng);
  }
  return m;
}

void projection_step_row() {
  std::mt19937_64 rng(15);
  const std::size_t n = 15;
  const std::size_t k = 50;
  std::vector<DenseMatrix> dirs;
  for (std::size_t i = 0; i < k; ++i) dirs.push_back(random_symmetric(n, rng));
  const NumericGramFamily family = numeric_gram_family(random_symmetric(n, rng), dirs);
  std::vector<double> y(k, 0.1);
  DenseMatrix x = family_matrix(family, y);
  // The best of 20 batches of 100 steps, so that a busy machine shows less.
  double best_us = 1e300;
  for (int batch = 0; batch < 20; ++batch) {
    const auto t0 = Clock::now();
    for (int s = 0; s < 100; ++s) {
      const DenseMatrix z = project_onto_psd_cone(x, 0.01);
      y = *project_onto_family(family, z);
      x = family_matrix(family, y);
    }
    best_us = std::min(best_us, ms_since(t0) * 1000.0 / 100);
  }
  const double us = best_us;
  std::printf("SDP projection step, 15 x 15, k = 50: %.1f us per step (target <= 50 us)\n", us);
}

// The exact Gram family of p over `basis`: Q with zᵀQz = p.
struct ExactFamily {
  RatMatrix base;
  std::vector<RatMatrix> directions;
  std::size_t constraints = 0;
};

ExactFamily gram_family(const SparseRatPoly& p, const std::vector<Exponents>& basis) {
  const std::size_t n = basis.size();
  std::map<Exponents, std::vector<std::pair<std::size_t, int>>> rows;
  for (const auto& [e, c] : p.terms) rows.try_emplace(e);
  std::size_t u = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j, ++u) {
      Exponents m(basis[i].size());
      for (std::size_t v = 0; v < m.size(); ++v) m[v] = basis[i][v] + basis[j][v];
      rows[m].emplace_back(u, i == j ? 1 : 2);
    }
  }
  const std::size_t unknowns = n * (n + 1) / 2;
  RatMatrix a;
  RatVector b;
  for (const auto& [m, entries] : rows) {
    RatVector r(unknowns, BigRat(0));
    for (const auto& [k, c] : entries) r[k] = c;
    a.push_back(std::move(r));
    b.push_back(p.coeff(m));
  }
  const AffineSolution s = *solve_affine_exact(a, b);
  auto unpack = [&](const RatVector& x) {
    RatMatrix q(n, RatVector(n, BigRat(0)));
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j, ++k) q[i][j] = q[j][i] = x[k];
    }
    return q;
  };
  ExactFamily f;
  f.base = unpack(s.particular);
  for (const RatVector& d : s.basis) f.directions.push_back(unpack(d));
  f.constraints = rows.size();
  return f;
}

std::uint64_t splitmix64(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The numeric phase of the affine Gram family search: orthonormal
// directions, nine starts, the continuation, the two best polished. The
// time of the starts goes to `starts_ms`.
double numeric_search(const ExactFamily& f, double& starts_ms) {
  const std::size_t k = f.directions.size();
  std::vector<DenseMatrix> q;
  for (const RatMatrix& d : f.directions) q.push_back(dense_matrix_from_rationals(d));
  for (std::size_t j = 0; j < k; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      double r = 0;
      for (std::size_t e = 0; e < q[j].data.size(); ++e) r += q[i].data[e] * q[j].data[e];
      for (std::size_t e = 0; e < q[j].data.size(); ++e) q[j].data[e] -= r * q[i].data[e];
    }
    double norm = 0;
    for (double v : q[j].data) norm += v * v;
    norm = std::sqrt(norm);
    if (norm > 1e-12) {
      for (double& v : q[j].data) v /= norm;
    }
  }
  const NumericGramFamily family = numeric_gram_family(dense_matrix_from_rationals(f.base), q);
  std::uint64_t state = 0xc0ffeed15ea5e5ULL;
  std::vector<std::vector<double>> starts{std::vector<double>(k, 0.0)};
  for (double scale : {1.0, 4.0}) {
    for (int s = 0; s < 4; ++s) {
      std::vector<double> y(k);
      for (double& v : y) v = scale * (2.0 * static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53 - 1.0);
      starts.push_back(std::move(y));
    }
  }
  const auto t0 = Clock::now();
  auto candidates = sdp_multi_start(family, starts);
  starts_ms = ms_since(t0);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t c = 0; c < 2 && c < candidates.size(); ++c) {
    auto polished = sdp_douglas_rachford(family, candidates[c].second, 15000, 0.0, 1.0);
    if (!polished) continue;
    const double score = min_eigenvalue(family_matrix(family, *polished), family.base.n);
    if (score > candidates[c].first) candidates[c] = {score, *polished};
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return candidates.front().first;
}

// The SDP in SDPA sparse form: max 0 s.t. ⟨A_α, Q⟩ = p_α, Q ⪰ 0.
void write_sdpa(const std::string& path, const SparseRatPoly& p, const std::vector<Exponents>& basis) {
  std::map<Exponents, std::vector<std::pair<std::size_t, std::size_t>>> rows;
  for (const auto& [e, c] : p.terms) rows.try_emplace(e);
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = i; j < basis.size(); ++j) {
      Exponents m(basis[i].size());
      for (std::size_t v = 0; v < m.size(); ++v) m[v] = basis[i][v] + basis[j][v];
      rows[m].emplace_back(i, j);
    }
  }
  std::ofstream out(path);
  out << rows.size() << "\n1\n" << basis.size() << "\n";
  for (const auto& [m, e] : rows) out << p.coeff(m).get_d() << " ";
  out << "\n";
  std::size_t k = 1;
  for (const auto& [m, entries] : rows) {
    for (const auto& [i, j] : entries) out << k << " 1 " << i + 1 << " " << j + 1 << " 1\n";
    ++k;
  }
}

double csdp_ms(const std::string& path) {
  const std::string cmd = "csdp " + path + " > /dev/null 2>&1";
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double t = ms_since(t0);
    if (rc == -1) return -1;
    best = std::min(best, t);
  }
  return best;
}

// The monomials m of `basis` with 2m in the Newton polytope of p (a box
// test, then an exact convex-hull program), as the Gram search reduces its
// basis.
std::vector<Exponents> half_newton(const SparseRatPoly& p, const std::vector<Exponents>& basis) {
  std::vector<Exponents> support;
  for (const auto& [e, c] : p.terms) support.push_back(e);
  std::vector<Exponents> out;
  for (const Exponents& m : basis) {
    bool box = true;
    for (std::size_t v = 0; v < m.size(); ++v) box = box && 2 * m[v] <= p.degree_in(v);
    if (!box) continue;
    LinearProgram lp = LinearProgram::with_vars(support.size());
    for (std::size_t v = 0; v <= m.size(); ++v) {
      LpConstraint row;
      for (const Exponents& s : support) row.coefficients.emplace_back(v < m.size() ? s[v] : 1);
      row.rhs = v < m.size() ? 2 * m[v] : 1;
      lp.constraints.push_back(std::move(row));
    }
    if (exact_simplex(lp).kind != LpOutcome::Kind::Infeasible) out.push_back(m);
  }
  return out;
}

void numeric_search_row() {
  const SparseRatPoly p = mul(SparseRatPoly::sum_of_squares(2), motzkin());
  const std::vector<Exponents> basis = monomial_basis(2, 4);
  auto t0 = Clock::now();
  const ExactFamily f = gram_family(p, basis);
  const double exact_ms = ms_since(t0);
  t0 = Clock::now();
  double starts_ms = 0;
  const double score = numeric_search(f, starts_ms);
  const double search_ms = ms_since(t0);
  std::printf(
      "numeric search, (x^2 + y^2)*Motzkin, %zu x %zu family, k = %zu: %.1f ms (starts %.1f ms, polish %.1f ms;"
      " best min eigenvalue %.3g; exact family %.1f ms)",
      basis.size(), basis.size(), f.directions.size(), search_ms, starts_ms, search_ms - starts_ms, score, exact_ms);
  const bool have_csdp = std::system("command -v csdp > /dev/null 2>&1") == 0;
  if (have_csdp) {
    const std::string file = "/tmp/veltrane_positivity_speed.dat-s";
    write_sdpa(file, p, basis);
    const double peer = csdp_ms(file);
    std::printf(" | CSDP %.1f ms (whole process, %zu constraints) | ratio %.3g", peer, f.constraints, search_ms / peer);
    write_sdpa(file, motzkin(), monomial_basis(2, 3));
    std::printf("\n  CSDP on Motzkin's infeasible SDP (10 monomials): %.1f ms", csdp_ms(file));
    std::remove(file.c_str());
  } else {
    std::printf(" | csdp is not on PATH: no peer figure");
  }
  std::printf("\n");
  // The family over the half-Newton basis, the one the Gram search builds.
  const std::vector<Exponents> reduced = half_newton(p, basis);
  const ExactFamily g = gram_family(p, reduced);
  t0 = Clock::now();
  const double reduced_score = numeric_search(g, starts_ms);
  const double reduced_ms = ms_since(t0);
  std::printf(
      "  over the half-Newton basis, %zu x %zu family, k = %zu: %.1f ms (starts %.1f ms, polish %.1f ms;"
      " best min eigenvalue %.3g)",
      reduced.size(), reduced.size(), g.directions.size(), reduced_ms, starts_ms, reduced_ms - starts_ms,
      reduced_score);
  if (have_csdp) {
    const std::string file = "/tmp/veltrane_positivity_speed.dat-s";
    write_sdpa(file, p, reduced);
    const double peer = csdp_ms(file);
    std::printf(" | CSDP %.1f ms (the same %zu-monomial SDP, whole process) | ratio %.3g", peer, reduced.size(),
                reduced_ms / peer);
    std::remove(file.c_str());
  }
  std::printf("\n");
}

}  // namespace
}  // namespace veltrane

int main() {
  veltrane::gram_lp_rows();
  veltrane::projection_step_row();
  veltrane::numeric_search_row();
  return 0;
}
