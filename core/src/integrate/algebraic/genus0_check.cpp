// The acceptance check of genus-zero antiderivatives (see the header).

#include "integrate/algebraic/genus0_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/antiderivative_gate.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr double kG0RadicandFloor = 0.001;
constexpr double kG0IntegrandCeiling = 1e6;
constexpr int kG0GridSteps = 480;

// The radicand and the integrand compiled for the scan's many points (the
// values are eval_f64_at's).
struct G0Domain {
  F64Tape R;
  F64Tape f;
  G0Domain(ExprId R1, ExprId f1, ExprId x, const ExprPool& pool) : R(R1, x, pool), f(f1, x, pool) {}
  bool good(double p) const {
    std::optional<double> r = R(p);
    if (!r || !std::isfinite(*r) || *r <= kG0RadicandFloor) return false;
    std::optional<double> v = f(p);
    return v && std::isfinite(*v) && std::fabs(*v) < kG0IntegrandCeiling;
  }
};

struct G0Window {
  std::vector<double> samples;
  std::vector<std::pair<double, double>> boxes;
};

G0Window g0_scan(double W, const G0Domain& domain) {
  const double step = 2 * W / kG0GridSteps;
  auto grid = [&](int i) { return step * i - W; };
  // Runs as (first grid index, length), in order along the axis.
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int i = 0; i <= kG0GridSteps; ++i) {
    if (domain.good(grid(i))) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      runs.emplace_back(start, i - start);
      start = -1;
    }
  }
  if (start >= 0) runs.emplace_back(start, kG0GridSteps + 1 - start);
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  G0Window w;
  for (std::size_t r = 0; r < runs.size() && r < 3; ++r) {
    const auto [first, length] = runs[r];
    const auto K = static_cast<std::size_t>(length);
    if (K < 3) continue;
    auto at = [&](std::size_t k) { return grid(first + static_cast<int>(k)); };
    for (std::size_t j = 1; j <= 4; ++j) {
      const double p = at(std::min(K - 1, j * K / 5));
      const bool fresh =
          std::none_of(w.samples.begin(), w.samples.end(), [&](double s) { return std::fabs(s - p) < 1e-9; });
      if (fresh) w.samples.push_back(p);
    }
    const double lo = at(K / 6), hi = at(K - K / 6 - 1);
    if (hi - lo > 4 * step) w.boxes.emplace_back(lo, hi);
  }
  return w;
}

// The best window of the scan: the first with at least 4 samples, else the
// one with the most.
G0Window g0_best_window(const G0Domain& domain) {
  G0Window best;
  for (double W : {6.0, 60.0}) {
    G0Window w = g0_scan(W, domain);
    if (w.samples.size() > best.samples.size()) best = std::move(w);
    if (best.samples.size() >= 4) break;
  }
  return best;
}

// Recent results of pure functions of a pool's expressions, keyed by the
// pool's serial (never reused by another pool) and the ids of the inputs:
// repeated integrations in one pool skip work whose result is already known.
// A few entries, replaced round-robin; shared by all threads.
template <class Value>
class G0Memo {
 public:
  using Key = std::array<std::uint64_t, 4>;

  std::optional<Value> find(const Key& key) {
    const std::lock_guard lock(mu_);
    for (const auto& [k, v] : entries_) {
      if (k == key) return v;
    }
    return std::nullopt;
  }

  void store(const Key& key, const Value& value) {
    const std::lock_guard lock(mu_);
    if (entries_.size() < kG0MemoEntries) {
      entries_.emplace_back(key, value);
    } else {
      entries_[next_] = {key, value};
      next_ = (next_ + 1) % kG0MemoEntries;
    }
  }

 private:
  static constexpr std::size_t kG0MemoEntries = 32;
  std::mutex mu_;
  std::vector<std::pair<Key, Value>> entries_;
  std::size_t next_ = 0;
};

