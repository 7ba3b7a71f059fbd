// The formal power series core: the chunked store, the coefficient protocol,
// the elementary series and the coefficient-wise operations.
//
// coeff(n) first walks the operands of the series with an explicit stack
// (a derived series lists them with the reach of its rule) and fills each
// operand's cache before the series that reads it, deepest first. Each
// series then extends its own cache from its end: for i = len … n it polls
// the budget, calls its rule with a view of a₀ … a_(i-1) and appends the
// value unless a nested request (through a shared copy) appended index i
// first. No access to the cache is held during a rule call, and the view
// reads entries that never move or change.

#include <bit>
#include <limits>

#include "budget/budget.hpp"
#include "calculus/fps.hpp"

namespace veltrane {

// Computes formal power series lazily, with exact rational coefficients kept in a cache that grows
// on demand. Copies of an Fps handle share one State, which joins a rule for the next coefficient
// to the cache that rule reads. Base series get their rule through make(), combined ones through
// derived(), which also records operands and their reach. A request enters through ensure(), which
// brings operands far enough before extend() runs the rule and appends in index order. Reading
// with at() requires that ensure() has succeeded for that index, since a read past the cache
// panics.
struct Fps::State {
  FpsRule rule;
  std::vector<Fps> operands;
  // Coefficient n of the series may read operand k up to index n + reach[k]; a negative reach
  // means the rule looks back, so low indices need nothing from that operand.
  std::vector<std::int64_t> reach;  // one per operand
  FpsStore store;

