#pragma once
// Owners of FLINT's multivariate integer polynomials.
//
//   FlintMPolyCtx     one fmpz_mpoly context, shared by every polynomial and
//                     factorisation made in it (atomic reference count; the
//                     last holder clears it)
//   FlintMPoly        one fmpz_mpoly plus a reference to its context
//   FlintMPolyFactor  one fmpz_mpoly_factor plus a reference to its context
//
// A polynomial is cleared under its context before its reference to the
// context is released, so a context always outlives what was made in it.
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>

#include <memory>

namespace veltrane {

class FlintMPolyCtx {
 public:
  FlintMPolyCtx(slong nvars, ordering_t order) : ctx_(std::make_shared<Holder>(nvars, order)) {}
  fmpz_mpoly_ctx_struct* get() const { return ctx_->ctx; }
  slong nvars() const { return fmpz_mpoly_ctx_nvars(ctx_->ctx); }
  bool operator==(const FlintMPolyCtx& o) const { return ctx_ == o.ctx_; }

 private:
  struct Holder {
    fmpz_mpoly_ctx_t ctx;
    Holder(slong nvars, ordering_t order) { fmpz_mpoly_ctx_init(ctx, nvars, order); }
    ~Holder() { fmpz_mpoly_ctx_clear(ctx); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
  };
  std::shared_ptr<Holder> ctx_;
};

class FlintMPoly {
 public:
  explicit FlintMPoly(FlintMPolyCtx ctx) : ctx_(std::move(ctx)), p_(std::make_unique<fmpz_mpoly_struct>()) {
    fmpz_mpoly_init(p_.get(), ctx_.get());
  }
  ~FlintMPoly() {
    if (p_) fmpz_mpoly_clear(p_.get(), ctx_.get());
  }
  FlintMPoly(FlintMPoly&&) noexcept = default;
  FlintMPoly& operator=(FlintMPoly&& o) noexcept {
    if (this != &o) {
      if (p_) fmpz_mpoly_clear(p_.get(), ctx_.get());
      p_ = std::move(o.p_);
      ctx_ = std::move(o.ctx_);
    }
    return *this;
  }
  FlintMPoly(const FlintMPoly& o) : FlintMPoly(o.ctx_) { fmpz_mpoly_set(p_.get(), o.p_.get(), ctx_.get()); }
  FlintMPoly& operator=(const FlintMPoly&) = delete;

  fmpz_mpoly_struct* get() const { return p_.get(); }
  const FlintMPolyCtx& ctx() const { return ctx_; }

 private:
  // Declared first so that it is destroyed last.
  FlintMPolyCtx ctx_;
  std::unique_ptr<fmpz_mpoly_struct> p_;
};

class FlintMPolyFactor {
 public:
  explicit FlintMPolyFactor(FlintMPolyCtx ctx)
      : ctx_(std::move(ctx)), f_(std::make_unique<fmpz_mpoly_factor_struct>()) {
    fmpz_mpoly_factor_init(f_.get(), ctx_.get());
  }
  ~FlintMPolyFactor() {
    if (f_) fmpz_mpoly_factor_clear(f_.get(), ctx_.get());
  }
  FlintMPolyFactor(FlintMPolyFactor&&) noexcept = default;
  FlintMPolyFactor& operator=(FlintMPolyFactor&&) = delete;
  FlintMPolyFactor(const FlintMPolyFactor&) = delete;
  FlintMPolyFactor& operator=(const FlintMPolyFactor&) = delete;

  fmpz_mpoly_factor_struct* get() const { return f_.get(); }
  const FlintMPolyCtx& ctx() const { return ctx_; }

 private:
  FlintMPolyCtx ctx_;
  std::unique_ptr<fmpz_mpoly_factor_struct> f_;
};

}  // namespace veltrane
