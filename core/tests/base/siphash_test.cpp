#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/small_int_map.hpp"

namespace veltrane {
namespace {

std::uint64_t streamed(HashKeys keys, std::uint64_t v) {
  SipHasher13 h(keys);
  h.write_u64(v);
  return h.finish();
}

// The integer hash is the streaming hash of the same eight bytes, for keys
// and values that set the low, the high and every bit.
TEST(SipHash, IntegerHashIsTheStreamingHashOfItsBytes) {
  const HashKeys keys[] = {
      {0, 0}, {1, 2}, {0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL}, {~0ULL, 0x8000000000000000ULL}};
  const std::uint64_t values[] = {0, 1, 0xFF, 0x8000000000000000ULL, ~0ULL, 0x123456789ABCDEF0ULL};
  for (const HashKeys& k : keys) {
    for (std::uint64_t v : values) EXPECT_EQ(SipHasher13::hash_u64(k, v), streamed(k, v));
  }
  // A byte at a time reaches the same state as the whole word.
  SipHasher13 bytes(keys[2]);
  for (int i = 0; i < 8; ++i) bytes.write_u8(static_cast<std::uint8_t>(0xF0 >> i));
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(0xF0 >> i) << (8 * i);
  EXPECT_EQ(bytes.finish(), SipHasher13::hash_u64(keys[2], word));
}

// SipHash-1-3 of a whole byte string, one round per message word and three
// at the end, written out plainly.
std::uint64_t reference_siphash13(HashKeys keys, const std::vector<unsigned char>& bytes) {
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t v0 = keys.k0 ^ 0x736f6d6570736575ULL, v1 = keys.k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = keys.k0 ^ 0x6c7967656e657261ULL, v3 = keys.k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (int j = 7; j >= 0; --j) m = (m << 8) | bytes[i + static_cast<std::size_t>(j)];
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t b = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) b |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
  v3 ^= b;
  round();
  v0 ^= b;
  v2 ^= 0xFF;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Streams of every length to 40 bytes, written in pieces of every size
// (the last piece what is left), hash as the plain reference does.
TEST(SipHash, StreamsInPiecesHashAsTheReference) {
  const HashKeys keys{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
  for (std::size_t len = 0; len <= 40; ++len) {
    std::vector<unsigned char> bytes(len);
    for (std::size_t i = 0; i < len; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    const std::uint64_t want = reference_siphash13(keys, bytes);
    for (std::size_t piece = 1; piece <= 17; ++piece) {
      SipHasher13 h(keys);
      for (std::size_t at = 0; at < len; at += piece) h.write(bytes.data() + at, std::min(piece, len - at));
      EXPECT_EQ(h.finish(), want) << len << " bytes in pieces of " << piece;
    }
  }
}

// The word-sized writes reach the state the byte stream of the same values
// reaches, from every position in the hasher's pending word.
TEST(SipHash, SizedWritesAreTheByteStreamOfTheirValues) {
  const HashKeys keys{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
  const std::uint64_t word = 0x8877665544332211ULL;
  for (unsigned lead = 0; lead < 16; ++lead) {
    SipHasher13 sized(keys);
    SipHasher13 bytes(keys);
    for (unsigned i = 0; i < lead; ++i) {
      sized.write_u8(static_cast<std::uint8_t>(i + 1));
      const auto b = static_cast<unsigned char>(i + 1);
      bytes.write(&b, 1);
    }
    sized.write_u32(0xDDCCBBAAu);
    sized.write_u64(word);
    sized.write_u8(0x5A);
    sized.write_u32(0x04030201u);
    const unsigned char stream[] = {0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44, 0x55,
                                    0x66, 0x77, 0x88, 0x5A, 0x01, 0x02, 0x03, 0x04};
    bytes.write(stream, sizeof stream);
    EXPECT_EQ(sized.finish(), bytes.finish()) << lead << " leading bytes";
  }
}

// Every key inserted stays found with its first value, before the inline
// list fills, when it moves to the hash map and after; a key met again is
// not inserted twice.
TEST(SmallIntMap, KeysKeepTheirFirstValueAcrossTheMoveToTheHashMap) {
  SmallIntMap<std::uint32_t, int, 4> map;
  EXPECT_EQ(map.find(7), map.end());
  for (std::uint32_t k = 0; k < 40; ++k) {
    EXPECT_TRUE(map.emplace(3 * k + 1, static_cast<int>(k)));
    EXPECT_FALSE(map.emplace(3 * k + 1, -1));
    for (std::uint32_t j = 0; j <= k; ++j) {
      const auto* hit = map.find(3 * j + 1);
      ASSERT_NE(hit, map.end()) << "key " << 3 * j + 1 << " after " << k + 1 << " insertions";
      EXPECT_EQ(hit->second, static_cast<int>(j));
    }
    EXPECT_EQ(map.find(3 * k + 2), map.end());
  }
}

}  // namespace
}  // namespace veltrane
