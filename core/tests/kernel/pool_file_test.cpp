/*
 * Tests the binary pool file format from both ends: the bytes ExprPool::checkpoint writes, and the
 * pool or PoolFileError that reading gives back. Loading is tested along two paths. Round trips
 * fill a pool, save it into a TempDir, load it and compare node by node with expect_same_pool;
 * crafted inputs are put together with Bytes and read from memory through load_bytes or
 * load_error. A record's position is the id later records refer to it by, so children come first
 * in a well-formed file. The last tests cover saving: the temporary file beside the target,
 * refused targets, failed writes and threads.
 */
#include "kernel/pool_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <thread>

namespace veltrane {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// PoolFileError itself and not in the anonymous one below. Failed comparisons then print the code
// and the text.
void PrintTo(const PoolFileError& e, std::ostream* os) { *os << e.code() << " " << e.display(); }

namespace {

namespace fs = std::filesystem;

TEST(PoolFileError, TextsCodesAndRemediations) {
  struct Case {
    PoolFileError e;
    const char* text;
    const char* code;
    const char* remediation;  // nullptr: none
  };
  const Case cases[] = {
      {PoolFileError::io(ENOENT), "io error: No such file or directory", "E-IO-001", nullptr},
      {PoolFileError::bad_magic(), "not an veltrane pool file (bad magic)", "E-IO-002",
       "file is not an veltrane pool; check the path or regenerate with ExprPool::checkpoint()"},
      {PoolFileError::unsupported_version(6), "unsupported pool file version 6; run `veltrane migrate-pool`",
       "E-IO-003", "run the `veltrane migrate-pool` CLI to upgrade the file, or regenerate from source"},
      {PoolFileError::truncated(), "pool file truncated or incomplete", "E-IO-004",
       "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"},
      {PoolFileError::invalid_utf8(), "pool file contains invalid UTF-8", "E-IO-005", nullptr},
      {PoolFileError::bad_domain_tag(6), "pool file has unknown domain tag 6", "E-IO-006", nullptr},
      {PoolFileError::bad_node_tag(14), "pool file has unknown node tag 14", "E-IO-007", nullptr},
      {PoolFileError::bad_predicate_kind(11), "pool file has unknown predicate kind 11", "E-IO-008", nullptr},
      {PoolFileError::invalid_numeric("integer: 12x"), "pool file has invalid numeric: integer: 12x", "E-IO-009",
       nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.display(), c.text);
    EXPECT_EQ(c.e.code(), c.code);
    if (c.remediation == nullptr) {
      EXPECT_FALSE(c.e.remediation().has_value()) << c.code;
    } else {
      EXPECT_EQ(c.e.remediation(), std::optional<std::string_view>(c.remediation)) << c.code;
    }
  }
}

// --- helpers ---------------------------------------------------------------------------

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and path_ is
  // set only after the call. A constructor cannot use the ASSERT macros, which return from a void
  // function, so failure is thrown.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "veltrane-poolfile-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds pool files byte by byte.
struct Bytes {
  std::string b;
  // Only the low 8 bits of v are kept. Like the other writers, it returns the object so that a
  // record can be written as one chain.
  Bytes& u8(unsigned v) {
    b.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    // The low byte goes first whatever the byte order of the host: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Bytes& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  // A text is its byte length as a u32 and then the bytes, with no terminator: text("x") gives 01
  // 00 00 00 78. Because the length is stored, a text may hold NUL bytes.
  Bytes& text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b.append(s);
    return *this;
  }
  Bytes& raw(std::string_view s) {
    b.append(s);
    return *this;
  }
  // Header of a file of `version` with `count` records.
  static Bytes header(std::uint32_t version, std::uint64_t count) {
    // The magic, the version, a zero word and the record count take 4 + 4 + 4 + 8 = 20 bytes. The
    // count is whatever the caller claims; nothing ties it to the records appended later.
    Bytes h;
    h.raw("VLTP").u32(version).u32(0).u64(count);
    return h;
  }
  // Writes node tag 0, the domain byte, the commutative byte and the name. A negative comm leaves
  // the commutative byte out, which is the layout needed for files before version 4.
  Bytes& symbol(std::string_view name, unsigned domain = 0, int comm = 1) {
    u8(0).u8(domain);
    if (comm >= 0) u8(static_cast<unsigned>(comm));
    return text(name);
  }
};

Result<std::unique_ptr<ExprPool>, PoolFileError> load_bytes(const std::string& bytes) {
  PoolReader r(bytes.data(), bytes.size());
  return load_pool(r);
}

// Returns the error that loading must give. The function has a result, so it cannot use the ASSERT
// macros; an unexpected success is recorded as a failure and io(0) is returned, which no table
// here expects.
PoolFileError load_error(const std::string& bytes) {
  auto r = load_bytes(bytes);
  if (r.ok()) {
    ADD_FAILURE() << "load succeeded";
    return PoolFileError::io(0);
  }
  return r.error();
}

// Every node of `a` equals the node of the same id in `b`, with the same
// metadata.
void expect_same_pool(const ExprPool& a, const ExprPool& b) {
  // The lengths must match before the loop, since it uses the ids of a to look into b. A fatal
  // failure here returns only from this helper, and the calling test goes on.
  ASSERT_EQ(a.len(), b.len());
  for (ExprId id = 0; id < a.len(); ++id) {
    EXPECT_TRUE(node_eq(a.get(id), b.get(id)))
        << "id " << id << ": " << node_debug(a.get(id)) << " vs " << node_debug(b.get(id));
    EXPECT_EQ(a.depth(id), b.depth(id)) << id;
    EXPECT_EQ(a.is_commutative(id), b.is_commutative(id)) << id;
  }
}

// A pool with every node kind, every domain, every predicate kind, special
// floats and nodes no constructor would build (an unsorted sum, a one-term
// product).
void fill_every_kind(ExprPool& p) {
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y\u00e9\u03c0", Domain::Complex);
  // With Real and Complex above, this makes six domains. File tag 6 is the first one the loader
  // refuses.
  for (Domain d : {Domain::Integer, Domain::Positive, Domain::NonNegative, Domain::NonZero}) p.symbol("s", d);
  ExprId A = p.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = p.intern(node::Symbol{"B", Domain::Complex, false});
  p.intern(node::Symbol{"", Domain::Real, true});
  ExprId big = p.intern(node::Integer{BigInt("-123456789012345678901234567890123456789")});
  ExprId zero = p.integer(0);
  ExprId q = p.rational(BigInt(-6), BigInt(4));
  p.intern(node::Rational{BigRat(7, 1)});  // a Rational whose denominator is 1
  p.rational(BigInt("1"), BigInt("340282366920938463463374607431768211456"));
  // These are values that a careless float text would lose: both signed zeros, the smallest
  // positive double 5e-324, the infinities and NaN. The comparison after loading passes only if
  // node_eq holds for two NaNs, which == on doubles does not.
  for (double v : {1.5, -0.0, 0.0, 1.0 / 3.0, -1e300, 5e-324, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::nan("")}) {
    p.float_(53, v);
  }
  p.float_(1, 3.0);
  p.float_(200, 0.1);
  {
    // Pi scaled by 2^-5000 is near 2^-4998, far below the range of a double, so this value
    // survives only if the file keeps the full exponent and all 300 bits.
    BigFloat f(300);
    mpfr_const_pi(f.inner_mut(), MPFR_RNDN);
    mpfr_mul_2si(f.inner_mut(), f.inner(), -5000, MPFR_RNDN);
    p.intern(node::Float{f});
  }
  ExprId sum = p.add({x, y, big});
  // Interning the node directly keeps the operands exactly as listed. The loader must do the same,
  // because sorting or merging them would change the node and the ids built on it.
  p.intern(node::Add{{big, x, x}});
  p.intern(node::Add{{}});
  ExprId ab = p.mul({B, A, x});
  p.intern(node::Mul{{q}});
  ExprId pw = p.pow(x, q);
  ExprId f = p.func("sin", {sum});
  p.func("f", {});
  std::vector<ExprId> preds;
  // Kinds 0 to 5 get two arguments, 6 and 7 three, 8 one, and 9 and 10 none. The cast goes over
  // the enum's own values, not the codes used in the file.
  for (int k = 0; k <= 10; ++k) {
    std::vector<ExprId> args;
    if (k < 6) args = {x, zero};
    if (k == 6 || k == 7) args = {p.pred_true(), p.pred_false(), p.gt(x, zero)};
    if (k == 8) args = {p.lt(x, y)};
    preds.push_back(p.predicate(static_cast<PredicateKind>(k), args));
  }
  p.piecewise({{preds[0], f}, {preds[2], pw}}, ab);
  // A Piecewise with no branches still has its default, so the record holds a count of 0 followed
  // by one id.
  p.piecewise({}, zero);
  ExprId fa = p.forall(x, p.gt(x, y));
  p.exists(y, fa);
  p.big_o(p.pow(x, p.integer(3)));
  p.intern(node::RootSum{p.add({p.pow(A, p.integer(2)), p.integer(-1)}), A, p.func("log", {A})});
}

// --- float texts ---------------------------------------------------------------------

TEST(PoolFile, FloatTexts) {
  struct Case {
    std::uint32_t prec;
    double value;
    const char* text;
  };
  // The digits are hexadecimal and the number after @ is a power of 16: 1/32 is 8 * 16^-2, hence
  // "8.0000000000000@-2", and 1.5 is 1 + 8/16. The digit count depends on the precision alone, 1 +
  // ceil((prec - 1) / 4): 53 bits take 14 digits, 8 bits take 3 and 1 bit takes 1. That is enough
  // even when the leading digit carries only one significant bit.
  const Case cases[] = {
      {53, 1.5, "1.8000000000000"},
      {53, 1.0 / 32, "8.0000000000000@-2"},
      {53, -1.5, "-1.8000000000000"},
      {5, 31.0, "1f"},
      {1, 16.0, "1@1"},
      {8, 255.0, "ff.0"},
      {53, 0.0, "0"},
      {53, -0.0, "-0"},
      {53, std::numeric_limits<double>::infinity(), "@inf@"},
      {53, -std::numeric_limits<double>::infinity(), "-@inf@"},
      {53, std::nan(""), "@NaN@"},
  };
  for (const Case& c : cases) {
    BigFloat f = BigFloat::from_f64(c.prec, c.value);
    EXPECT_EQ(pool_float_text(f), c.text);
    auto back = parse_pool_float_text(c.text, c.prec);
    ASSERT_TRUE(back.has_value()) << c.text;
    // identical is used because an ordinary comparison would take -0 for 0 and would never hold
    // for NaN.
    EXPECT_TRUE(back->identical(f)) << c.text;
  }
  // The writer's NaN with its sign bit set reads back as the pool's NaN.
  auto nan = parse_pool_float_text("-@NaN@", 53);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(nan->is_nan());
  EXPECT_FALSE(nan->sign_bit());
}

TEST(PoolFile, FloatTextsReadBackExactlyAtEveryPrecision) {
  // Both generators have fixed seeds, so a failing value comes back on the next run.
  std::mt19937_64 rng(12345);
  gmp_randstate_t gr;
  gmp_randinit_default(gr);
  gmp_randseed_ui(gr, 7);
  for (int i = 0; i < 400; ++i) {
    // The first 300 rounds use precisions from 1 to 300 bits, where each remainder modulo 4 turns
    // up often; the last 100 go up to 5000.
    auto prec = static_cast<std::uint32_t>(1 + rng() % (i < 300 ? 300 : 5000));
    BigFloat f(prec);
    mpfr_urandomb(f.inner_mut(), gr);
    // Exponents far from zero, both signs, the extremes of MPFR's range.
    long shift = static_cast<long>(rng() % 4000) - 2000;
    // mpfr_urandomb draws from [0, 1), so a shift of emax - 1 cannot overflow. At the other end a
    // small draw may underflow to zero or to the smallest number, and that result must come back
    // exactly too.
    if (i % 50 == 0) shift = mpfr_get_emax() - 1;
    if (i % 50 == 1) shift = mpfr_get_emin() + 1;
    mpfr_mul_2si(f.inner_mut(), f.inner(), shift, MPFR_RNDN);
    if (rng() & 1) mpfr_neg(f.inner_mut(), f.inner(), MPFR_RNDN);
    std::string t = pool_float_text(f);
    auto back = parse_pool_float_text(t, prec);
    ASSERT_TRUE(back.has_value()) << t;
    EXPECT_TRUE(back->identical(f)) << t << " at " << prec;
  }
  gmp_randclear(gr);
}

TEST(PoolFile, NumberParsersAcceptOnlyTheWritersNotation) {
  // An integer has one accepted spelling. Leading zeros, "-0", a plus sign, spaces and separators
  // are refused, although a general number parser might take some of them.
  for (const char* bad : {"", "-", "+1", " 1", "1 ", "01", "-0", "1_000", "0x10", "1e5", "--1", "1-"}) {
    EXPECT_FALSE(parse_pool_decimal(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_pool_decimal("0"), BigInt(0));
  EXPECT_EQ(parse_pool_decimal("-90"), BigInt(-90));
  // Upper-case digits, a lower-case "@nan@" and zeros other than "0" and "-0" are refused, as the
  // writer does not produce them. The last two cases are well spelled but too large: 1@1073741824
  // is 16^(2^30), or 2^(2^32), which is beyond MPFR's default exponent range.
  for (const char* bad : {"",
                          "-",
                          "1.",
                          ".8",
                          "1.8@",
                          "1@-",
                          "1A",
                          "0x1",
                          "1p3",
                          "inf",
                          "nan",
                          "@nan@",
                          "+1",
                          " 1",
                          "1.8.0",
                          "1@1.5",
                          "00",
                          "0.0",
                          "1@9999999999999999999",
                          "1@1073741824"}) {
    EXPECT_FALSE(parse_pool_float_text(bad, 53).has_value()) << bad;
  }
  EXPECT_FALSE(parse_pool_float_text("1.8", 0).has_value());
}

// --- round trips ---------------------------------------------------------------------

TEST(PoolFile, EmptyPoolIsTwentyBytes) {
  TempDir dir;
  ExprPool pool;
  std::string path = dir.file("empty.pool");
  ASSERT_TRUE(pool.checkpoint(path).ok());
  EXPECT_EQ(read_all(path), Bytes::header(5, 0).b);
  auto loaded = ExprPool::load_from(path);
  ASSERT_TRUE(loaded.ok());
  // A missing file also gives ok(), but with a null pointer, so a saved empty pool has to be told
  // apart from no file at all.
  ASSERT_NE(loaded.value(), nullptr);
  EXPECT_EQ(loaded.value()->len(), 0u);
}

TEST(PoolFile, RoundTripOfEveryNodeKind) {
  TempDir dir;
  ExprPool pool;
  fill_every_kind(pool);
  std::string path = dir.file("all.pool");
  ASSERT_TRUE(pool.checkpoint(path).ok());
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  auto loaded = ExprPool::load_from(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  ASSERT_NE(loaded.value(), nullptr);
  expect_same_pool(pool, *loaded.value());

  // Saving the loaded pool writes the same bytes.
  std::string again = dir.file("again.pool");
  ASSERT_TRUE(loaded.value()->checkpoint(again).ok());
  // Equal bytes show more than equal nodes: the writer's output depends only on the nodes and
  // their order, not on how the pool was filled.
  EXPECT_EQ(read_all(path), read_all(again));
}

// Every name a symbol can hold comes back: the component models name their
// port symbols after any text their caller gives, control and
// bidirectional formatting characters included.
TEST(PoolFile, SymbolNamesOfEveryKindRoundTrip) {
  TempDir dir;
  ExprPool pool;
  // The name with a NUL inside is built with an explicit length, because a plain literal would end
  // at the NUL and test only "a".
  const std::string names[] = {
      "",        "R1.p.v",         "R\nX.p.v", "a\rb",   std::string("a\0b", 3), "\x1b[31m",   "x\x7f",
      "x\u0085", "ab\u202ecd.n.i", "\u2066x",  "\u2028", "y\u00e9\u03c0",        "\U0001F600", std::string(5000, 'n')};
  std::vector<ExprId> symbols;
  for (const std::string& name : names) symbols.push_back(pool.symbol(name, Domain::Real));
  // A sum over all the symbols puts their ids in the file as children, so a name that was dropped
  // or merged would also show as a wrong child id.
  pool.add(symbols);
  const std::string path = dir.file("names.pool");
  ASSERT_TRUE(pool.checkpoint(path).ok());
  auto loaded = ExprPool::load_from(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  expect_same_pool(pool, *loaded.value());
}

// A file that holds π as a "pi" of another domain (as pools made before
// every "pi" was the one π could) loads it as the one π. Alone it keeps
// every id; beside the one π it collapses onto it, and so do the nodes built
// on it, the later ids moving down.
TEST(PoolFile, AnyPiLoadsAsTheOnePi) {
  TempDir dir;
  {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId old_pi = pool.intern(node::Symbol{"pi", Domain::Real, true});
    pool.intern(node::Add{{x, old_pi}});
    ASSERT_TRUE(pool.checkpoint(dir.file("alone")).ok());
    auto loaded = ExprPool::load_from(dir.file("alone"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    ExprPool& q = *loaded.value();
    EXPECT_EQ(q.len(), 3u);
    // The file's "pi" was record 1, and the one π takes that place, so ids saved elsewhere still
    // fit.
    EXPECT_EQ(q.pi_symbol(), old_pi);
    // intern returns the id of an equal node that is already there. Getting 2 shows that the
    // loaded sum was rebuilt on the one π and that no second sum was made.
    EXPECT_EQ(q.intern(node::Add{{x, q.pi_symbol()}}), 2u);
  }
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);                             // 0
  const ExprId real_pi = pool.intern(node::Symbol{"pi", Domain::Real, true});  // 1
  const ExprId pi = pool.pi_symbol();                                          // 2
  pool.intern(node::Add{{x, real_pi}});                                        // 3
  pool.intern(node::Add{{x, pi}});                                             // 4
  pool.pow(real_pi, pool.integer(2));                                          // 5, 6
  pool.intern(node::Symbol{"pi", Domain::Complex, false});                     // 7
  ASSERT_TRUE(pool.checkpoint(dir.file("both")).ok());
  auto loaded = ExprPool::load_from(dir.file("both"));
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  ExprPool& q = *loaded.value();
  // On loading, the file ids 0 to 7 become 0, 1, 1, 2, 2, 3, 4, 1. Records 1, 2 and 7 are all π;
  // records 3 and 4 then turn into the same sum; the 2 moves from 5 to 3 and the power from 6 to
  // 4. Children must be mapped to their new ids before a node is interned.
  ASSERT_EQ(q.len(), 5u);  // x, π, x + π, 2, π^2
  EXPECT_EQ(q.pi_symbol(), 1u);
  EXPECT_EQ(q.intern(node::Add{{0, 1}}), 2u);
  EXPECT_EQ(q.intern(node::Pow{1, 3}), 4u);
  EXPECT_EQ(std::get<node::Integer>(q.get(3)).value, 2);
  // A record that repeats an earlier one without a π beneath it is still
  // refused.
  std::string bytes = Bytes::header(5, 2).symbol("x").symbol("x").b;
  auto dup = load_bytes(bytes);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().code(), "E-IO-007");
}

TEST(PoolFile, LargePoolRoundTripsThroughTheBuffer) {
  TempDir dir;
  ExprPool pool;
  ExprId acc = pool.symbol("x", Domain::Real);
  // Each round adds an integer and a call that holds the previous call, about 40,000 records and
  // some 600 kB in all. One lost or misplaced record would shift the ids of everything after it.
  for (int i = 0; i < 20000; ++i) {
    acc = pool.func("g" + std::to_string(i % 97), {acc, pool.integer(i)});
  }
  std::string path = dir.file("big.pool");
  ASSERT_TRUE(pool.checkpoint(path).ok());
  auto loaded = ExprPool::load_from(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  expect_same_pool(pool, *loaded.value());
}

TEST(PoolFile, SavedBytesOfASmallPool) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Positive);
  ExprId h = pool.rational(BigInt(1), BigInt(2));
  pool.lt(x, h);
  TempDir dir;
  ASSERT_TRUE(pool.checkpoint(dir.file("p")).ok());
  Bytes want = Bytes::header(5, 3);
  // The domain byte 3 is Positive. The rational follows as tag 2 with its two parts as decimal
  // texts. The predicate is tag 9, code 2 for Lt, an argument count of 2 and the ids 0 and 1. This
  // pins the layout byte by byte, which a round trip cannot do, since writer and reader could
  // change together.
  want.symbol("x", 3, 1);
  want.u8(2).text("1").text("2");
  want.u8(9).u8(2).u32(2).u32(0).u32(1);
  EXPECT_EQ(read_all(dir.file("p")), want.b);
}

// --- loading: versions and codes -------------------------------------------------------

TEST(PoolFile, OlderVersions) {
  // Version 3: a Symbol has no commutative byte and is commutative.
  Bytes v3 = Bytes::header(3, 3);
  // Domain byte 4 is NonNegative, and comm = -1 leaves out the commutative byte. Next come tag 12
  // with child 0, and tag 10, a Forall, with bound variable 0 and body 1.
  v3.symbol("x", 4, -1).u8(12).u32(0).u8(10).u32(0).u32(1);
  auto r = load_bytes(v3.b);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const auto& s = std::get<node::Symbol>(r.value()->get(0));
  EXPECT_EQ(s.name, "x");
  EXPECT_EQ(s.domain, Domain::NonNegative);
  EXPECT_TRUE(s.commutative);
  EXPECT_EQ(r.value()->kind(2), NodeKind::Forall);

  // Version 4: the commutative byte is read; any non-zero byte is true.
  Bytes v4 = Bytes::header(4, 2);
  v4.symbol("A", 0, 0).symbol("B", 0, 7);
  r = load_bytes(v4.b);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value()->is_commutative(0));
  EXPECT_TRUE(r.value()->is_commutative(1));

  // Tags a version does not have.
  struct Gate {
    std::uint32_t version;
    unsigned tag;
  };
  for (Gate g : {Gate{1, 10}, Gate{1, 11}, Gate{2, 12}, Gate{4, 13}}) {
    Bytes b = Bytes::header(g.version, 2);
    // The leading symbol has to match the version's own layout, with the commutative byte from
    // version 4 on. Three ids after the tag are enough for the longest of these records, so the
    // refusal cannot come from running out of bytes.
    b.symbol("x", 0, g.version >= 4 ? 1 : -1).u8(g.tag).u32(0).u32(0).u32(0);
    EXPECT_EQ(load_error(b.b), PoolFileError::bad_node_tag(static_cast<std::uint8_t>(g.tag))) << g.version;
  }

  // Bytes after the last record are not read.
  Bytes tail = Bytes::header(5, 1);
  tail.symbol("x").raw("garbage");
  EXPECT_TRUE(load_bytes(tail.b).ok());
}

TEST(PoolFile, PredicateCodesAreTranslated) {
  for (unsigned code = 0; code <= 10; ++code) {
    Bytes b = Bytes::header(5, 1);
    // The argument count is 0 for every code, and all of them load: the reader does not check the
    // number of arguments against the kind.
    b.u8(9).u8(code).u32(0);
    auto r = load_bytes(b.b);
    ASSERT_TRUE(r.ok());
    auto kind = std::get<node::Predicate>(r.value()->get(0)).kind;
    EXPECT_EQ(predicate_kind_to_file_code(kind), code);
    // Translating there and back would also succeed with two maps that are wrong in the same way,
    // so the codes 2 and 0 are tied to their kinds by name.
    if (code == 2) {
      EXPECT_EQ(kind, PredicateKind::Lt);
    }
    if (code == 0) {
      EXPECT_EQ(kind, PredicateKind::Eq);
    }
  }
}

// Every E-IO code from a crafted file (Io from a file that cannot be opened).
TEST(PoolFile, CraftedFilesGiveEveryCode) {
  auto one = [](const Bytes& record) {
    Bytes b = Bytes::header(5, 1);
    b.raw(record.b);
    return b.b;
  };
  struct Case {
    std::string bytes;
    PoolFileError want;
  };
  // The header is judged field by field. Three bytes are too few to judge the magic, four wrong
  // ones are bad magic, and version 6 is refused after 8 bytes, before the missing count matters.
  // Version 5 cut at the same place is truncated. Records follow the same rule: an unknown tag or
  // domain is reported as soon as its byte is read, and a bad number carries the name of the field
  // and the text as found.
  const Case cases[] = {
      {"", PoolFileError::truncated()},
      {"VLT", PoolFileError::truncated()},
      {"VLTX", PoolFileError::bad_magic()},
      {"vltp\x05\0\0\0", PoolFileError::bad_magic()},
      {Bytes().raw("VLTP").u32(0).b, PoolFileError::unsupported_version(0)},
      {Bytes().raw("VLTP").u32(6).b, PoolFileError::unsupported_version(6)},
      {Bytes().raw("VLTP").u32(5).b, PoolFileError::truncated()},
      {Bytes().raw("VLTP").u32(5).u32(0).u32(1).b, PoolFileError::truncated()},
      {Bytes::header(5, 1).b, PoolFileError::truncated()},
      {one(Bytes().u8(0).u8(0).u8(1).u32(5).raw("ab")), PoolFileError::truncated()},
      {one(Bytes().u8(6).u32(0)), PoolFileError::truncated()},
      {one(Bytes().u8(0).u8(0).u8(1).text("\xff")), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(0).u8(0).u8(1).text("\xc0\x80")), PoolFileError::invalid_utf8()},      // overlong NUL
      {one(Bytes().u8(0).u8(0).u8(1).text("\xed\xa0\x80")), PoolFileError::invalid_utf8()},  // surrogate
      {one(Bytes().u8(0).u8(0).u8(1).text("\xf4\x90\x80\x80")), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(0).u8(0).u8(1).text("\xe2\x82")), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(7).text("s\xffn").u32(0)), PoolFileError::invalid_utf8()},
      // Function names with control or bidirectional formatting characters
      // (symbol names may hold them: they come back as written).
      {one(Bytes().u8(7).text(std::string("a\0b", 3)).u32(0)), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(7).text("a\nb").u32(0)), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(7).text("\x1b[31m").u32(0)), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(7).text("x\u202e").u32(0)), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(7).text("x\u0085").u32(0)), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(7).text("f\r").u32(0)), PoolFileError::invalid_utf8()},
      {one(Bytes().u8(0).u8(6).u8(1).text("x")), PoolFileError::bad_domain_tag(6)},
      // Fields are read in order and the first error wins, also when the
      // record (and the file) ends right after the bad byte.
      {one(Bytes().u8(0).u8(6)), PoolFileError::bad_domain_tag(6)},
      {one(Bytes().u8(14)), PoolFileError::bad_node_tag(14)},
      {one(Bytes().u8(9).u8(11)), PoolFileError::bad_predicate_kind(11)},
      {Bytes(Bytes::header(5, 1000)).u8(0).u8(7).b, PoolFileError::bad_domain_tag(7)},
      {one(Bytes().u8(0).u8(255).u8(1).text("x")), PoolFileError::bad_domain_tag(255)},
      {one(Bytes().u8(14).u32(0)), PoolFileError::bad_node_tag(14)},
      {one(Bytes().u8(200).u32(0)), PoolFileError::bad_node_tag(200)},
      {one(Bytes().u8(9).u8(11).u32(0)), PoolFileError::bad_predicate_kind(11)},
      {one(Bytes().u8(1).text("12x")), PoolFileError::invalid_numeric("integer: 12x")},
      {one(Bytes().u8(1).text("")), PoolFileError::invalid_numeric("integer: ")},
      {one(Bytes().u8(2).text("1/2").text("3")), PoolFileError::invalid_numeric("numer: 1/2")},
      {one(Bytes().u8(2).text("1").text("0")), PoolFileError::invalid_numeric("denom: 0")},
      {one(Bytes().u8(2).text("1").text("-")), PoolFileError::invalid_numeric("denom: -")},
      {one(Bytes().u8(3).u32(0).text("1.8")), PoolFileError::invalid_numeric("float: 1.8")},
      {one(Bytes().u8(3).u32(53).text("1,8")), PoolFileError::invalid_numeric("float: 1,8")},
      {one(Bytes().u8(3).u32(53).text("1@99999999999")), PoolFileError::invalid_numeric("float: 1@99999999999")},
  };
  for (const Case& c : cases) {
    PoolFileError got = load_error(c.bytes);
    EXPECT_EQ(got, c.want) << got.display() << " instead of " << c.want.display();
  }

  // Io: the path exists but cannot be opened for reading (a socket).
  TempDir dir;
  // Opening a socket path as a file fails for every user. Taking away read permission would not
  // do, since root could still open the file.
  std::string sock = dir.file("s");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array, and the copy below includes the terminating NUL, so the path
  // must be strictly shorter than the array.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto r = ExprPool::load_from(sock);
  ::close(fd);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, PoolFileError::Kind::Io);
  EXPECT_EQ(r.error().code(), "E-IO-001");
  // Only the start of the text is checked, because the rest depends on which error the system
  // gives for opening a socket.
  EXPECT_EQ(r.error().display().rfind("io error: ", 0), 0u);
}

