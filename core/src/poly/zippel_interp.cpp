// Multivariate sparse interpolation by Zippel's variable-by-variable method.
//
// With the later variables fixed at random anchors, the first variable is
// recovered by Ben-Or/Tiwari (T < D) or densely from D + 1 values. Each
// further variable x_(k+1) is added by assuming the terms found so far are
// all the monomials in x_1..x_k: at x_(k+1) = v the polynomial is
// Σ c_l(v)·κ_l, and evaluating at the powers α^i of a random point turns the
// unknown c_l(v) into a transposed Vandermonde system with the nodes
// m_l = κ_l(α) (drawn until they are non-zero and distinct). Dense
// interpolation of each c_l over v = 1 .. D + 1 gives the exponents of
// x_(k+1). A wrong assumption (an anchor at which a term vanished) is caught
// by the verification at random points, and the attempt starts again with
// the same generator moved on.
#include <set>

#include "budget/budget.hpp"
#include "poly/sparse_interp.hpp"

namespace veltrane {
namespace {

constexpr int kZippelAttempts = 6;
constexpr int kZippelNodeDraws = 16;
constexpr int kZippelChecks = 6;
constexpr std::uint64_t kZippelDefaultSeed = 0xdeadbeefcafebabeULL;

SparseInterpError zippel_error(SparseInterpError::Kind kind) { return SparseInterpError{kind, 0, 0, 0, {}}; }

SparseInterpError zippel_budget_error(const BudgetExceeded& b) {
  SparseInterpError e = zippel_error(SparseInterpError::Kind::Budget);
  e.budget = b;
  return e;
}

std::uint64_t zippel_monomial(const ExpVec& key, const std::vector<std::uint64_t>& point, std::uint64_t p) {
  std::uint64_t m = 1 % p;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != 0) m = word_mulmod(m, word_powmod(point[i], key[i], p), p);
  }
  return m;
}

std::uint64_t zippel_value(const FpTerms& terms, const std::vector<std::uint64_t>& point, std::uint64_t p) {
  std::uint64_t acc = 0;
  for (const auto& [key, c] : terms) acc = word_add_reduced(acc, word_mulmod(c, zippel_monomial(key, point, p), p), p);
  return acc;
}

class ZippelAttempt {
 public:
  ZippelAttempt(const MultivariateEvaluator& eval, std::size_t n, std::uint64_t T, std::uint32_t D, std::uint64_t p,
                std::uint64_t omega, FpRng& rng)
      : eval_(eval), n_(n), T_(T), D_(D), p_(p), omega_(omega), rng_(rng) {}

  Result<FpTerms, SparseInterpError> run() {
    std::vector<std::uint64_t> anchor(n_);
    for (std::uint64_t& a : anchor) a = fp_rand_nonzero(rng_, p_);
    FpTerms candidate;
    if (n_ == 0) {
      const std::uint64_t v = call({});
      if (v != 0) candidate.emplace(ExpVec{}, v);
    } else {
      Result<FpTerms, SparseInterpError> first = first_variable(anchor);
      if (!first) return first;
      candidate = std::move(*first);
      for (std::size_t k = 1; k < n_ && !candidate.empty(); ++k) {
        if (auto stop = poll_budget()) return err(zippel_budget_error(*stop));
        Result<FpTerms, SparseInterpError> next = add_variable(candidate, k, anchor);
        if (!next) return next;
        candidate = std::move(*next);
      }
    }
    if (auto stop = poll_budget()) return err(zippel_budget_error(*stop));
    for (int check = 0; check < kZippelChecks; ++check) {
      std::vector<std::uint64_t> point(n_);
      for (std::uint64_t& x : point) x = fp_rand_nonzero(rng_, p_);
      if (zippel_value(candidate, point, p_) != call(point)) {
        return err(zippel_error(SparseInterpError::Kind::SingularSystem));
      }
    }
    return candidate;
  }

 private:
  std::uint64_t call(const std::vector<std::uint64_t>& point) { return eval_(point) % p_; }

  Result<FpTerms, SparseInterpError> first_variable(const std::vector<std::uint64_t>& anchor) {
    std::vector<std::uint64_t> point = anchor;
    SparseTerms terms;
    if (T_ < D_) {
      const UnivariateEvaluator along = [&](std::uint64_t x) {
        point[0] = x;
        return call(point);
      };
      Result<SparseTerms, SparseInterpError> r = sparse_interp_univariate_core(along, T_, p_, omega_, rng_);
      if (!r) return err(r.error());
      terms = std::move(*r);
    } else {
      std::vector<std::uint64_t> values;
      values.reserve(static_cast<std::size_t>(D_) + 1);
      for (std::uint64_t i = 1; i <= static_cast<std::uint64_t>(D_) + 1; ++i) {
        point[0] = i % p_;
        values.push_back(call(point));
        if (auto stop = poll_budget()) return err(zippel_budget_error(*stop));
      }
      terms = dense_interp_univariate(values, p_);
    }
    FpTerms out;
    for (const auto& [c, e] : terms) {
      std::uint64_t& slot = out[ExpVec{e}];
      slot = word_add_reduced(slot, c, p_);
      if (slot == 0) out.erase(ExpVec{e});
    }
    return out;
  }

