#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13) ^ v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16) ^ v2;
  v0 += v3;
  v3 = rotl(v3, 21) ^ v0;
  v2 += v1;
  v1 = rotl(v1, 17) ^ v2;
  v2 = rotl(v2, 32);
}

// SipHash-1-3 of a whole message, block by block as the algorithm is
// stated, without any streaming state.
std::uint64_t whole_message_hash(HashKeys k, const std::vector<unsigned char>& msg) {
  std::uint64_t v0 = k.k0 ^ 0x736f6d6570736575ULL, v1 = k.k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k.k0 ^ 0x6c7967656e657261ULL, v3 = k.k1 ^ 0x7465646279746573ULL;
  const std::size_t blocks = msg.size() / 8;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t m = 0;
    for (int j = 0; j < 8; ++j) m |= static_cast<std::uint64_t>(msg[8 * i + j]) << (8 * j);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t b = static_cast<std::uint64_t>(msg.size() & 0xFF) << 56;
  for (std::size_t j = 8 * blocks; j < msg.size(); ++j)
    b |= static_cast<std::uint64_t>(msg[j]) << (8 * (j - 8 * blocks));
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// Any mix of writes (byte strings of every length, single bytes, 4- and
// 8-byte words) that feeds a message reaches that message's hash.
TEST(SipHash, EverySplitOfAMessageHashesAsTheWholeMessage) {
  std::mt19937_64 rng(7);
  const HashKeys keys{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
  for (std::size_t length = 0; length <= 70; ++length) {
    std::vector<unsigned char> msg(length);
    for (unsigned char& c : msg) c = static_cast<unsigned char>(rng());
    const std::uint64_t want = whole_message_hash(keys, msg);
    for (int trial = 0; trial < 20; ++trial) {
      SipHasher13 h(keys);
      std::size_t at = 0;
      while (at < length) {
        const std::size_t left = length - at;
        const unsigned way = static_cast<unsigned>(rng() % 4);
        if (way == 1) {
          h.write_u8(msg[at]);
          at += 1;
        } else if (way == 2 && left >= 4) {
          std::uint32_t w;
          std::memcpy(&w, msg.data() + at, 4);
          h.write_u32(w);
          at += 4;
        } else if (way == 3 && left >= 8) {
          std::uint64_t w;
          std::memcpy(&w, msg.data() + at, 8);
          h.write_u64(w);
          at += 8;
        } else {
          const std::size_t n = rng() % (left + 1);
          h.write(msg.data() + at, n);
          at += n;
        }
      }
      ASSERT_EQ(h.finish(), want) << "length " << length << ", trial " << trial;
    }
  }
}

// A message fed as whole blocks, a padded byte string and a short last
// block reaches the hash of the same bytes, zero padding included, for
// every block count, padded length and last-block length.
TEST(SipHash, BlocksPaddedBytesAndALastBlockHashAsTheWholeMessage) {
  std::mt19937_64 rng(11);
  const HashKeys keys{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
  for (std::size_t blocks = 0; blocks <= 3; ++blocks) {
    for (std::size_t text = 0; text <= 17; ++text) {
      for (unsigned last = 0; last <= 7; ++last) {
        std::vector<unsigned char> msg;
        SipHasher13 h(keys);
        for (std::size_t b = 0; b < blocks; ++b) {
          const std::uint64_t m = rng();
          for (int j = 0; j < 8; ++j) msg.push_back(static_cast<unsigned char>(m >> (8 * j)));
          h.write_block(m);
        }
        std::vector<unsigned char> bytes(text);
        for (unsigned char& c : bytes) c = static_cast<unsigned char>(rng());
        h.write_padded(bytes.data(), bytes.size());
        msg.insert(msg.end(), bytes.begin(), bytes.end());
        msg.resize((msg.size() + 7) / 8 * 8, 0);
        const std::uint64_t tail = last == 0 ? 0 : rng() >> (64 - 8 * last);
        for (unsigned j = 0; j < last; ++j) msg.push_back(static_cast<unsigned char>(tail >> (8 * j)));
        ASSERT_EQ(h.finish_after(tail, last), whole_message_hash(keys, msg))
            << blocks << " blocks, " << text << " bytes, last block of " << last;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
