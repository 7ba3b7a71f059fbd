// Loading a pool: ExprPool::load_from, load_pool and decode_pool_record.
//
// Records are interned raw, through ExprPool::intern and no constructor, so
// a saved pool comes back exactly as it was (no flattening, sorting or
// folding), and each record receives the next id.
//
// A pool file is outside input, and the loader must neither crash, misread
// nor run out of memory on a damaged or hostile one:
//  - every count and text length is checked against the bytes the file has
//    left before anything is reserved (a file that claims more than it holds
//    is truncated);
//  - every child id of a record must be smaller than the record's position,
//    and the id interning returns must equal that position (a duplicated
//    record would otherwise shift every later id); either failure is an
//    unknown node tag (the record's tag), reported after the record's own
//    decoding errors;
//  - the fields are read in order and the first error wins;
//  - function names holding control or bidirectional formatting characters
//    (kernel/names.hpp) are refused as invalid text, as func() refuses
//    them; symbol names are read as written, whatever valid UTF-8 they
//    hold: a component's name may hold any text, and its port and state
//    symbols carry it, so every symbol a pool holds can come back;
//  - numbers are parsed strictly in the writer's notation; a zero
//    denominator, a float precision outside MPFR's range, and float
//    precisions whose limbs together would exceed a fixed allowance plus
//    sixteen times the file's size are invalid numerics (a float's text can
//    be one byte long while its precision asks for gigabytes).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/overloaded.hpp"
#include "kernel/names.hpp"
#include "kernel/pool_file.hpp"

namespace veltrane {

namespace {

constexpr std::size_t kBufferSize = 8192;
// Ids are u32: a pool holds at most 2^32 nodes.
constexpr std::uint64_t kMaxNodes = std::uint64_t{1} << 32;
// Limb bytes the floats of one file may hold beyond sixteen times its size.
constexpr std::uint64_t kFloatAllowanceBytes = std::uint64_t{64} << 20;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

class RecordDecoder {
 public:
  RecordDecoder(PoolReader& r, std::uint32_t version) : r_(r), version_(version) {}

  Result<ExprNode, PoolFileError> run() {
    std::uint8_t tag = 0;
    if (!u8(tag)) return truncated();
    switch (tag) {
      case 0: return symbol();
      case 1: {
        std::string t;
        if (auto e = text(t)) return err(*e);
        auto n = parse_pool_decimal(t);
        if (!n) return err(PoolFileError::invalid_numeric("integer: " + t));
        return ExprNode(node::Integer{std::move(*n)});
      }
      case 2: return rational();
      case 3: return float_();
      case 4: {
        node::Add a;
        if (auto e = ids(a.args)) return err(*e);
        return ExprNode(std::move(a));
      }
      case 5: {
        node::Mul m;
        if (auto e = ids(m.args)) return err(*e);
        return ExprNode(std::move(m));
      }
      case 6: {
        node::Pow p{};
        if (!u32(p.base) || !u32(p.exp)) return truncated();
        return ExprNode(p);
      }
      case 7: {
        node::Func f;
        if (auto e = name(f.name, false)) return err(*e);
        if (auto e = ids(f.args)) return err(*e);
        return ExprNode(std::move(f));
      }
      case 8: return piecewise();
      case 9: {
        std::uint8_t code = 0;
        if (!u8(code)) return truncated();
        auto kind = predicate_kind_from_file_code(code);
        if (!kind) return err(PoolFileError::bad_predicate_kind(code));
        node::Predicate p{*kind, {}};
        if (auto e = ids(p.args)) return err(*e);
        return ExprNode(std::move(p));
      }
      case 10:
      case 11: {
        if (version_ < 2) return err(PoolFileError::bad_node_tag(tag));
        ExprId var = 0, body = 0;
        if (!u32(var) || !u32(body)) return truncated();
        if (tag == 10) return ExprNode(node::Forall{var, body});
        return ExprNode(node::Exists{var, body});
      }
      case 12: {
        if (version_ < 3) return err(PoolFileError::bad_node_tag(tag));
        node::BigO o{};
        if (!u32(o.arg)) return truncated();
        return ExprNode(o);
      }
      case 13: {
        if (version_ < 5) return err(PoolFileError::bad_node_tag(tag));
        node::RootSum s{};
        if (!u32(s.poly) || !u32(s.var) || !u32(s.body)) return truncated();
        return ExprNode(s);
      }
      default: return err(PoolFileError::bad_node_tag(tag));
    }
  }