  // The nodes κ_l(α) for a draw α that makes them non-zero and distinct.
  std::optional<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>> draw_nodes(
      const std::vector<ExpVec>& keys, std::size_t k) {
    for (int draw = 0; draw < kZippelNodeDraws; ++draw) {
      std::vector<std::uint64_t> alpha(k);
      for (std::uint64_t& a : alpha) a = fp_rand_nonzero(rng_, p_);
      std::vector<std::uint64_t> nodes;
      nodes.reserve(keys.size());
      std::set<std::uint64_t> seen;
      bool ok = true;
      for (const ExpVec& key : keys) {
        const std::uint64_t m = zippel_monomial(key, alpha, p_);
        if (m == 0 || !seen.insert(m).second) {
          ok = false;
          break;
        }
        nodes.push_back(m);
      }
      if (ok) return std::make_pair(std::move(alpha), std::move(nodes));
    }
    return std::nullopt;
  }

  Result<FpTerms, SparseInterpError> add_variable(const FpTerms& candidate, std::size_t k,
                                                  const std::vector<std::uint64_t>& anchor) {
    using K = SparseInterpError::Kind;
    const std::size_t j = candidate.size();
    if (j > T_) return err(zippel_error(K::SingularSystem));
    std::vector<ExpVec> keys;
    keys.reserve(j);
    for (const auto& [key, c] : candidate) keys.push_back(key);
    auto drawn = draw_nodes(keys, k);
    if (!drawn) return err(zippel_error(K::SingularSystem));
    const auto& [alpha, nodes] = *drawn;
    std::vector<std::uint64_t> node_inv(j);
    for (std::size_t l = 0; l < j; ++l) node_inv[l] = word_inverse(nodes[l], p_);
    // coefficient[l][v − 1]: c_l at x_(k+1) = v.
    std::vector<std::vector<std::uint64_t>> coefficient(j);
    std::vector<std::uint64_t> point = anchor;
    std::vector<std::uint64_t> y(j);
    for (std::uint64_t v = 1; v <= static_cast<std::uint64_t>(D_) + 1; ++v) {
      for (std::size_t i = 0; i < k; ++i) point[i] = 1 % p_;
      point[k] = v % p_;
      for (std::size_t i = 0; i < j; ++i) {
        for (std::size_t t = 0; t < k; ++t) point[t] = word_mulmod(point[t], alpha[t], p_);
        y[i] = call(point);
      }
      if (auto stop = poll_budget()) return err(zippel_budget_error(*stop));
      // Σ_l m_l^i c_l = y_i (i = 1 .. j) is Σ_l (m_l c_l) m_l^(i−1) = y_i.
      FpWorkStop work;
      std::optional<std::vector<std::uint64_t>> u = fp_solve_transposed_vandermonde(nodes, y, p_, &work);
      if (work.stopped()) return err(zippel_budget_error(*work.stop));
      if (!u) return err(zippel_error(K::SingularSystem));
      for (std::size_t l = 0; l < j; ++l) coefficient[l].push_back(word_mulmod((*u)[l], node_inv[l], p_));
    }
    FpTerms next;
    for (std::size_t l = 0; l < j; ++l) {
      for (const auto& [c, e] : dense_interp_univariate(coefficient[l], p_)) {
        ExpVec key = keys[l];
        key.push_back(e);
        next.emplace(std::move(key), c);
      }
    }
    return next;
  }

  const MultivariateEvaluator& eval_;
  std::size_t n_;
  std::uint64_t T_;
  std::uint32_t D_;
  std::uint64_t p_;
  std::uint64_t omega_;
  FpRng& rng_;
};

}  // namespace

Result<MultiPolyFp, SparseInterpError> sparse_interp(const MultivariateEvaluator& eval, std::vector<ExprId> vars,
                                                     std::uint64_t T, std::uint32_t D, std::uint64_t p,
                                                     std::uint64_t seed) {
  if (std::optional<SparseInterpError> e = sparse_interp_check(T, D, p)) return err(*e);
  const std::uint64_t omega = primitive_root(p);
  FpRng rng{seed == 0 ? kZippelDefaultSeed : seed};
  SparseInterpError last = zippel_error(SparseInterpError::Kind::SingularSystem);
  for (int attempt = 0; attempt < kZippelAttempts; ++attempt) {
    ZippelAttempt run(eval, vars.size(), T, D, p, omega, rng);
    Result<FpTerms, SparseInterpError> r = run.run();
    if (r) return MultiPolyFp{std::move(vars), p, std::move(*r)};
    last = r.error();
    if (last.kind == SparseInterpError::Kind::Budget) return err(last);
  }
  return err(last);
}

}  // namespace veltrane
