#pragma once
// The pool file: a checkpoint of every node of a pool, in id order.
//
// Layout (little-endian, no gaps or alignment; a text is a u32 byte length
// followed by that many bytes of UTF-8):
//   "VLTP"  u32 version (5 written, 1..5 read)  u32 reserved (0)  u64 count N
//   N records, one per id 0..N-1: a tag byte (the node's tag) and its payload.
// Exact numbers travel as decimal text, floats as MPFR base-16 text at their
// own precision, so a load rebuilds every node bit for bit under its old id.
//
// ExprPool::checkpoint (declared in pool.hpp) refuses a target that is not a
// regular file, writes "<name>.tmp" next to the target (created exclusively,
// never through a symbolic link) under an exclusive advisory lock, syncs it,
// renames it over the target and syncs the directory, so the target is always
// either the old file or the complete new one; a failed save removes the
// temporary file. ExprPool::load_from reads a file into a new pool.
// A pool file is outside input: the loader checks every count, length, child
// id and number before it trusts it, and reports a damaged file as an error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

inline constexpr std::uint32_t POOL_FILE_VERSION = 5;

struct PoolFileError {
  enum class Kind : std::uint8_t {
    Io = 0,
    BadMagic = 1,
    UnsupportedVersion = 2,
    Truncated = 3,
    InvalidUtf8 = 4,
    BadDomainTag = 5,
    BadNodeTag = 6,
    BadPredicateKind = 7,
    InvalidNumeric = 8,
  };
  static constexpr std::size_t kKinds = 9;
  Kind kind;
  // Io: the operating system's error number.
  int os_errno = 0;
  // UnsupportedVersion: the version; BadDomainTag, BadNodeTag,
  // BadPredicateKind: the byte that was read.
  std::uint32_t number = 0;
  // Io: the operating system's description of the error. InvalidNumeric:
  // "integer: ", "numer: ", "denom: " or "float: " and the text as read.
  std::string text;

  static PoolFileError io(int os_errno);
  static PoolFileError bad_magic() { return {Kind::BadMagic, 0, 0, {}}; }
  static PoolFileError unsupported_version(std::uint32_t v) { return {Kind::UnsupportedVersion, 0, v, {}}; }
  static PoolFileError truncated() { return {Kind::Truncated, 0, 0, {}}; }
  static PoolFileError invalid_utf8() { return {Kind::InvalidUtf8, 0, 0, {}}; }
  static PoolFileError bad_domain_tag(std::uint8_t b) { return {Kind::BadDomainTag, 0, b, {}}; }
  static PoolFileError bad_node_tag(std::uint8_t b) { return {Kind::BadNodeTag, 0, b, {}}; }
  static PoolFileError bad_predicate_kind(std::uint8_t b) { return {Kind::BadPredicateKind, 0, b, {}}; }
  static PoolFileError invalid_numeric(std::string what) { return {Kind::InvalidNumeric, 0, 0, std::move(what)}; }

  bool operator==(const PoolFileError&) const = default;

  std::string display() const;
  std::string_view code() const;  // "E-IO-001" ... "E-IO-009"
  std::optional<std::string_view> remediation() const;
};

// --- the format's number texts and predicate codes -------------------------------

// The base-16 text of a float at its own precision: "0", "-0", "@NaN@",
// "@inf@", "-@inf@", or MPFR's shortest round-trip digits with a point after
// the e-th digit when 1 <= e <= d, else after the first digit followed by
// "@" and e - 1 (1.5 at 53 bits is "1.8000000000000").
std::string pool_float_text(const BigFloat& f);
// Parses the writer's notation and rounds the value to nearest at `prec`
// bits; none for any other text, a precision out of MPFR's range, or a value
// outside MPFR's exponent range.
std::optional<BigFloat> parse_pool_float_text(std::string_view text, std::uint32_t prec);
// An optional "-" and decimal digits without leading zeros ("0" for zero).
std::optional<BigInt> parse_pool_decimal(std::string_view text);

// The file's predicate codes (Eq 0, Ne 1, Lt 2, Le 3, Gt 4, Ge 5, And 6,
// Or 7, Not 8, True 9, False 10) differ from PredicateKind's numbering.
std::uint8_t predicate_kind_to_file_code(PredicateKind k);
std::optional<PredicateKind> predicate_kind_from_file_code(std::uint8_t code);

// --- reading -------------------------------------------------------------------------

// A forward reader over the bytes of a pool file: an open file read through
// an 8192-byte buffer, or a block of memory. It knows how many bytes the file
// has left, so counts and lengths can be checked before anything is reserved.
class PoolReader {
 public:
  // Reads the open descriptor `fd` from its current offset; the caller keeps
  // ownership. `size` is the file's length in bytes (0 when unknown).
  PoolReader(int fd, std::uint64_t size);
  // Reads `len` bytes at `data`, which must outlive the reader.
  PoolReader(const void* data, std::size_t len);
  PoolReader(const PoolReader&) = delete;
  PoolReader& operator=(const PoolReader&) = delete;
  ~PoolReader();

  // Fills out[0..n) and returns true, or returns false at the end of the
  // data or on a read error.
  bool read(void* out, std::size_t n);
  // The bytes not yet consumed, as far as the size known at the start tells.
  std::uint64_t bytes_left() const { return size_ > consumed_ ? size_ - consumed_ : 0; }
  // The total size known at the start.
  std::uint64_t size() const { return size_; }
  // Float limbs are the one thing a short record can make large: the loader
  // takes each Float's limb bytes from an allowance (a fixed 64 MiB plus
  // sixteen times the file's size) and refuses the record when it runs out.
  bool take_float_allowance(std::uint64_t bytes);

 private:
  bool refill();
  static std::uint64_t float_allowance_for(std::uint64_t size);

  int fd_ = -1;
  const unsigned char* mem_ = nullptr;
  std::size_t mem_len_ = 0;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t buf_pos_ = 0;
  std::size_t buf_len_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t float_allowance_ = 0;
};

// Reads one record of a file of version `version` (1..5): the tag byte and
// its payload. Child ids are returned as read; the loader checks them.
Result<ExprNode, PoolFileError> decode_pool_record(PoolReader& reader, std::uint32_t version);

// Reads a whole pool file (header and records) from `reader` into a new pool.
// ExprPool::load_from opens the file and calls this.
Result<std::unique_ptr<ExprPool>, PoolFileError> load_pool(PoolReader& reader);

// --- writing -------------------------------------------------------------------------

// The temporary file a checkpoint of `path` writes first: the path's final
// name component followed by ".tmp" in the same directory, or "pool.tmp"
// inside the path when it has no final name component ("", "/", "..").
std::string pool_temp_path(const std::string& path);

}  // namespace veltrane