TEST(PoolFile, RationalsAreBroughtToLowestTerms) {
  Bytes b = Bytes::header(5, 1);
  // 6 / -4 is divided by the common factor 2 and the sign moves to the numerator, which gives
  // -3/2.
  b.u8(2).text("6").text("-4");
  auto r = load_bytes(b.b);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(std::get<node::Rational>(r.value()->get(0)).value, BigRat(-3, 2));
}

TEST(PoolFile, MissingFileIsNotFound) {
  TempDir dir;
  auto r = ExprPool::load_from(dir.file("nothing-here"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), nullptr);
  // A path with a NUL inside cannot name a file. Cut off at the NUL it would mean "a", so it has
  // to be treated as not found and not opened under the shorter name.
  auto nul = ExprPool::load_from(std::string("a\0b", 3));
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(nul.value(), nullptr);
}

// --- loading: damaged and hostile files --------------------------------------------------

TEST(PoolFile, HostileFilesAreRejected) {
  // The claimed count n is separate from the records, so a case can promise more records than it
  // holds.
  auto file = [](std::uint64_t n, const Bytes& records) {
    Bytes b = Bytes::header(5, n);
    b.raw(records.b);
    return b.b;
  };
  const PoolFileError trunc = PoolFileError::truncated();
  struct Case {
    const char* what;
    std::string bytes;
    PoolFileError want;
  };
  // A child id must be smaller than the position of its own record: record 0 that names child 0 is
  // refused with its tag 12. The Piecewise case has one branch made of ids 0 and 0, and then the
  // default 9. Within a record, a bad name is reported before a bad id. A count such as 0xFFFFFFFF
  // must end in truncated, not in an attempt to make room for that many entries.
  const Case cases[] = {
      // A record that names an id not yet loaded, or repeats an earlier
      // record, is a malformed node record (its own tag), not a truncation.
      {"child id equal to its own position", file(1, Bytes().u8(12).u32(0)), PoolFileError::bad_node_tag(12)},
      {"child id beyond the file", file(2, Bytes().symbol("x").u8(6).u32(0).u32(7)), PoolFileError::bad_node_tag(6)},
      {"bound variable ahead", file(2, Bytes().symbol("x").u8(10).u32(1).u32(0)), PoolFileError::bad_node_tag(10)},
      {"RootSum variable ahead", file(2, Bytes().symbol("x").u8(13).u32(0).u32(5).u32(0)),
       PoolFileError::bad_node_tag(13)},
      {"piecewise default ahead", file(2, Bytes().symbol("x").u8(8).u32(1).u32(0).u32(0).u32(9)),
       PoolFileError::bad_node_tag(8)},
      {"duplicate record", file(2, Bytes().symbol("x").symbol("x")), PoolFileError::bad_node_tag(0)},
      {"dangling child before a truncation", file(3, Bytes().u8(12).u32(4)), PoolFileError::bad_node_tag(12)},
      {"a record's own error before its dangling child", file(1, Bytes().u8(7).text("\xff").u32(1).u32(5)),
       PoolFileError::invalid_utf8()},
      {"truncation after good records", file(3, Bytes().symbol("x").u8(12).u32(0)), trunc},
      {"count beyond the file", file(1, Bytes().u8(4).u32(0xFFFFFFFF)), trunc},
      {"piecewise count beyond the file", file(1, Bytes().u8(8).u32(0x7FFFFFFF)), trunc},
      {"text length beyond the file", file(1, Bytes().u8(1).u32(0xFFFFFFF0).raw("1")), trunc},
      {"node count beyond the file", file(0xFFFFFFFFFFFFFFFF, Bytes().symbol("x")), trunc},
      {"node count just beyond the records", file(2, Bytes().symbol("x")), trunc},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.bytes), c.want) << c.what;

  // Floats whose precision asks for far more memory than the file holds.
  Bytes huge;
  // Each zero asks for almost 2^32 bits, or 512 MiB, so the 64 records of 10 bytes would need
  // about 32 GiB. The precisions differ so that no record repeats an earlier one, which would give
  // a different error.
  for (std::uint32_t i = 0; i < 64; ++i) huge.u8(3).u32(0xFFFFFFFF - i).text("0");
  EXPECT_EQ(load_error(file(64, huge)), PoolFileError::invalid_numeric("float: 0"));
  // A few high-precision zeros (as a user may make them) still load.
  Bytes fine;
  // At 2^24 bits each value takes about 2 MiB, 8 MiB for the four. The limit must therefore leave
  // room for a precision far larger than its text.
  for (std::uint32_t i = 0; i < 4; ++i) fine.u8(3).u32((1u << 24) - i).text(i % 2 ? "-0" : "0");
  EXPECT_TRUE(load_bytes(file(4, fine)).ok());
}