  State() = default;
  // A copied state would split one cache into two that no longer fill together, so handles share a
  // state and never duplicate it.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The operands are released with a work list: an operand this state owns
  // alone hands its own operands to the list before it goes, so a chain of
  // derived series is freed one link at a time.
  ~State() {
    std::vector<Fps> pending = std::move(operands);
    while (!pending.empty()) {
      Fps f = std::move(pending.back());
      pending.pop_back();
      // A count of one means this handle is the last owner, so the state dies at the end of this
      // pass. Emptying its operands first leaves its own destructor nothing to walk, which keeps
      // the call depth constant for long chains. A state with other owners just loses one
      // reference.
      if (f.s_ && f.s_.use_count() == 1) {
        for (Fps& o : f.s_->operands) pending.push_back(std::move(o));
        f.s_->operands.clear();
      }
    }
  }
};

namespace {

constexpr std::uint64_t kFpsFirstChunk = 64;

// (chunk, offset) of index i: chunk k covers [64·(2^k − 1), 64·(2^(k+1) − 1)).
std::pair<unsigned, std::uint64_t> fps_slot(std::uint64_t i) {
  // Index 200 gives j = 200/64 + 1 = 4, so k = 2, start = 64·3 = 192 and offset 8. Indices 63 and
  // 64 fall on the two sides of the first boundary: (0, 63) and (1, 0).
  const std::uint64_t j = i / kFpsFirstChunk + 1;
  const unsigned k = static_cast<unsigned>(std::bit_width(j) - 1);
  const std::uint64_t start = kFpsFirstChunk * ((std::uint64_t{1} << k) - 1);
  return {k, i - start};
}

BigRat fps_zero_value() { return BigRat(0); }

}  // namespace

const BigRat& FpsStore::operator[](std::uint64_t i) const {
  if (i >= size_) panic("Fps: coefficient index past the cache");
  const auto [k, off] = fps_slot(i);
  return chunks_[k][off];
}

void FpsStore::push(BigRat value) {
  const auto [k, off] = fps_slot(size_);
  if (k >= kChunks) panic("Fps: coefficient store is full");
  std::vector<BigRat>& chunk = chunks_[k];
  // Reserving the chunk's full 64·2^k entries before its first push means push_back never
  // reallocates it, so references handed out earlier stay valid while the cache grows.
  if (off == 0) chunk.reserve(kFpsFirstChunk << k);
  chunk.push_back(std::move(value));
  ++size_;
}

const BigRat& FpsView::operator[](std::uint64_t i) const {
  // The bound is the index being computed, not the store's size, so a rule that asks for its own
  // or a later coefficient stops here even if a nested request has already cached it.
  if (i >= n_) panic("Fps: a generator read past its view");
  return (*store_)[i];
}

Fps Fps::make(FpsGenerator generator) {
  auto s = std::make_shared<State>();
  // Wraps the generator in the common rule signature and drops the operand list, which stays empty
  // for these series; ensure() then goes straight to extend() for them.
  s->rule = [g = std::move(generator)](std::uint64_t n, const FpsView& view, const std::vector<Fps>&) {
    return g(n, view);
  };
  return Fps(std::move(s));
}

Fps Fps::derived(std::vector<Fps> operands, std::vector<std::int64_t> reach, FpsRule rule) {
  // ensure() indexes both lists with the same k, so a length mismatch has to be caught before the
  // state exists.
  if (reach.size() != operands.size()) panic("Fps: one reach per operand");
  auto s = std::make_shared<State>();
  s->rule = std::move(rule);
  s->operands = std::move(operands);
  s->reach = std::move(reach);
  return Fps(std::move(s));
}

// Expects the operands to be far enough along already. If the budget stops or the rule fails, the
// coefficients appended so far remain, and a later call resumes at the first missing index.
Status<FpsError> Fps::extend(std::uint64_t n) const {
  State& st = *s_;
  while (st.store.size() <= n) {
    const std::uint64_t i = st.store.size();
    if (is_cancelled()) return err(FpsError::budget_stop(BudgetExceeded::cancelled()));
    if (std::optional<BudgetExceeded> b = check_time_and_steps()) return err(FpsError::budget_stop(*b));
    Result<BigRat, FpsError> v = st.rule(i, FpsView(st.store, i), st.operands);
    if (!v.ok()) return err(std::move(v).error());
    // Pushing without this test after a nested request had appended index i would store the value
    // a second time, as coefficient i + 1, and displace all that follow.
    if (st.store.size() == i) st.store.push(std::move(v).value());
  }
  return Unit{};
}

Status<FpsError> Fps::ensure(std::uint64_t n) const {
  // The fast path matters because the rules call ensure() again for each operand they read, and by
  // then the index is normally cached.
  if (s_->store.size() > n) return Unit{};
  // (series, index it must reach); an entry is popped once its series holds
  // the index, after every operand it reads has been brought far enough.
  struct Want {
    // Points into an operand list held by a live state; the lists are not changed after
    // construction, so the pointer stays good while the stack grows.
    const Fps* series;
    std::uint64_t n;
  };
  std::vector<Want> stack{{this, n}};
  while (!stack.empty()) {
    const Want top = stack.back();
    const State& st = *top.series->s_;
    // Also catches a series that was filled in the meantime as a shared operand of another one.
    if (st.store.size() > top.n) {
      stack.pop_back();
      continue;
    }
    bool waiting = false;
    // Stops at the first operand that lags and scans again from the start once that one is done.
    // For the integral of a derivative of f, a request for index 5 asks the derivative for index
    // 4, which asks f for index 5.
    for (std::size_t k = 0; k < st.operands.size() && !waiting; ++k) {
      const std::int64_t r = st.reach[k];
      std::uint64_t need = top.n;
      if (r < 0) {
        // Negating r directly would overflow for the smallest int64; adding 1 first avoids that.
        // For r = -3 this gives -(-2) + 1 = 3, and for the minimum it gives 2^63.
        const std::uint64_t back = static_cast<std::uint64_t>(-(r + 1)) + 1;
        // The rule would look back before index 0, so this operand is not read at all for this n.
        if (top.n < back) continue;
        need = top.n - back;
      } else {
        const auto ahead = static_cast<std::uint64_t>(r);
        // Saturates instead of wrapping, since a wrapped sum would be a small index and make the
        // operand look ready.
        need = top.n > std::numeric_limits<std::uint64_t>::max() - ahead ? std::numeric_limits<std::uint64_t>::max()
                                                                         : top.n + ahead;
      }
      if (st.operands[k].s_->store.size() <= need) {
        stack.push_back({&st.operands[k], need});
        waiting = true;
      }
    }
    if (waiting) continue;
    if (Status<FpsError> s = top.series->extend(top.n); !s.ok()) return s;
    stack.pop_back();
  }
  return Unit{};
}

const BigRat& Fps::at(std::uint64_t i) const { return s_->store[i]; }
std::uint64_t Fps::cached() const { return s_->store.size(); }

Result<BigRat, FpsError> Fps::coeff(std::uint64_t n) const {
  if (Status<FpsError> s = ensure(n); !s.ok()) return err(std::move(s).error());
  return at(n);
}

Result<std::vector<BigRat>, FpsError> Fps::coeffs(std::uint64_t n) const {
  std::vector<BigRat> out;
  // Here n is a count, not an index; returning early keeps n - 1 from wrapping round to the
  // largest index.
  if (n == 0) return out;
  if (Status<FpsError> s = ensure(n - 1); !s.ok()) return err(std::move(s).error());
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(at(i));
  return out;
}

// Builds the terms below var^order plus a big-O term. For the exponential series and order 3 that
// is 1, var, (1/2)·var^2 and O(var^3). Order 0 computes no coefficient and leaves just the O term.
Result<ExprId, FpsError> Fps::to_expr(ExprId var, std::uint32_t order, ExprPool& pool) const {
  std::vector<ExprId> terms;
  if (order > 0) {
    if (Status<FpsError> s = ensure(order - 1); !s.ok()) return err(std::move(s).error());
  }
  for (std::uint32_t k = 0; k < order; ++k) {
    const BigRat& a = at(k);
    if (a == 0) continue;
    const ExprId c = rational_to_expr(pool, a);
    if (k == 0) {
      terms.push_back(c);
    } else if (k == 1) {
      terms.push_back(pool.mul({c, var}));
    } else {
      terms.push_back(pool.mul({c, pool.pow(var, pool.integer_i64(k))}));
    }
  }
  terms.push_back(pool.big_o(pool.pow(var, pool.integer_i64(order))));
  return pool.add(std::move(terms));
}

// --- elementary series --------------------------------------------------------------

Fps Fps::x() {
  return make([](std::uint64_t n, const FpsView&) -> Result<BigRat, FpsError> { return BigRat(n == 1 ? 1 : 0); });
}

Fps Fps::zero() {
  return make([](std::uint64_t, const FpsView&) -> Result<BigRat, FpsError> { return fps_zero_value(); });
}

Fps Fps::constant(BigRat c) {
  return make([c = std::move(c)](std::uint64_t n, const FpsView&) -> Result<BigRat, FpsError> {
    return n == 0 ? c : fps_zero_value();
  });
}

Fps Fps::from_poly(std::vector<BigRat> coeffs) {
  return make([p = std::move(coeffs)](std::uint64_t n, const FpsView&) -> Result<BigRat, FpsError> {
    return n < p.size() ? p[n] : fps_zero_value();
  });
}

Result<Fps, FpsError> Fps::from_rational(std::vector<BigRat> p, std::vector<BigRat> q) {
  // The recurrence divides by q[0], so an empty or vanishing constant term is refused here and the
  // rule can divide unchecked.
  if (q.empty() || q[0] == 0) return err(FpsError::of(FpsError::Kind::DenominatorVanishes));
  return make([p = std::move(p), q = std::move(q)](std::uint64_t n, const FpsView& a) -> Result<BigRat, FpsError> {
    BigRat s = n < p.size() ? p[n] : BigRat(0);
    BigRat t;
    // Solves q·a = p for aₙ: q₀aₙ = pₙ − Σ qᵢaₙ₋ᵢ, with i bounded by both n and the degree of q.
    // For 1/(1 − x − x²) this gives a₀ = 1, a₁ = 1, a₂ = 1 + 1 = 2.
    for (std::uint64_t i = 1; i <= n && i < q.size(); ++i) {
      if (q[i] == 0) continue;
      mpq_mul(t.get_mpq_t(), q[i].get_mpq_t(), a[n - i].get_mpq_t());
      s -= t;
    }
    return BigRat(s / q[0]);
  });
}

Fps Fps::exp_series() {
  return make([](std::uint64_t n, const FpsView& a) -> Result<BigRat, FpsError> {
    if (n == 0) return BigRat(1);
    // Dividing the previous coefficient by n builds 1/n! without a factorial: 1, 1, 1/2, 1/6.
    return BigRat(a[n - 1] / BigRat(BigInt(static_cast<unsigned long>(n))));
  });
}

namespace {

// ±1/n! for n of the given parity, by aₙ = −aₙ₋₂ / (n(n−1)).
Fps fps_alternating_factorial(std::uint64_t first) {
  return Fps::make([first](std::uint64_t n, const FpsView& a) -> Result<BigRat, FpsError> {
    // Testing n < first before the subtraction keeps the unsigned difference from wrapping. With
    // first = 1 the nonzero values run 1, −1/6, 1/120 at n = 1, 3, 5.
    if (n < first || (n - first) % 2 != 0) return BigRat(0);
    if (n == first) return BigRat(1);
    // The product is formed in BigInt because n(n − 1) can exceed 64 bits.
    BigInt d = BigInt(static_cast<unsigned long>(n)) * BigInt(static_cast<unsigned long>(n - 1));
    return BigRat(-a[n - 2] / BigRat(d));
  });
}

}  // namespace

Fps Fps::cos_series() { return fps_alternating_factorial(0); }
Fps Fps::sin_series() { return fps_alternating_factorial(1); }

Fps Fps::atan_series() {
  return make([](std::uint64_t n, const FpsView&) -> Result<BigRat, FpsError> {
    if (n % 2 == 0) return BigRat(0);
    const BigRat v(BigInt(1), BigInt(static_cast<unsigned long>(n)));
    // Odd n alternate in sign: n = 1 gives 1, n = 3 gives (3 − 1) % 4 = 2 and so −1/3, n = 5 gives
    // 1/5.
    return (n - 1) % 4 == 2 ? BigRat(-v) : v;
  });
}

Fps Fps::log1p_series() {
  return make([](std::uint64_t n, const FpsView&) -> Result<BigRat, FpsError> {
    if (n == 0) return BigRat(0);
    const BigRat v(BigInt(1), BigInt(static_cast<unsigned long>(n)));
    return n % 2 == 1 ? v : BigRat(-v);
  });
}

Fps Fps::binomial_series(BigRat alpha) {
  return make([alpha = std::move(alpha)](std::uint64_t n, const FpsView& a) -> Result<BigRat, FpsError> {
    if (n == 0) return BigRat(1);
    // Uses aₙ = aₙ₋₁·(α − n + 1)/n. For α = 1/2 the values are 1, 1/2, −1/8. For a nonnegative
    // integer α the factor is zero at n = α + 1, and the coefficients stay zero from there on.
    const BigRat factor =
        (alpha - BigRat(BigInt(static_cast<unsigned long>(n - 1)))) / BigRat(BigInt(static_cast<unsigned long>(n)));
    return BigRat(a[n - 1] * factor);
  });
}

// --- coefficient-wise operations -----------------------------------------------------

namespace {

// The rules read operands that the request has already cached: at() is
// safe, and ensure() would only confirm it.
Result<BigRat, FpsError> fps_sum_rule(std::uint64_t n, const std::vector<Fps>& ops, bool subtract) {
  if (Status<FpsError> s = ops[0].ensure(n); !s.ok()) return err(std::move(s).error());
  if (Status<FpsError> s = ops[1].ensure(n); !s.ok()) return err(std::move(s).error());
  if (subtract) return BigRat(ops[0].at(n) - ops[1].at(n));
  return BigRat(ops[0].at(n) + ops[1].at(n));
}

}  // namespace

Fps Fps::add(const Fps& g) const {
  return derived({*this, g}, {0, 0}, [](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) {
    return fps_sum_rule(n, ops, false);
  });
}

Fps Fps::sub(const Fps& g) const {
  return derived({*this, g}, {0, 0}, [](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) {
    return fps_sum_rule(n, ops, true);
  });
}

Fps Fps::mul(const Fps& g) const {
  return derived({*this, g}, {0, 0},
                 [](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   const Fps& f = ops[0];
                   const Fps& h = ops[1];
                   if (Status<FpsError> s = f.ensure(n); !s.ok()) return err(std::move(s).error());
                   if (Status<FpsError> s = h.ensure(n); !s.ok()) return err(std::move(s).error());
                   BigRat sum, t;
                   // Cauchy product over i + j = n, so both operands are needed up to n itself.
                   // Zero factors are skipped, and t is reused so that the loop does not build a
                   // new rational for each product.
                   for (std::uint64_t i = 0; i <= n; ++i) {
                     const BigRat& fi = f.at(i);
                     if (fi == 0) continue;
                     const BigRat& gi = h.at(n - i);
                     if (gi == 0) continue;
                     mpq_mul(t.get_mpq_t(), fi.get_mpq_t(), gi.get_mpq_t());
                     sum += t;
                   }
                   return sum;
                 });
}

Fps Fps::scale(BigRat c) const {
  return derived(
      {*this}, {0},
      [c = std::move(c)](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
        if (Status<FpsError> s = ops[0].ensure(n); !s.ok()) return err(std::move(s).error());
        return BigRat(c * ops[0].at(n));
      });
}

Result<Fps, FpsError> Fps::inverse() const {
  // The constant term is computed at once, not on demand, so a zero constant, a budget stop or a
  // failing operand is reported here rather than at the first coefficient.
  Result<BigRat, FpsError> f0 = coeff(0);
  if (!f0.ok()) return err(std::move(f0).error());
  if (f0.value() == 0) return err(FpsError::of(FpsError::Kind::RequiresNonzeroConstant));
  return derived({*this}, {0},
                 [f0 = std::move(f0).value()](std::uint64_t n, const FpsView& a,
                                              const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   if (n == 0) return BigRat(1 / f0);
                   const Fps& f = ops[0];
                   if (Status<FpsError> s = f.ensure(n); !s.ok()) return err(std::move(s).error());
                   BigRat sum, t;
                   // From f·b = 1, bₙ = −(Σ fᵢbₙ₋ᵢ)/f₀ for i = 1 … n, where a holds the earlier
                   // bₙ₋ᵢ. Starting at 1 keeps the unknown bₙ out of the sum. For f = 1 + x the
                   // result is 1, −1, 1, …
                   for (std::uint64_t i = 1; i <= n; ++i) {
                     const BigRat& fi = f.at(i);
                     if (fi == 0) continue;
                     mpq_mul(t.get_mpq_t(), fi.get_mpq_t(), a[n - i].get_mpq_t());
                     sum += t;
                   }
                   return BigRat(-sum / f0);
                 });
}

// Needs a nonzero constant term in g even when the quotient would exist as a series: x divided by
// x is refused with the error of inverse().
Result<Fps, FpsError> Fps::div(const Fps& g) const {
  Result<Fps, FpsError> inv = g.inverse();
  if (!inv.ok()) return err(std::move(inv).error());
  return mul(inv.value());
}

Fps Fps::derivative() const {
  // Reach 1, because coefficient n is (n + 1) times the operand's coefficient n + 1.
  return derived({*this}, {1},
                 [](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   if (Status<FpsError> s = ops[0].ensure(n + 1); !s.ok()) return err(std::move(s).error());
                   return BigRat(ops[0].at(n + 1) * BigRat(BigInt(static_cast<unsigned long>(n + 1))));
                 });
}

Fps Fps::integral() const {
  return derived({*this}, {-1},
                 [](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   // The constant of integration is zero. This case reads no operand, in step with
                   // reach −1, for which ensure() requests nothing at n = 0.
                   if (n == 0) return BigRat(0);
                   if (Status<FpsError> s = ops[0].ensure(n - 1); !s.ok()) return err(std::move(s).error());
                   return BigRat(ops[0].at(n - 1) / BigRat(BigInt(static_cast<unsigned long>(n))));
                 });
}

Fps Fps::shift(std::uint64_t k) const {
  // Multiplying by x^k looks back k places. A k too large to negate as int64 is clamped to a
  // look-back of 2^63, which is at most k, so ensure() still prepares at least what the rule
  // reads.
  const std::int64_t reach = k > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(k);
  return derived({*this}, {reach},
                 [k](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   if (n < k) return BigRat(0);
                   if (Status<FpsError> s = ops[0].ensure(n - k); !s.ok()) return err(std::move(s).error());
                   return ops[0].at(n - k);
                 });
}

}  // namespace veltrane