 private:
  static Err<PoolFileError> truncated() { return err(PoolFileError::truncated()); }

  bool u8(std::uint8_t& out) { return r_.read(&out, 1); }
  bool u32(std::uint32_t& out) {
    unsigned char b[4];
    if (!r_.read(b, 4)) return false;
    out = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }

  // A text field. Every text of the format is UTF-8 (numbers included, so an
  // error that quotes one stays printable).
  std::optional<PoolFileError> text(std::string& out) {
    std::uint32_t len = 0;
    if (!u32(len)) return PoolFileError::truncated();
    if (len > r_.bytes_left()) return PoolFileError::truncated();
    out.resize(len);
    if (len > 0 && !r_.read(out.data(), len)) return PoolFileError::truncated();
    if (!valid_utf8(out)) return PoolFileError::invalid_utf8();
    return std::nullopt;
  }

  // A function name: a text without the control and bidirectional
  // formatting characters function names may not hold, refused as an
  // invalid text otherwise; or, with `any_text`, a symbol name, any text.
  std::optional<PoolFileError> name(Name& out, bool any_text) {
    std::string s;
    if (auto e = text(s)) return e;
    if (!any_text && forbidden_name_char(s)) return PoolFileError::invalid_utf8();
    out = s;
    return std::nullopt;
  }

  // A u32 count of elements of `bytes_each` bytes, checked against the bytes
  // left before the caller reserves anything.
  bool count(std::uint32_t& n, std::uint64_t bytes_each) {
    if (!u32(n)) return false;
    return static_cast<std::uint64_t>(n) * bytes_each <= r_.bytes_left();
  }

  std::optional<PoolFileError> ids(IdList& out) {
    std::uint32_t n = 0;
    if (!count(n, 4)) return PoolFileError::truncated();
    out.resize(n);
    for (ExprId& id : out) {
      if (!u32(id)) return PoolFileError::truncated();
    }
    return std::nullopt;
  }

  Result<ExprNode, PoolFileError> symbol() {
    node::Symbol s;
    std::uint8_t domain = 0;
    if (!u8(domain)) return truncated();
    if (domain > 5) return err(PoolFileError::bad_domain_tag(domain));
    s.domain = static_cast<Domain>(domain);
    if (version_ >= 4) {
      std::uint8_t comm = 0;
      if (!u8(comm)) return truncated();
      s.commutative = comm != 0;
    }
    if (auto e = name(s.name, true)) return err(*e);
    return ExprNode(std::move(s));
  }

  Result<ExprNode, PoolFileError> rational() {
    std::string num_text, den_text;
    if (auto e = text(num_text)) return err(*e);
    if (auto e = text(den_text)) return err(*e);
    auto num = parse_pool_decimal(num_text);
    if (!num) return err(PoolFileError::invalid_numeric("numer: " + num_text));
    auto den = parse_pool_decimal(den_text);
    if (!den || *den == 0) return err(PoolFileError::invalid_numeric("denom: " + den_text));
    node::Rational q;
    q.value.get_num() = std::move(*num);
    q.value.get_den() = std::move(*den);
    q.value.canonicalize();
    return ExprNode(std::move(q));
  }

  Result<ExprNode, PoolFileError> float_() {
    std::uint32_t prec = 0;
    if (!u32(prec)) return truncated();
    std::string t;
    if (auto e = text(t)) return err(*e);
    auto invalid = [&] { return err(PoolFileError::invalid_numeric("float: " + t)); };
    if (prec == 0 || static_cast<std::uint64_t>(prec) > static_cast<std::uint64_t>(MPFR_PREC_MAX)) return invalid();
    std::uint64_t limb_bytes = (static_cast<std::uint64_t>(prec) + 63) / 64 * 8;
    if (!r_.take_float_allowance(limb_bytes)) return invalid();
    auto f = parse_pool_float_text(t, prec);
    if (!f) return invalid();
    return ExprNode(node::Float{std::move(*f)});
  }

