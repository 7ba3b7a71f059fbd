// Arithmetic in F(θ), θⁿ = a, over a tower level.
#include "integrate/risch/radical_ext.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace veltrane {

// Zero is held as the empty vector, and a non-zero element ends in a non-zero entry.
// Multiplication's empty test and the size comparison in radical_ext_eq rest on this form.
void radical_ext_trim(RadElem& u) {
  while (!u.empty() && u.back().is_zero()) u.pop_back();
}

// k/n as a constant of F, the factor that θᵏ gains under the derivation; it needs n ≥ 1, or the
// inverse fails and panics.
TExpr radical_ext_ratio(std::uint64_t n, std::int64_t k) {
  const TExpr kn = texpr_from_int(static_cast<std::int64_t>(n));
  const std::optional<TExpr> inv = TowerField::inverse(kn);
  if (!inv) panic("n ≥ 1 ⇒ nonzero base integer is invertible");
  return texpr_product(*inv, texpr_from_int(k));
}

// No folding by θⁿ = a is needed, since a sum is no longer than its longer operand; leading terms
// may cancel, hence the trim.
RadElem radical_ext_add(const RadElem& u, const RadElem& v) {
  RadElem out(std::max(u.size(), v.size()), TowerField::zero());
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k < u.size()) out[k] = TExpr::add(out[k], u[k]);
    if (k < v.size()) out[k] = TExpr::add(out[k], v[k]);
  }
  radical_ext_trim(out);
  return out;
}

RadElem radical_ext_mul(const RadicalExt& ext, const RadElem& u, const RadElem& v) {
  if (u.empty() || v.empty()) return {};
  RadElem p(u.size() + v.size() - 1, TowerField::zero());
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i].is_zero()) continue;
    for (std::size_t j = 0; j < v.size(); ++j) p[i + j] = TExpr::add(p[i + j], texpr_product(u[i], v[j]));
  }
  const std::size_t n = static_cast<std::size_t>(ext.n);
  if (p.size() > n) {
    // Folds from the top down, so that a term landing at or above θⁿ is met again later in the
    // loop. With n = 2, an entry at θ⁵ goes to θ³ times a, then to θ times a².
    for (std::size_t j = p.size(); j-- > n;) {
      if (p[j].is_zero()) continue;
      p[j - n] = TExpr::add(p[j - n], texpr_product(p[j], ext.a));
      p[j] = TowerField::zero();
    }
    p.resize(n);
  }
  radical_ext_trim(p);
  return p;
}

// Works coordinate by coordinate: D(uₖθᵏ) = (D uₖ + (k/n)·(D a/a)·uₖ)·θᵏ, so no power of θ mixes
// with another. For a square root, k = 1 gives D θ = (D a/(2a))·θ.
RadElem radical_ext_derivative(const RadicalExt& ext, const RadElem& u) {
  if (u.empty()) return {};
  const std::optional<TExpr> r = radicand_log_derivative(ext);
  RadElem out;
  out.push_back(ext.level.derivative(u[0]));
  if (r) {
    for (std::size_t k = 1; k < u.size(); ++k) {
      const TExpr s = texpr_product(radical_ext_ratio(ext.n, static_cast<std::int64_t>(k)), *r);
      out.push_back(TExpr::add(ext.level.derivative(u[k]), texpr_product(s, u[k])));
    }
  }
  radical_ext_trim(out);
  return out;
}

// Compares trimmed copies, so trailing zeros do not matter. It does not fold by θⁿ = a: both
// operands must already be reduced to fewer than n + 1 entries.
bool radical_ext_eq(const RadElem& u, const RadElem& v) {
  RadElem a = u, b = v;
  radical_ext_trim(a);
  radical_ext_trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!TExpr::eq(a[i], b[i])) return false;
  return true;
}

RadElem radical_elem_from_i64(const RadicalExt& ext, std::int64_t k) {
  RadElem out{texpr_from_int(k)};
  radical_ext_trim(out);
  (void)ext;
  return out;
}

RadElem radical_elem_mul(const RadicalExt& ext, const RadElem& a, const RadElem& b) {
  return radical_ext_mul(ext, a, b);
}

RadElem radical_elem_generator() { return RadElem{TowerField::zero(), TowerField::one()}; }

}  // namespace veltrane