// Found by the fuzzer: a short float text at a high precision
// (MPFR's reader used to take scratch memory twice the precision's).
TEST(PoolFile, HighPrecisionFloatWithAShortText) {
  const std::uint32_t prec = (1u << 26) + 53;
  Bytes b = Bytes::header(5, 1);
  b.u8(3).u32(prec).text("1.8000000000000");
  auto r = load_bytes(b.b);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const BigFloat& f = std::get<node::Float>(r.value()->get(0)).value;
  // The precision comes from the record and not from the length of the text: 14 digits still give
  // a float of 2^26 + 53 bits.
  EXPECT_EQ(f.prec(), prec);
  EXPECT_EQ(f.to_f64(), 1.5);
}

TEST(PoolFile, EveryPrefixOfAFileIsTruncated) {
  ExprPool pool;
  fill_every_kind(pool);
  TempDir dir;
  ASSERT_TRUE(pool.checkpoint(dir.file("p")).ok());
  std::string bytes = read_all(dir.file("p"));
  // The loop stops before the full size, as only the whole file loads. A cut exactly between two
  // records is still found, because the header promises more records than remain.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto r = load_bytes(bytes.substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    PoolFileError::Kind k = r.error().kind;
    // A 4-byte prefix is the complete magic, so shorter prefixes and every
    // longer one are all truncations.
    EXPECT_EQ(k, PoolFileError::Kind::Truncated) << n << ": " << r.error().display();
  }
  // The same through the file reader.
  write_all(dir.file("cut"), bytes.substr(0, bytes.size() - 3));
  auto r = ExprPool::load_from(dir.file("cut"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), PoolFileError::truncated());
}