// The scan's best window of an integrand and radicand: f64 values only, so
// it depends on nothing but the expressions.
G0Memo<G0Window>& g0_window_memo() {
  static G0Memo<G0Window> memo;
  return memo;
}

// The square-root normal form of a candidate; kept only when computed with
// no budget and no cancellation, which could have cut its conversions short.
G0Memo<ExprId>& g0_normal_form_memo() {
  static G0Memo<ExprId> memo;
  return memo;
}

// What the check of every candidate for one integrand and radicand shares:
// the integrand and radicand made evaluable, and the scan, which depends on
// nothing else and so is done once, when the first candidate needs it.
class G0Checker {
 public:
  G0Checker(ExprId f, ExprId R, ExprId x, ExprPool& pool)
      : x_(x), pool_(pool), f1_(cbrt_to_power(f, pool)), R1_(cbrt_to_power(R, pool)) {}

  bool accepts(ExprId F) {
    if (contains_temp_symbol(F, pool_)) return false;
    const ExprId F1 = cbrt_to_power(F, pool_);
    if (!domain_) {
      domain_.emplace(R1_, f1_, x_, pool_);
      const G0Memo<G0Window>::Key key{pool_.serial(), f1_, R1_, x_};
      if (std::optional<G0Window> known = g0_window_memo().find(key)) {
        best_ = std::move(*known);
      } else {
        best_ = g0_best_window(*domain_);
        g0_window_memo().store(key, best_);
      }
    }
    if (best_.samples.size() < 2) return false;
    NumericCheckPlan plan;
    plan.points = best_.samples;
    for (const auto& [lo, hi] : best_.boxes) {
      if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) plan.boxes.emplace_back(lo, hi);
    }
    const G0Domain& domain = *domain_;
    plan.in_domain = [&domain](double p) { return domain.good(p); };
    // The integrand's values at the samples come from its compiled form,
    // which gives eval_f64_at's values.
    const F64Target integrand_at = [&domain](double p) { return domain.f(p); };
    // The box stage is optional: a box that fails to certify leaves the
    // sampled verdict standing, and a certified one is accepted like it, so
    // the answer here never depends on it and it is not run.
    GateOptions options;
    options.box_stage = BoxStage::Off;
    options.box = BoxEnclosureSettings{6, 1e-7, 16, 2, 96};
    options.sample_tol = 1e-7;
    options.min_samples = 2;
    options.use_egraph = false;
    options.min_level = 0;
    // An exact proof and a sampled agreement are accepted alike, so the
    // exact stage (simplifying F′ − f to zero) decides only where the
    // samples do not: they go first, and the exact stage runs after them
    // only when they fail.
    options.exact_first = false;
    const GateIntegrand integrand{&integrand_at, f1_};
    if (gate_accepts(gate_box_enclosure(F1, integrand, x_, plan, options, pool_))) return true;
    options.exact_first = true;
    return gate_accepts(gate_box_enclosure(F1, integrand, x_, plan, options, pool_));
  }

 private:
  ExprId x_;
  ExprPool& pool_;
  ExprId f1_;
  ExprId R1_;
  std::optional<G0Domain> domain_;
  G0Window best_;
};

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
  return G0Checker(f, R, x, pool).accepts(F);
}

std::pair<bool, ExprId> check_with_sqrt_normal_form(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  const G0Memo<ExprId>::Key key{pool.serial(), F, R, x};
  std::optional<ExprId> normal = g0_normal_form_memo().find(key);
  if (!normal) {
    normal = sqrt_normal_form(F, R, x, pool);
    if (!is_budget_active() && !is_cancelled()) g0_normal_form_memo().store(key, *normal);
  }
  const ExprId G = simplify(*normal, pool).value;
  G0Checker checker(f, R, x, pool);
  if (G != F && checker.accepts(G)) return {true, G};
  return {checker.accepts(F), F};
}

}  // namespace veltrane