  Result<ExprNode, PoolFileError> piecewise() {
    std::uint32_t n = 0;
    if (!count(n, 8)) return truncated();
    node::Piecewise p;
    p.branches.resize(n);
    for (auto& [c, v] : p.branches) {
      if (!u32(c) || !u32(v)) return truncated();
    }
    if (!u32(p.otherwise)) return truncated();
    return ExprNode(std::move(p));
  }

  PoolReader& r_;
  std::uint32_t version_;
};

// Calls f on every id the node refers to (bound variables included), as a
// reference the caller may rewrite; stops at the first call that returns
// false and returns false then.
template <class F>
bool each_child_id(ExprNode& n, F&& f) {
  auto all = [&](auto& v) {
    for (ExprId& id : v) {
      if (!f(id)) return false;
    }
    return true;
  };
  return std::visit(overloaded{
                        [](node::Symbol&) { return true; },
                        [](node::Integer&) { return true; },
                        [](node::Rational&) { return true; },
                        [](node::Float&) { return true; },
                        [&](node::Add& x) { return all(x.args); },
                        [&](node::Mul& x) { return all(x.args); },
                        [&](node::Pow& x) { return f(x.base) && f(x.exp); },
                        [&](node::Func& x) { return all(x.args); },
                        [&](node::Piecewise& x) {
                          for (auto& [c, v] : x.branches) {
                            if (!f(c) || !f(v)) return false;
                          }
                          return f(x.otherwise);
                        },
                        [&](node::Predicate& x) { return all(x.args); },
                        [&](node::Forall& x) { return f(x.var) && f(x.body); },
                        [&](node::Exists& x) { return f(x.var) && f(x.body); },
                        [&](node::BigO& x) { return f(x.arg); },
                        [&](node::RootSum& x) { return f(x.poly) && f(x.var) && f(x.body); },
                    },
                    n);
}

// A Symbol named "pi" becomes the pool's one π, commutative and of domain
// Positive, whatever domain and flag the record holds (files written before
// every "pi" was that π may hold others, and beside it). True for such a
// record: it may meet an earlier π.
bool make_one_pi(ExprNode& n) {
  auto* s = std::get_if<node::Symbol>(&n);
  if (s == nullptr || !is_pi_symbol(*s)) return false;
  s->domain = Domain::Positive;
  s->commutative = true;
  return true;
}

struct LoadFd {
  int fd = -1;
  ~LoadFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// --- PoolReader -----------------------------------------------------------------------

PoolReader::PoolReader(int fd, std::uint64_t size)
    : fd_(fd), buf_(new unsigned char[kBufferSize]), size_(size), float_allowance_(float_allowance_for(size)) {}

PoolReader::PoolReader(const void* data, std::size_t len)
    : mem_(static_cast<const unsigned char*>(data)),
      mem_len_(len),
      size_(len),
      float_allowance_(float_allowance_for(len)) {}

PoolReader::~PoolReader() = default;

std::uint64_t PoolReader::float_allowance_for(std::uint64_t size) {
  std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t scaled = size > (cap - kFloatAllowanceBytes) / 16 ? cap - kFloatAllowanceBytes : size * 16;
  return kFloatAllowanceBytes + scaled;
}

bool PoolReader::take_float_allowance(std::uint64_t bytes) {
  if (bytes > float_allowance_) return false;
  float_allowance_ -= bytes;
  return true;
}

bool PoolReader::refill() {
  if (fd_ < 0) return false;
  while (true) {
    ssize_t r = ::read(fd_, buf_.get(), kBufferSize);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf_pos_ = 0;
    buf_len_ = static_cast<std::size_t>(r);
    return true;
  }
}

bool PoolReader::read(void* out, std::size_t n) {
  auto* dst = static_cast<unsigned char*>(out);
  if (fd_ < 0) {
    if (mem_len_ - buf_pos_ < n) return false;
    std::memcpy(dst, mem_ + buf_pos_, n);
    buf_pos_ += n;
    consumed_ += n;
    return true;
  }
  std::size_t done = 0;
  while (done < n) {
    if (buf_pos_ == buf_len_ && !refill()) return false;
    std::size_t k = std::min(n - done, buf_len_ - buf_pos_);
    std::memcpy(dst + done, buf_.get() + buf_pos_, k);
    buf_pos_ += k;
    done += k;
  }
  consumed_ += n;
  return true;
}

// --- records and files ----------------------------------------------------------------

Result<ExprNode, PoolFileError> decode_pool_record(PoolReader& reader, std::uint32_t version) {
  return RecordDecoder(reader, version).run();
}

Result<std::unique_ptr<ExprPool>, PoolFileError> load_pool(PoolReader& reader) {
  auto read_u32 = [&](std::uint32_t& v) {
    unsigned char b[4];
    if (!reader.read(b, 4)) return false;
    v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  };

  char magic[4];
  if (!reader.read(magic, 4)) return err(PoolFileError::truncated());
  if (std::memcmp(magic, "VLTP", 4) != 0) return err(PoolFileError::bad_magic());
  std::uint32_t version = 0;
  if (!read_u32(version)) return err(PoolFileError::truncated());
  if (version < 1 || version > POOL_FILE_VERSION) return err(PoolFileError::unsupported_version(version));
  std::uint32_t reserved = 0;
  if (!read_u32(reserved)) return err(PoolFileError::truncated());

  auto pool = std::make_unique<ExprPool>();
  unsigned char nb[8];
  if (!reader.read(nb, 8)) return err(PoolFileError::truncated());
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | nb[i];
  // The count is not checked against the file's size up front: the records
  // are read in order and the first error wins, so a damaged record reports
  // its own error even when the count claims more records than the file
  // holds (those are reported as truncated when the reader gets there).
  //
  // Every record keeps its position as id, except where an older file held
  // π as a "pi" of another domain beside the pool's one: that record becomes
  // the one π, the records built on it are rebuilt on that node, and those
  // that thereby equal an earlier node collapse onto it (the later ids move
  // down). `ids` maps each record's position to its id in the new pool.
  std::vector<ExprId> ids;
  std::uint64_t fresh = 0;  // the id the next new node receives
  for (std::uint64_t pos = 0; pos < n; ++pos) {
    if (pos == kMaxNodes) return err(PoolFileError::truncated());
    auto rec = decode_pool_record(reader, version);
    if (!rec) return err(std::move(rec).error());
    // A record that refers to an id not yet loaded, or that repeats an
    // earlier record (and so would not receive the next id), is a malformed
    // node record.
    const auto tag = static_cast<std::uint8_t>(rec->index());
    if (!each_child_id(*rec, [pos](ExprId id) { return id < pos; })) return err(PoolFileError::bad_node_tag(tag));
    bool moved = make_one_pi(*rec);
    if (fresh != pos) {
      each_child_id(*rec, [&](ExprId& id) {
        moved = moved || ids[id] != id;
        id = ids[id];
        return true;
      });
    }
    const ExprId id = pool->intern(std::move(*rec));
    if (id == fresh) {
      ++fresh;
    } else if (!moved) {
      return err(PoolFileError::bad_node_tag(tag));
    }
    if (fresh != pos + 1 || !ids.empty()) {
      if (ids.empty()) {
        ids.resize(pos);
        for (std::uint64_t k = 0; k < pos; ++k) ids[k] = static_cast<ExprId>(k);
      }
      ids.push_back(id);
    }
  }
  return pool;
}

Result<std::unique_ptr<ExprPool>, PoolFileError> ExprPool::load_from(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
    return std::unique_ptr<ExprPool>();  // not found
  }
  LoadFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return err(PoolFileError::io(errno));
  struct stat opened {};
  std::uint64_t size = 0;
  if (::fstat(file.fd, &opened) == 0 && S_ISREG(opened.st_mode)) size = static_cast<std::uint64_t>(opened.st_size);
  PoolReader reader(file.fd, size);
  return load_pool(reader);
}

}  // namespace veltrane