// --- saving ----------------------------------------------------------------------------

TEST(PoolFile, TemporaryPaths) {
  struct Case {
    const char* path;
    const char* tmp;
  };
  // The temporary lies in the target's own directory. A trailing slash is dropped before .tmp is
  // added. Where the path has no usable last name, as with "", "/" or a path that ends in "..",
  // the name pool.tmp is used below it: "dir/.." gives "dir/../pool.tmp".
  const Case cases[] = {
      {"a.pool", "a.pool.tmp"},
      {"dir/a.pool", "dir/a.pool.tmp"},
      {"/abs/dir/a", "/abs/dir/a.tmp"},
      {"dir/a/", "dir/a.tmp"},
      {"", "pool.tmp"},
      {"/", "/pool.tmp"},
      {"..", "../pool.tmp"},
      {"dir/..", "dir/../pool.tmp"},
      {"dir/../", "dir/../pool.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(pool_temp_path(c.path), c.tmp) << c.path;
}

TEST(PoolFile, SavingReplacesTheTargetAndTruncatesAStaleTemporary) {
  TempDir dir;
  std::string path = dir.file("t.pool");
  write_all(path, "old contents");
  // An ordinary leftover file with a single name is taken over, so an interrupted save does not
  // block later ones. Links and a fifo at the same name are refused, as a later test shows.
  write_all(path + ".tmp", std::string(100000, 'z'));  // left by an interrupted save
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  ASSERT_TRUE(pool.checkpoint(path).ok());
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  auto r = ExprPool::load_from(path);
  ASSERT_TRUE(r.ok());
  expect_same_pool(pool, *r.value());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(PoolFile, SavingIntoAMissingDirectoryFailsWithIo) {
  TempDir dir;
  ExprPool pool;
  std::string path = dir.file("no/such/dir/p.pool");
  auto s = pool.checkpoint(path);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, PoolFileError::Kind::Io);
  EXPECT_EQ(s.error().os_errno, ENOENT);
  EXPECT_EQ(s.error().display(), "io error: No such file or directory");
  // Missing parent directories are not created, and nothing else is left behind either.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PoolFile, TargetsThatAreNotRegularFilesAreRefusedWithoutAStrayFile) {
  TempDir dir;
  std::string full = dir.file("full");
  fs::create_directory(full);
  write_all(full + "/inside", "x");
  std::string victim = dir.file("victim");
  write_all(victim, "precious");
  std::string link = dir.file("link");
  fs::create_symlink(victim, link);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_directory(dir.file("empty"));
  struct Case {
    std::string path;
    int os_errno;
  };
  // A directory is refused whether it is full or empty, and a trailing slash asks for a directory
  // even if nothing exists at that name. A symbolic link is refused itself and not followed, so
  // neither the link nor the file behind it changes.
  const Case cases[] = {
      {full, EISDIR},
      {dir.file("empty"), EISDIR},
      {dir.file("empty") + "/", EISDIR},
      {dir.file("new/"), EISDIR},
      {link, ELOOP},
      {dir.file("fifo"), EINVAL},
      {"", ENOENT},
  };
  ExprPool pool;
  pool.integer(5);
  for (const Case& c : cases) {
    auto s = pool.checkpoint(c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_EQ(s.error(), PoolFileError::io(c.os_errno)) << c.path << ": " << s.error().display();
  }
  EXPECT_EQ(read_all(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_empty(dir.file("empty")));
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  // For the empty path the temporary name is pool.tmp in the working directory, outside the
  // TempDir searched above, so it is checked on its own.
  EXPECT_FALSE(fs::exists("pool.tmp"));
}

// Something planted at the temporary name is never written through.
TEST(PoolFile, APlantedTemporaryIsRefusedAndNotWrittenThrough) {
  TempDir dir;
  std::string target = dir.file("t.pool");
  std::string victim = dir.file("victim");
  write_all(target, "old target");
  write_all(victim, "precious");
  ExprPool pool;
  pool.symbol("x", Domain::Real);

  fs::create_symlink(victim, target + ".tmp");  // a link to another file
  auto s = pool.checkpoint(target);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), PoolFileError::io(ELOOP));
  EXPECT_EQ(read_all(victim), "precious");
  EXPECT_EQ(read_all(target), "old target");
  fs::remove(target + ".tmp");

  // Opening this link for writing with O_CREAT would create the file it points to, so the test
  // checks that "absent" does not come into being.
  fs::create_symlink(dir.file("absent"), target + ".tmp");  // a dangling link
  s = pool.checkpoint(target);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(fs::exists(dir.file("absent")));
  fs::remove(target + ".tmp");

  // A hard link is a regular file and differs from a stale temporary only in its link count of 2.
  // Truncating it would empty the victim as well, since both names share one content.
  fs::create_hard_link(victim, target + ".tmp");  // a second name of another file
  s = pool.checkpoint(target);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), PoolFileError::io(EEXIST));
  EXPECT_EQ(read_all(victim), "precious");
  fs::remove(target + ".tmp");

  // Opening a fifo for writing normally waits until a reader opens it, and no reader ever comes
  // here.
  ASSERT_EQ(::mkfifo((target + ".tmp").c_str(), 0600), 0);  // must not block
  s = pool.checkpoint(target);
  ASSERT_FALSE(s.ok());
  fs::remove(target + ".tmp");

  // Once the name is free again the same pool saves normally, so the refusals above leave no
  // lasting state in the pool.
  ASSERT_TRUE(pool.checkpoint(target).ok());
  auto r = ExprPool::load_from(target);
  ASSERT_TRUE(r.ok());
  expect_same_pool(pool, *r.value());
}

