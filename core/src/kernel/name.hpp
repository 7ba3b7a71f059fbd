#pragma once
// Name: the text of a Symbol or a Func in 16 bytes.
//
// Up to 15 bytes live inline; a longer name owns a heap block, or, in nodes
// stored by a pool, borrows one from the pool's arena that lives as long as
// the pool. Copies always own their text; a move keeps borrowing. The text is always followed by a
// NUL (c_str). A Name reads like a std::string_view and converts to one and
// to a std::string; it compares with, and concatenates to, strings.
//
// Layout: inline, byte 15 holds 15 - size, so a 15-byte name ends in the NUL
// that byte then is; otherwise bytes 0-7 hold the pointer, 8-11 the size and
// byte 15 the mode (kHeap or kBorrowed, both above 15).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace veltrane {

class Name {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  Name() noexcept {
    std::memset(buf_, 0, sizeof buf_);
    buf_[15] = static_cast<char>(kInlineMax);
  }
  Name(std::string_view s) { init(s.data(), s.size()); }    // NOLINT: implicit
  Name(const std::string& s) { init(s.data(), s.size()); }  // NOLINT: implicit
  Name(const char* s) { init(s, std::strlen(s)); }          // NOLINT: implicit
  Name(const Name& other) { init(other.data(), other.size()); }
  Name(Name&& other) noexcept {
    std::memcpy(buf_, other.buf_, sizeof buf_);
    if (other.mode() == kHeap) other.reset_empty();
  }
  ~Name() { release(); }

  Name& operator=(const Name& other) {
    if (this != &other) {
      Name tmp(other);
      *this = std::move(tmp);
    }
    return *this;
  }
  Name& operator=(Name&& other) noexcept {
    if (this != &other) {
      release();
      new (this) Name(std::move(other));
    }
    return *this;
  }
  Name& operator=(std::string_view s) { return *this = Name(s); }
  Name& operator=(const std::string& s) { return *this = Name(s); }
  Name& operator=(const char* s) { return *this = Name(s); }

  // A name over `n` bytes at `p` (followed by a NUL) that the caller keeps
  // alive and unchanged for the name's lifetime (the pool's arena).
  static Name borrowed(const char* p, std::size_t n) {
    Name out;
    out.set_long(p, n, kBorrowed);
    return out;
  }
  bool is_inline() const { return mode() <= kInlineMax; }

  std::size_t size() const {
    const auto m = mode();
    if (m <= kInlineMax) return kInlineMax - m;
    std::uint32_t n;
    std::memcpy(&n, buf_ + 8, sizeof n);
    return n;
  }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* data() const {
    if (is_inline()) return buf_;
    const char* p;
    std::memcpy(&p, buf_, sizeof p);
    return p;
  }
  const char* c_str() const { return data(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size() - 1]; }

  std::string_view view() const { return {data(), size()}; }
  std::string str() const { return std::string(data(), size()); }
  operator std::string_view() const { return view(); }  // NOLINT: implicit
  operator std::string() const { return str(); }        // NOLINT: implicit

  std::size_t find(std::string_view s, std::size_t pos = 0) const { return view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
  std::size_t rfind(std::string_view s, std::size_t pos = npos) const { return view().rfind(s, pos); }
  std::size_t rfind(char c, std::size_t pos = npos) const { return view().rfind(c, pos); }
  std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const { return view().find_first_of(s, pos); }
  std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const {
    return view().find_first_not_of(s, pos);
  }
  std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return std::string(view().substr(pos, n)); }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool starts_with(char c) const { return view().starts_with(c); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  bool ends_with(char c) const { return view().ends_with(c); }
  int compare(std::string_view s) const { return view().compare(s); }

  friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }
  friend bool operator==(const Name& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Name& a, const std::string& b) { return a.view() == std::string_view(b); }
  friend bool operator==(const Name& a, const char* b) { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Name& a, const Name& b) { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const Name& a, std::string_view b) { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const Name& a, const std::string& b) {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Name& a, const char* b) { return a.view() <=> std::string_view(b); }

  friend std::string operator+(const Name& a, std::string_view b) { return concat(a.view(), b); }
  friend std::string operator+(std::string_view a, const Name& b) { return concat(a, b.view()); }
  friend std::string operator+(const Name& a, const std::string& b) { return concat(a.view(), b); }
  friend std::string operator+(const std::string& a, const Name& b) { return concat(a, b.view()); }
  friend std::string operator+(std::string&& a, const Name& b) { return std::move(a.append(b.view())); }
  friend std::string operator+(const Name& a, const char* b) { return concat(a.view(), b); }
  friend std::string operator+(const char* a, const Name& b) { return concat(a, b.view()); }
  friend std::string operator+(const Name& a, char b) { return concat(a.view(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, const Name& b) { return concat(std::string_view(&a, 1), b.view()); }
  friend std::string operator+(const Name& a, const Name& b) { return concat(a.view(), b.view()); }
  friend std::ostream& operator<<(std::ostream& os, const Name& n) { return os << n.view(); }

 private:
  static constexpr unsigned char kInlineMax = 15;
  static constexpr unsigned char kHeap = 0x80;
  static constexpr unsigned char kBorrowed = 0x81;

  static std::string concat(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
  }

  unsigned char mode() const { return static_cast<unsigned char>(buf_[15]); }
  void reset_empty() {
    std::memset(buf_, 0, sizeof buf_);
    buf_[15] = static_cast<char>(kInlineMax);
  }
  void set_long(const char* p, std::size_t n, unsigned char m) {
    std::memset(buf_, 0, sizeof buf_);
    std::memcpy(buf_, &p, sizeof p);
    const auto n32 = static_cast<std::uint32_t>(n);
    std::memcpy(buf_ + 8, &n32, sizeof n32);
    buf_[15] = static_cast<char>(m);
  }
  // A copy of n bytes at p: inline when it fits, else a heap block.
  void init(const char* p, std::size_t n);
  void release() {
    if (mode() == kHeap) delete[] const_cast<char*>(data());
  }

  alignas(8) char buf_[16];
};

static_assert(sizeof(Name) == 16);

}  // namespace veltrane
