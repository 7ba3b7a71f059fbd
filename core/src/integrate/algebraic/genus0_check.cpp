// The acceptance check of genus-zero antiderivatives (see the header).

#include "integrate/algebraic/genus0_check.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "diff/diff.hpp"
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

// e with every product that has a literal factor 0 replaced by 0 and every
// zero term left out of a sum: the product rule leaves such products, as
// 0·log(u) for a constant factor, whose f64 value is NaN where u < 0.
ExprId g0_drop_zero_products(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto is_zero = [&](ExprId v) {
    const auto* i = std::get_if<node::Integer>(&pool.get(v));
    return i != nullptr && sgn(i->value) == 0;
  };
  ExprId out = e;
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::vector<ExprId> kept;
    bool changed = false;
    for (ExprId c : a->args) {
      const ExprId d = g0_drop_zero_products(c, pool, memo);
      changed = changed || d != c;
      if (is_zero(d)) {
        changed = true;
      } else {
        kept.push_back(d);
      }
    }
    if (changed) out = kept.empty() ? pool.integer(0) : kept.size() == 1 ? kept[0] : pool.add(std::move(kept));
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> factors;
    bool changed = false;
    bool zero = false;
    for (ExprId c : m->args) {
      const ExprId d = g0_drop_zero_products(c, pool, memo);
      changed = changed || d != c;
      zero = zero || is_zero(d);
      factors.push_back(d);
    }
    if (zero) {
      out = pool.integer(0);
    } else if (changed) {
      out = pool.mul(std::move(factors));
    }
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId b = g0_drop_zero_products(p->base, pool, memo);
    if (b != p->base) out = pool.pow(b, p->exp);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    std::vector<ExprId> args;
    bool changed = false;
    for (ExprId c : f->args) {
      args.push_back(g0_drop_zero_products(c, pool, memo));
      changed = changed || args.back() != c;
    }
    if (changed) out = pool.func(f->name.str(), std::move(args));
  }
  memo.emplace(e, out);
  return out;
}

// Whether F′, unsimplified and compiled, agrees with the integrand at the
// samples as the gate's sampling stage asks: every in-domain sample where the
// integrand is finite has a finite F′ within tol·(1 + |f|), and at least
// min_samples of them.
bool g0_raw_samples_agree(ExprId F, const G0Domain& domain, const std::vector<double>& samples, double tol,
                          std::uint64_t min_samples, ExprId x, ExprPool& pool) {
  const std::optional<ExprId> D = diff_unsimplified_value(F, x, pool);
  if (!D) return false;
  absl::flat_hash_map<ExprId, ExprId, KeyedIntHash> memo;
  const F64Tape derivative(g0_drop_zero_products(*D, pool, memo), x, pool);
  std::uint64_t agreed = 0;
  for (double p : samples) {
    if (!std::isfinite(p) || !domain.good(p)) continue;
    const std::optional<double> fp = domain.f(p);
    if (!fp || !std::isfinite(*fp)) continue;
    const std::optional<double> dp = derivative(p);
    if (!dp) continue;
    if (!std::isfinite(*dp) || std::abs(*dp - *fp) > tol * (1 + std::abs(*fp))) return false;
    ++agreed;
  }
  return agreed >= min_samples;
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

// The simplified square-root normal form of a candidate; kept only when
// computed with no budget and no cancellation, which could have cut its
// conversions or its simplification short.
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
    // The sampled verdict first from the derivative as differentiation
    // builds it: its values are those of the simplified derivative the
    // gate samples, without the cost of simplifying it. Only an agreement
    // is taken from it; anything else goes through the gate as before.
    if (g0_raw_samples_agree(F1, domain, best_.samples, options.sample_tol, options.min_samples, x_, pool_)) {
      return true;
    }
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
  std::optional<ExprId> simplified = g0_normal_form_memo().find(key);
  if (!simplified) {
    simplified = simplify(sqrt_normal_form(F, R, x, pool), pool).value;
    if (!is_budget_active() && !is_cancelled()) g0_normal_form_memo().store(key, *simplified);
  }
  const ExprId G = *simplified;
  G0Checker checker(f, R, x, pool);
  if (G != F && checker.accepts(G)) return {true, G};
  return {checker.accepts(F), F};
}

}  // namespace veltrane