// A save that fails while writing removes its temporary file and leaves
// the target as it was.
TEST(PoolFile, AFailedWriteLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  std::string target = dir.file("t.pool");
  write_all(target, "old target");
  ExprPool pool;
  // The names s0 to s1999 make a file of 22,910 bytes: the header, 7 fixed bytes per symbol and
  // the names. That is well above the 4096-byte limit set below, so the save fails partway.
  for (int i = 0; i < 2000; ++i) pool.symbol("s" + std::to_string(i), Domain::Real);
  // A file-size limit below the file's size makes a write fail with EFBIG.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  // Going over the file-size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, write returns EFBIG and the save can report it.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
  // limit, but could not restore a lowered hard limit.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the signal action hold for the whole process, so both are restored before the
  // result is checked. A failing ASSERT returns at once and would otherwise leave them in force
  // for later tests.
  auto s = pool.checkpoint(target);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), PoolFileError::io(EFBIG));
  EXPECT_EQ(read_all(target), "old target");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST(ConcurrencyPoolFile, SavesToOneTargetDoNotInterleave) {
  TempDir dir;
  std::string path = dir.file("shared.pool");
  // Each thread saves a pool of its own, and the threads share nothing but the target path and
  // with it the temporary name. Saves therefore have to keep each other from writing to the same
  // temporary.
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<ExprPool>> pools;
  for (int t = 0; t < kThreads; ++t) {
    pools.push_back(std::make_unique<ExprPool>());
    for (int i = 0; i < 3000; ++i)
      pools.back()->symbol("t" + std::to_string(t) + "_" + std::to_string(i), Domain::Real);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads already run; the rest
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 10; ++k) {
        if (!pools[t]->checkpoint(path).ok()) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  // All 40 saves must succeed. Running at the same time as another save is no reason for an error.
  EXPECT_EQ(failures.load(), 0);
  auto r = ExprPool::load_from(path);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_NE(r.value(), nullptr);
  // The file is exactly one of the saved pools.
  const auto& first = std::get<node::Symbol>(r.value()->get(0)).name;
  // The names start with the number of their pool: "t2_0" gives '2' - '0' = 2. One digit is enough
  // with four threads. Comparing with that whole pool would then show records mixed in from
  // another one.
  int owner = first[1] - '0';
  expect_same_pool(*pools[owner], *r.value());
}

TEST(ConcurrencyPoolFile, SavingWhileOtherThreadsInsert) {
  TempDir dir;
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      ExprId acc = x;
      // The offset of one million per thread keeps the writers' integers apart while i stays below
      // a million, so the threads keep adding new nodes and do not just find each other's. acc
      // grows into a chain in which each sum refers to an earlier node.
      for (int i = 0; !stop.load(); ++i) acc = pool.add({acc, pool.integer(t * 1000000 + i)});
    });
  }
  for (int k = 0; k < 5; ++k) {
    std::string path = dir.file("live" + std::to_string(k));
    ASSERT_TRUE(pool.checkpoint(path).ok());
    auto r = ExprPool::load_from(path);
    ASSERT_TRUE(r.ok()) << r.error().display();
    const ExprPool& loaded = *r.value();
    // The live pool has grown since the save, so the lengths are not compared. An id keeps its
    // node once it is given out, so each loaded record must equal the live node of the same id
    // even while the writers go on inserting.
    for (ExprId id = 0; id < loaded.len(); ++id) ASSERT_TRUE(node_eq(loaded.get(id), pool.get(id)));
  }
  // The writers run until this flag is set, so it must come before the joins, or they would wait
  // forever.
  stop.store(true);
  for (auto& th : writers) th.join();
}

}  // namespace
}  // namespace veltrane
