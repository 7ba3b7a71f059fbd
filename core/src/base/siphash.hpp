#pragma once
// Keyed SipHash-1-3 (one compression round per 8-byte block, three
// finalisation rounds), written as a streaming hasher, and the per-thread
// key pairs every keyed hash map of the engine draws from.
//
// Keys: each thread draws one pair of 64-bit keys from the system random
// source on first use. Every new hasher takes the thread's current pair and
// then increments the thread's first key, so two hashers made on one thread
// never share keys. Random keys mean that outside input cannot be chosen to
// collide in the pool's index.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace veltrane {

struct HashKeys {
  std::uint64_t k0;
  std::uint64_t k1;
};

// Takes the calling thread's current key pair and advances it.
HashKeys next_thread_hash_keys();

class SipHasher13 {
 public:
  explicit SipHasher13(HashKeys keys)
      : v0_(keys.k0 ^ 0x736f6d6570736575ULL),
        v1_(keys.k1 ^ 0x646f72616e646f6dULL),
        v2_(keys.k0 ^ 0x6c7967656e657261ULL),
        v3_(keys.k1 ^ 0x7465646279746573ULL) {}

  // The bytes are gathered into the 8-byte blocks of the message a word at
  // a time, not byte by byte: a node's hash is a few short writes (a tag
  // byte, ids, limb counts), and the hash of every intern probe is formed
  // this way.
  void write(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += len;
    if (ntail_ != 0) {
      const std::size_t fill = len < 8 - ntail_ ? len : 8 - ntail_;
      tail_ |= load_le(p, fill) << (8 * ntail_);
      ntail_ += static_cast<unsigned>(fill);
      if (ntail_ < 8) return;
      p += fill;
      len -= fill;
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
    while (len >= 8) {
      std::uint64_t m;
      std::memcpy(&m, p, 8);  // little-endian host assumed (x86_64, aarch64)
      compress(m);
      p += 8;
      len -= 8;
    }
    if (len > 0) {
      tail_ = load_le(p, len);
      ntail_ = static_cast<unsigned>(len);
    }
  }

  [[gnu::always_inline]] void write_u8(std::uint8_t v) { write_word(v, 1); }
  [[gnu::always_inline]] void write_u32(std::uint32_t v) { write_word(v, 4); }
  [[gnu::always_inline]] void write_u64(std::uint64_t v) { write_word(v, 8); }
  // A text followed by 0xFF, a byte that never occurs in UTF-8, so adjacent
  // texts cannot run together.
  void write_text(std::string_view s) {
    write(s.data(), s.size());
    write_u8(0xFF);
  }

  // The hash of the eight bytes of v alone, what a hasher given only
  // write_u64(v) finishes with, formed without the streaming write: the
  // hash of the integer-keyed maps, which every memo probe computes.
  static std::uint64_t hash_u64(HashKeys keys, std::uint64_t v) {
    SipHasher13 h(keys);
    h.compress(v);
    h.total_ = 8;
    return h.finish();
  }

  // A message whose layout is fixed in advance (a pool node's fields) is
  // fed as whole 8-byte blocks and a last block of at most seven bytes:
  // each block is one compression, with no partial block to carry between
  // writes. These three hold only while no partial block is pending (no
  // write of a length that is not a multiple of 8 came before).
  //
  // The block m, as write_u64(m) would feed it.
  [[gnu::always_inline]] void write_block(std::uint64_t m) {
    total_ += 8;
    compress(m);
  }
  // The len bytes at data, then zeros up to the next multiple of 8.
  void write_padded(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; len >= 8; p += 8, len -= 8) {
      std::uint64_t m;
      std::memcpy(&m, p, 8);
      write_block(m);
    }
    if (len > 0) write_block(load_le(p, len));
  }
  // finish() after a write of the n ≤ 7 low bytes of `last` (the bytes
  // above them 0).
  [[gnu::always_inline]] std::uint64_t finish_after(std::uint64_t last, unsigned n) const {
    return finish_block((static_cast<std::uint64_t>((total_ + n) & 0xFF) << 56) | last);
  }

  std::uint64_t finish() const { return finish_block((static_cast<std::uint64_t>(total_ & 0xFF) << 56) | tail_); }

 private:
  // The last block b (the message length's low byte in its top byte) and
  // the three finalisation rounds.
  [[gnu::always_inline]] std::uint64_t finish_block(std::uint64_t b) const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xFF;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }

  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  [[gnu::always_inline]] static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // The n bytes at p (n ≤ 8) as a little-endian word, higher bytes 0.
  static std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    if (n >= 4) {
      // Two overlapping 4-byte reads cover every length from 4 to 8; the
      // bytes they share land on the same positions.
      std::uint32_t lo;
      std::uint32_t hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      return std::uint64_t{lo} | (std::uint64_t{hi} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    return std::uint64_t{p[0]} | (std::uint64_t{p[n / 2]} << (8 * (n / 2))) |
           (std::uint64_t{p[n - 1]} << (8 * (n - 1)));
  }
  // write of the n low bytes of v (n ≤ 8, the bytes above them 0).
  [[gnu::always_inline]] void write_word(std::uint64_t v, unsigned n) {
    total_ += n;
    tail_ |= v << (8 * ntail_);  // the bytes past the block are dropped here
    const unsigned filled = ntail_ + n;
    if (filled < 8) {
      ntail_ = filled;
      return;
    }
    compress(tail_);
    ntail_ = filled - 8;
    tail_ = ntail_ == 0 ? 0 : v >> (8 * (n - ntail_));
  }
  [[gnu::always_inline]] void compress(std::uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned ntail_ = 0;
  std::uint64_t total_ = 0;
};

// Hash functor for keyed maps of plain integer keys (ExprId memos and the
// like). Construct one per map: it takes fresh keys from the thread's pair.
struct KeyedIntHash {
  HashKeys keys;
  KeyedIntHash() : keys(next_thread_hash_keys()) {}
  std::size_t operator()(std::uint64_t v) const { return static_cast<std::size_t>(SipHasher13::hash_u64(keys, v)); }
};

// Keyed hash of texts, seeded from the calling thread's hash keys;
// transparent, so string-keyed tables can be searched with a string_view.
struct KeyedTextHash {
  using is_transparent = void;
  HashKeys keys;
  KeyedTextHash() : keys(next_thread_hash_keys()) {}
  std::size_t operator()(std::string_view s) const {
    SipHasher13 h(keys);
    h.write_text(s);
    return static_cast<std::size_t>(h.finish());
  }
};

}  // namespace veltrane
