#pragma once
// Owners of FLINT's polynomials modulo a word-size integer.
//
//   FlintNmodPoly        one nmod_poly (nmod_poly_init ... nmod_poly_clear);
//                        a move leaves the source the zero polynomial with
//                        the same modulus
//   FlintNmodPolyFactor  one nmod_poly_factor
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>

namespace veltrane {

class FlintNmodPoly {
 public:
  explicit FlintNmodPoly(mp_limb_t n) { nmod_poly_init(p_, n); }
  ~FlintNmodPoly() { nmod_poly_clear(p_); }
  FlintNmodPoly(FlintNmodPoly&& o) noexcept {
    nmod_poly_init(p_, o.p_->mod.n);
    nmod_poly_swap(p_, o.p_);
  }
  FlintNmodPoly(const FlintNmodPoly&) = delete;
  FlintNmodPoly& operator=(const FlintNmodPoly&) = delete;
  FlintNmodPoly& operator=(FlintNmodPoly&&) = delete;
  nmod_poly_struct* get() { return p_; }
  const nmod_poly_struct* get() const { return p_; }

 private:
  nmod_poly_t p_;
};

class FlintNmodPolyFactor {
 public:
  FlintNmodPolyFactor() { nmod_poly_factor_init(f_); }
  ~FlintNmodPolyFactor() { nmod_poly_factor_clear(f_); }
  FlintNmodPolyFactor(const FlintNmodPolyFactor&) = delete;
  FlintNmodPolyFactor& operator=(const FlintNmodPolyFactor&) = delete;
  nmod_poly_factor_struct* get() { return f_; }

 private:
  nmod_poly_factor_t f_;
};

}  // namespace veltrane
