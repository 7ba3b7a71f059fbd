#pragma once
// Formal power series Σ aₙ xⁿ over ℚ with lazily computed, memoised
// coefficients.
//
// A series is a generator (the rule for aₙ) and a cache of a₀ … a_(len-1).
// Constructors and operations only build a new generator that captures its
// operands and an empty cache; coefficients are computed on request, one
// index at a time from the end of the cache, and kept. Copies share one
// generator and one cache, so a coefficient computed through any copy (or
// through a derived series reading it) is computed once.
//
// The cache is an append-only store of chunks that never move: a generator
// reads the earlier coefficients of its own series in place, through a view,
// while nested requests (through shared copies) may append behind it. Every
// new coefficient first polls cancellation and the budget, so coefficient
// requests are fallible: a budget stop, or an expression-backed series whose
// re-expansion fails, is an error, never a coefficient silently made 0.
//
// A derived series (a sum, a product, a derivative, …) holds its operands
// as data, with the reach of its rule: coefficient n reads operand k up to
// index n + reachₖ. A request walks the operands with an explicit stack and
// fills their caches deepest first, so the rule itself only reads cached
// values, and releasing the last owner of a series unlinks its operands
// with a work list: chains of any length are evaluated and freed without
// recursion.
//
// Ownership is shared with atomic counts, so the last owner may let go on
// any thread; the values themselves are used by one thread at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "calculus/calculus_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The append-only coefficient store: chunk k holds 64·2^k entries.
class FpsStore {
 public:
  std::uint64_t size() const { return size_; }
  const BigRat& operator[](std::uint64_t i) const;
  void push(BigRat value);

 private:
  static constexpr unsigned kChunks = 52;
  std::array<std::vector<BigRat>, kChunks> chunks_;
  std::uint64_t size_ = 0;
};

// The coefficients a₀ … a_(n-1) of a series, read in place.
class FpsView {
 public:
  FpsView(const FpsStore& store, std::uint64_t n) : store_(&store), n_(n) {}
  std::uint64_t size() const { return n_; }
  const BigRat& operator[](std::uint64_t i) const;

 private:
  const FpsStore* store_;
  std::uint64_t n_;
};

// aₙ from n and the view of a₀ … a_(n-1).
using FpsGenerator = std::function<Result<BigRat, FpsError>(std::uint64_t n, const FpsView& view)>;

class Fps;
// The rule of a derived series: aₙ from n, the view and the operands, whose
// coefficients up to n + reach are cached when it is called.
using FpsRule =
    std::function<Result<BigRat, FpsError>(std::uint64_t n, const FpsView& view, const std::vector<Fps>& operands)>;

class Fps {
 public:
  static Fps make(FpsGenerator generator);

  // aₙ, computing a_len … aₙ first.
  Result<BigRat, FpsError> coeff(std::uint64_t n) const;
  // [a₀, …, a_(n-1)].
  Result<std::vector<BigRat>, FpsError> coeffs(std::uint64_t n) const;
  // Makes a₀ … aₙ available; afterwards at(i) for i ≤ n reads them in place.
  Status<FpsError> ensure(std::uint64_t n) const;
  const BigRat& at(std::uint64_t i) const;
  // The number of cached coefficients.
  std::uint64_t cached() const;

  // Σ_(k<order, aₖ≠0) aₖ·var^k + O(var^order), in the pool of var.
  Result<ExprId, FpsError> to_expr(ExprId var, std::uint32_t order, ExprPool& pool) const;

  static Fps x();
  static Fps zero();
  static Fps constant(BigRat c);
  static Fps from_poly(std::vector<BigRat> coeffs);
  static Result<Fps, FpsError> from_rational(std::vector<BigRat> p, std::vector<BigRat> q);
  // The series of expr in var about 0, re-expanded in blocks as coefficients
  // are read; it refers to the pool, which must outlive it.
  static Result<Fps, FpsError> from_expr(ExprId expr, ExprId var, ExprPool& pool);
  static Fps exp_series();
  static Fps sin_series();
  static Fps cos_series();
  static Fps log1p_series();
  static Fps atan_series();
  static Fps binomial_series(BigRat alpha);

  Fps add(const Fps& g) const;
  Fps sub(const Fps& g) const;
  Fps mul(const Fps& g) const;
  Fps scale(BigRat c) const;
  Result<Fps, FpsError> div(const Fps& g) const;
  Result<Fps, FpsError> inverse() const;
  Result<Fps, FpsError> compose(const Fps& g) const;
  Result<Fps, FpsError> revert() const;
  Fps derivative() const;
  Fps integral() const;
  Fps shift(std::uint64_t k) const;

 private:
  struct State;
  explicit Fps(std::shared_ptr<State> s) : s_(std::move(s)) {}
  // A series with operands: coefficient n of the result reads operands[k]
  // up to index n + reach[k] (nothing while that is negative).
  static Fps derived(std::vector<Fps> operands, std::vector<std::int64_t> reach, FpsRule rule);
  // Computes a_len … aₙ of this series alone, its operands being cached far
  // enough.
  Status<FpsError> extend(std::uint64_t n) const;
  std::shared_ptr<State> s_;
};

// The expansion of expr in var about 0 to `order` coefficients as a finite
// series (coefficients past order read 0), under its own node ceiling; the
// bindings' snapshot of an expression.
Result<Fps, FpsError> fps_snapshot_of_expr(ExprId expr, ExprId var, std::uint64_t order, ExprPool& pool);

}  // namespace veltrane
