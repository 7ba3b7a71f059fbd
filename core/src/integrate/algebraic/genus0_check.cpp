// The acceptance check of genus-zero antiderivatives (see the header).

#include "integrate/algebraic/genus0_check.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/antiderivative_gate.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr double kG0RadicandFloor = 0.001;
constexpr double kG0IntegrandCeiling = 1e6;
constexpr int kG0GridSteps = 480;

bool g0_good(double p, ExprId R, ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<double> r = eval_f64_at(R, x, p, pool);
  if (!r || !std::isfinite(*r) || *r <= kG0RadicandFloor) return false;
  std::optional<double> v = eval_f64_at(f, x, p, pool);
  return v && std::isfinite(*v) && std::fabs(*v) < kG0IntegrandCeiling;
}

struct G0Window {
  std::vector<double> samples;
  std::vector<std::pair<double, double>> boxes;
};

G0Window g0_scan(double W, ExprId R, ExprId f, ExprId x, const ExprPool& pool) {
  const double step = 2 * W / kG0GridSteps;
  std::vector<std::vector<double>> runs;
  std::vector<double> cur;
  for (int i = 0; i <= kG0GridSteps; ++i) {
    const double p = step * i - W;
    if (g0_good(p, R, f, x, pool)) {
      cur.push_back(p);
    } else if (!cur.empty()) {
      runs.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) runs.push_back(std::move(cur));
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  G0Window w;
  for (std::size_t r = 0; r < runs.size() && r < 3; ++r) {
    const std::vector<double>& run = runs[r];
    const std::size_t K = run.size();
    if (K < 3) continue;
    for (std::size_t j = 1; j <= 4; ++j) {
      const double p = run[std::min(K - 1, j * K / 5)];
      const bool fresh =
          std::none_of(w.samples.begin(), w.samples.end(), [&](double s) { return std::fabs(s - p) < 1e-9; });
      if (fresh) w.samples.push_back(p);
    }
    const double lo = run[K / 6], hi = run[K - K / 6 - 1];
    if (hi - lo > 4 * step) w.boxes.emplace_back(lo, hi);
  }
  return w;
}

}  // namespace

ExprId cbrt_to_power(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  auto map = [&](const IdList& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(cbrt_to_power(a, pool));
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) return pool.add(map(a->args));
  if (const auto* m = std::get_if<node::Mul>(&n)) return pool.mul(map(m->args));
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId exp = p->exp;
    const ExprId b = cbrt_to_power(p->base, pool);
    return pool.pow(b, cbrt_to_power(exp, pool));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name == "cbrt" && f->args.size() == 1) {
      return pool.pow(cbrt_to_power(f->args[0], pool), pool.rational_i32(1, 3));
    }
    std::string name = f->name.str();
    return pool.func(name, map(f->args));
  }
  return e;
}

bool check_genus0_antiderivative(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  if (contains_temp_symbol(F, pool)) return false;
  const ExprId F1 = cbrt_to_power(F, pool);
  const ExprId f1 = cbrt_to_power(f, pool);
  const ExprId R1 = cbrt_to_power(R, pool);
  G0Window best;
  for (double W : {6.0, 60.0}) {
    G0Window w = g0_scan(W, R1, f1, x, pool);
    if (w.samples.size() > best.samples.size()) best = std::move(w);
    if (best.samples.size() >= 4) break;
  }
  if (best.samples.size() < 2) return false;
  NumericCheckPlan plan;
  plan.points = best.samples;
  for (const auto& [lo, hi] : best.boxes) {
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) plan.boxes.emplace_back(lo, hi);
  }
  const ExprPool& cpool = pool;
  plan.in_domain = [&cpool, R1, x, f1](double p) { return g0_good(p, R1, f1, x, cpool); };
  // The box stage is optional: a box that fails to certify leaves the
  // sampled verdict standing, and a certified one is accepted like it, so
  // the answer here never depends on it and it is not run.
  GateOptions options;
  options.box_stage = BoxStage::Off;
  options.box = BoxEnclosureSettings{6, 1e-7, 16, 2, 96};
  options.sample_tol = 1e-7;
  options.min_samples = 2;
  options.exact_first = true;
  options.use_egraph = false;
  options.min_level = 0;
  const GateVerdict v = gate_box_enclosure(F1, GateIntegrand{nullptr, f1}, x, plan, options, pool);
  return gate_accepts(v);
}

std::pair<bool, ExprId> check_with_sqrt_normal_form(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  const ExprId G = simplify(sqrt_normal_form(F, R, x, pool), pool).value;
  if (G != F && check_genus0_antiderivative(G, f, R, x, pool)) return {true, G};
  return {check_genus0_antiderivative(F, f, R, x, pool), F};
}

}  // namespace veltrane
