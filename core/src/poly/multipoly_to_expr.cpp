// Polynomial to expression: one product per term, in the order of the term
// map (the constant term first, then ascending lexicographic order), joined
// by ExprPool::add.
//
// Each product is the coefficient (left out when it is 1) followed by
// vars[i] for an exponent 1 and Pow(vars[i], e) otherwise, in variable
// order; a term of one factor is that factor, the constant 1 the Integer 1.
// The nodes are made in that order, so the same terms always give the same
// ids. A power vars[i]^e or a machine-word coefficient met in an earlier
// term is taken from a table of the call instead of being interned again
// (the lookup would find the node the earlier term made), and a product is
// interned as ExprPool::mul would build it: its factors (a coefficient, the
// variables and their powers) are no products, so there is nothing to
// flatten, and they are sorted by id when they all commute.
//
// FLINT's form (a power of a sum stays in it) is read term by term from its
// least term up, which is the map's order, without building the map.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <limits>

#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

class PolynomialExprBuilder {
 public:
  PolynomialExprBuilder(const std::vector<ExprId>& vars, ExprPool& pool, std::size_t terms)
      : vars_(vars), pool_(pool), powers_(vars.size()) {
    sum_.reserve(terms);
    for (ExprId v : vars) no_product_vars_ = no_product_vars_ && !std::holds_alternative<node::Mul>(pool.get(v));
  }

  // The node of a coefficient c ≠ 1 that fits a machine word.
  ExprId small_coefficient(std::int64_t c) {
    auto [it, fresh] = coefficients_.try_emplace(c, kNone);
    if (fresh) it->second = pool_.integer_i64(c);
    return it->second;
  }

  // The coefficient node comes first (none for 1), then the powers.
  template <class Exponent>
  void term(std::optional<ExprId> coefficient, std::size_t length, Exponent exponent) {
    factors_.clear();
    if (coefficient) factors_.push_back(*coefficient);
    for (std::size_t i = 0; i < length && i < vars_.size(); ++i) {
      const std::uint32_t e = exponent(i);
      if (e == 0) continue;
      factors_.push_back(e == 1 ? vars_[i] : power(i, e));
    }
    if (factors_.empty()) {
      sum_.push_back(pool_.integer(1));
    } else if (factors_.size() == 1) {
      sum_.push_back(factors_.front());
    } else if (!no_product_vars_) {
      sum_.push_back(pool_.mul(std::vector<ExprId>(factors_.begin(), factors_.end())));
    } else {
      sum_.push_back(product());
    }
  }

  ExprId finish() {
    if (sum_.empty()) return pool_.integer(0);
    if (sum_.size() == 1) return sum_.front();
    return pool_.add(std::move(sum_));
  }

 private:
  // Exponents below this are kept in a dense row per variable.
  static constexpr std::uint32_t kDenseExponents = 1024;

  ExprId power(std::size_t i, std::uint32_t e) {
    if (e < kDenseExponents) {
      std::vector<ExprId>& row = powers_[i];
      if (row.size() <= e) row.resize(e + 1, kNone);
      if (row[e] == kNone) row[e] = make_power(i, e);
      return row[e];
    }
    auto [it, fresh] = sparse_powers_.try_emplace(std::pair{i, e}, kNone);
    if (fresh) it->second = make_power(i, e);
    return it->second;
  }
  ExprId make_power(std::size_t i, std::uint32_t e) {
    return pool_.intern(node::Pow{vars_[i], pool_.integer_i64(static_cast<std::int64_t>(e))});
  }
  // The product of the factors, none of them a product.
  ExprId product() {
    IdList args(factors_.begin(), factors_.end());
    if (std::all_of(args.begin(), args.end(), [&](ExprId f) { return pool_.is_commutative(f); })) {
      std::sort(args.begin(), args.end());
    }
    return pool_.intern(node::Mul{std::move(args)});
  }

  static constexpr ExprId kNone = std::numeric_limits<ExprId>::max();
  const std::vector<ExprId>& vars_;
  ExprPool& pool_;
  std::vector<ExprId> sum_;
  std::vector<ExprId> factors_;
  std::vector<std::vector<ExprId>> powers_;
  absl::flat_hash_map<std::pair<std::size_t, std::uint32_t>, ExprId> sparse_powers_;
  absl::flat_hash_map<std::int64_t, ExprId> coefficients_;
  bool no_product_vars_ = true;
};

}  // namespace

ExprId MultiPoly::to_expr(ExprPool& pool) const {
  PolynomialExprBuilder out(vars, pool, terms.size());
  for (const auto& [v, c] : terms) {
    std::optional<ExprId> coefficient;
    if (c != 1) {
      coefficient = mpz_fits_slong_p(c.get_mpz_t()) ? out.small_coefficient(mpz_get_si(c.get_mpz_t()))
                                                    : pool.intern(node::Integer{c});
    }
    out.term(coefficient, v.size(), [&](std::size_t i) { return v[i]; });
  }
  return out.finish();
}

std::optional<ExprId> flint_mpoly_to_expr(const FlintMPoly& f, const std::vector<ExprId>& vars, ExprPool& pool) {
  const fmpz_mpoly_ctx_struct* ctx = f.ctx().get();
  const std::size_t k = static_cast<std::size_t>(f.ctx().nvars());
  const slong len = fmpz_mpoly_length(f.get(), ctx);
  // Every exponent is checked first, as the term map would be built.
  std::vector<ulong> exps(k * static_cast<std::size_t>(len), 0);
  for (slong i = 0; i < len; ++i) {
    ulong* e = exps.data() + k * static_cast<std::size_t>(i);
    fmpz_mpoly_get_term_exp_ui(e, f.get(), i, ctx);
    for (std::size_t j = 0; j < k; ++j) {
      if (e[j] > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
  }
  PolynomialExprBuilder out(vars, pool, static_cast<std::size_t>(len));
  for (slong i = len - 1; i >= 0; --i) {
    const fmpz* c = fmpz_mpoly_term_coeff_ref(f.get(), i, ctx);
    if (fmpz_is_zero(c)) continue;
    std::optional<ExprId> coefficient;
    if (!fmpz_is_one(c)) {
      coefficient =
          fmpz_fits_si(c) ? out.small_coefficient(fmpz_get_si(c)) : pool.intern(node::Integer{fmpz_to_integer(c)});
    }
    const ulong* e = exps.data() + k * static_cast<std::size_t>(i);
    out.term(coefficient, k, [&](std::size_t j) { return static_cast<std::uint32_t>(e[j]); });
  }
  return out.finish();
}

}  // namespace veltrane
