// The pool file's number texts, predicate codes and temporary path. The
// saver is in pool_file_save.cpp, the loader in pool_file_load.cpp, the error
// table in pool_file_error.cpp.

#include "kernel/pool_file.hpp"

#include <mpfr.h>

#include <array>
#include <limits>

#include "base/panic.hpp"

namespace veltrane {

// --- predicate codes ------------------------------------------------------------------

namespace {

// File code -> in-memory kind, and the inverse.
constexpr std::array<PredicateKind, 11> kFileToKind = {
    PredicateKind::Eq,  PredicateKind::Ne,   PredicateKind::Lt,    PredicateKind::Le,
    PredicateKind::Gt,  PredicateKind::Ge,   PredicateKind::And,   PredicateKind::Or,
    PredicateKind::Not, PredicateKind::True, PredicateKind::False,
};
constexpr std::array<std::uint8_t, 11> kKindToFile = {2, 3, 4, 5, 0, 1, 6, 7, 8, 9, 10};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_dec_digit(char c) { return c >= '0' && c <= '9'; }

// The writer's notation for a finite non-zero float: an optional "-", hex
// digits with at most one point between digits, and an optional "@" with a
// decimal exponent (an optional "-" and at most 18 digits).
bool is_pool_float_notation(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t start = i;
  while (i < s.size() && is_hex_digit(s[i])) ++i;
  if (i == start) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t frac = i;
    while (i < s.size() && is_hex_digit(s[i])) ++i;
    if (i == frac) return false;
  }
  if (i < s.size() && s[i] == '@') {
    ++i;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t exp = i;
    while (i < s.size() && is_dec_digit(s[i])) ++i;
    if (i == exp || i - exp > 18) return false;
  }
  return i == s.size();
}

}  // namespace

std::uint8_t predicate_kind_to_file_code(PredicateKind k) {
  auto i = static_cast<std::size_t>(k);
  if (i >= kKindToFile.size()) panic("predicate_kind_to_file_code: unknown predicate kind");
  return kKindToFile[i];
}

std::optional<PredicateKind> predicate_kind_from_file_code(std::uint8_t code) {
  if (code >= kFileToKind.size()) return std::nullopt;
  return kFileToKind[code];
}

// --- number texts ---------------------------------------------------------------------

std::string pool_float_text(const BigFloat& f) {
  mpfr_srcptr v = f.inner();
  if (mpfr_nan_p(v)) return mpfr_signbit(v) ? "-@NaN@" : "@NaN@";
  if (mpfr_inf_p(v)) return mpfr_signbit(v) ? "-@inf@" : "@inf@";
  if (mpfr_zero_p(v)) return mpfr_signbit(v) ? "-0" : "0";

  // With n = 0 MPFR picks the digit count that reads back exactly at the
  // same precision; in base 16 the digits are the exact value.
  mpfr_exp_t e = 0;
  char* raw = mpfr_get_str(nullptr, &e, 16, 0, v, MPFR_RNDN);
  if (raw == nullptr) panic("pool_float_text: mpfr_get_str failed");
  std::string s(raw);
  mpfr_free_str(raw);

  std::string out;
  if (s[0] == '-') {
    out += '-';
    s.erase(0, 1);
  }
  const auto d = static_cast<mpfr_exp_t>(s.size());
  if (e >= 1 && e <= d) {
    out.append(s, 0, static_cast<std::size_t>(e));
    if (e < d) {
      out += '.';
      out.append(s, static_cast<std::size_t>(e), std::string::npos);
    }
  } else {
    out += s[0];
    if (d > 1) {
      out += '.';
      out.append(s, 1, std::string::npos);
    }
    out += '@';
    out += std::to_string(static_cast<long long>(e) - 1);
  }
  return out;
}

std::optional<BigFloat> parse_pool_float_text(std::string_view text, std::uint32_t prec) {
  if (prec < MPFR_PREC_MIN || static_cast<std::uint64_t>(prec) > static_cast<std::uint64_t>(MPFR_PREC_MAX)) {
    return std::nullopt;
  }
  BigFloat f(prec);
  mpfr_ptr v = f.inner_mut();
  if (text == "0" || text == "-0") {
    mpfr_set_zero(v, text[0] == '-' ? -1 : 1);
    return f;
  }
  if (text == "@NaN@" || text == "-@NaN@") {
    mpfr_set_nan(v);
    f.normalize_nan();
    return f;
  }
  if (text == "@inf@" || text == "-@inf@") {
    mpfr_set_inf(v, text[0] == '-' ? -1 : 1);
    return f;
  }
  if (!is_pool_float_notation(text)) return std::nullopt;

  // The hex digits are exact in binary, so the text is read exactly at four
  // bits per digit (scratch memory in proportion to the text, not to the
  // precision) and then rounded once to `prec` bits. Both steps run under
  // clean flags, so that an exponent outside MPFR's range (an overflow or
  // underflow) is seen; the caller's flags are restored afterwards.
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '@') break;
    if (is_hex_digit(c)) ++digits;
  }
  const auto exact_prec = static_cast<mpfr_prec_t>(4 * digits);
  if (exact_prec > MPFR_PREC_MAX) return std::nullopt;
  mpfr_t exact;
  mpfr_init2(exact, exact_prec < MPFR_PREC_MIN ? MPFR_PREC_MIN : exact_prec);
  std::string z(text);
  mpfr_flags_t saved = mpfr_flags_save();
  mpfr_flags_clear(MPFR_FLAGS_ALL);
  char* end = nullptr;
  mpfr_strtofr(exact, z.c_str(), &end, 16, MPFR_RNDN);
  const bool parsed = end == z.c_str() + z.size() && mpfr_regular_p(exact);
  if (parsed) mpfr_set(v, exact, MPFR_RNDN);
  const bool out_of_range = mpfr_overflow_p() != 0 || mpfr_underflow_p() != 0;
  mpfr_flags_restore(saved, MPFR_FLAGS_ALL);
  mpfr_clear(exact);
  if (!parsed || out_of_range || !mpfr_regular_p(v)) return std::nullopt;
  return f;
}

std::optional<BigInt> parse_pool_decimal(std::string_view text) {
  std::size_t i = 0;
  if (!text.empty() && text[0] == '-') i = 1;
  std::string_view digits = text.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_dec_digit(c)) return std::nullopt;
  }
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  if (i == 1 && digits == "0") return std::nullopt;  // zero is written "0"
  BigInt n;
  if (mpz_set_str(n.get_mpz_t(), std::string(text).c_str(), 10) != 0) return std::nullopt;
  return n;
}

// --- temporary path ---------------------------------------------------------------------

std::string pool_temp_path(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  std::string_view trimmed(path.data(), end);
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    if (path.empty()) return "pool.tmp";
    return path + (path.back() == '/' ? "" : "/") + "pool.tmp";
  }
  std::string dir = slash == std::string_view::npos ? std::string() : std::string(trimmed.substr(0, slash + 1));
  return dir + std::string(name) + ".tmp";
}

}  // namespace veltrane
