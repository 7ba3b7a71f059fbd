// Chinese remaindering of MultiPolyFp images into an integer MultiPoly.
//
// Per monomial of the union of the images' keys, the residues are combined
// incrementally in Garner's form: with acc the value modulo M so far and c
// the residue modulo the next prime q, acc + M·t for t = (c − acc)·M⁻¹ mod q
// is the value modulo M·q. The word-size steps are exact (word_arith.hpp);
// only acc and M are big integers. The result takes the symmetric
// representative in (−M/2, M/2].
//
// Every prime must be prime and appear once: a repeated prime has no
// inverse of M, and a prime of 0 would divide by zero. Keys are read
// without trailing zero exponents, the form of MultiPoly, so images whose
// producers kept one exponent per variable lift to the same monomials.
// Each combination step is polled: thousands of primes over hundreds of
// monomials take seconds.
#include <set>

#include "poly/modular.hpp"

namespace veltrane {
namespace {

BigInt crt_word_to_big(std::uint64_t v) {
  BigInt b(static_cast<unsigned long>(v >> 32));
  b <<= 32;
  b += static_cast<unsigned long>(v & 0xffffffffULL);
  return b;
}

// The image's terms under trimmed keys, reduced modulo q (two keys that
// trim alike are one monomial: their residues add).
std::map<ExpVec, std::uint64_t> crt_trimmed_residues(const MultiPolyFp& image, std::uint64_t q) {
  std::map<ExpVec, std::uint64_t> out;
  for (const auto& [key, c] : image.terms) {
    ExpVec k = key;
    while (!k.empty() && k.back() == 0) k.pop_back();
    std::uint64_t& slot = out[std::move(k)];
    slot = word_addmod(slot, c, q);
  }
  return out;
}

}  // namespace

Result<MultiPoly, ModularError> modular_lift_crt(const std::vector<ModularImage>& images, NodePoll* poll) {
  if (images.empty()) return err(ModularError{ModularError::Kind::NoImages, 0});
  const std::vector<ExprId>& vars = images.front().first.vars;
  for (const ModularImage& image : images) {
    if (image.first.vars != vars) return err(ModularError{ModularError::Kind::IncompatibleImages, 0});
  }
  std::set<std::uint64_t> seen;
  for (const ModularImage& image : images) {
    const std::uint64_t q = image.second;
    if (!word_is_prime(q) || !seen.insert(q).second) return err(ModularError{ModularError::Kind::InvalidModulus, q});
  }
  // An image is a residue modulo its own modulus: lifting it as if it were
  // taken modulo another prime gives a polynomial congruent to nothing.
  for (const ModularImage& image : images) {
    if (image.first.modulus != image.second) return err(ModularError{ModularError::Kind::IncompatibleImages, 0});
  }
  std::vector<std::map<ExpVec, std::uint64_t>> residues;
  residues.reserve(images.size());
  for (const ModularImage& image : images) residues.push_back(crt_trimmed_residues(image.first, image.second));
  std::set<ExpVec> keys;
  for (const auto& r : residues) {
    for (const auto& [key, c] : r) keys.insert(key);
  }
  std::vector<BigInt> primes;
  primes.reserve(images.size());
  for (const ModularImage& image : images) primes.push_back(crt_word_to_big(image.second));

  MultiPoly out{vars, {}};
  for (const ExpVec& key : keys) {
    auto residue = [&](std::size_t i) -> std::uint64_t {
      const auto it = residues[i].find(key);
      return it == residues[i].end() ? 0 : it->second;
    };
    BigInt acc = crt_word_to_big(residue(0));
    BigInt m = primes[0];
    for (std::size_t i = 1; i < images.size(); ++i) {
      if (poll != nullptr && (*poll)()) return out;
      const std::uint64_t q = images[i].second;
      const std::uint64_t c = residue(i);
      const std::uint64_t v = integer_mod_word(acc, q);
      const std::uint64_t delta = word_submod(c, v, q);
      const std::uint64_t w = integer_mod_word(m, q);
      const std::uint64_t t = word_mulmod(word_inverse(w, q), delta, q);
      acc += m * crt_word_to_big(t);
      m *= primes[i];
    }
    BigInt half = m / 2;
    if (acc > half) acc -= m;
    if (sgn(acc) != 0) out.terms.emplace_hint(out.terms.end(), key, std::move(acc));
  }
  return out;
}

}  // namespace veltrane
