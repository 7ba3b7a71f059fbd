// FLINT integers to and from BigInt, through decimal text.
#include <flint/flint.h>

#include <string>

#include "base/panic.hpp"
#include "flint/flint.hpp"
#include "flint/flint_text.hpp"

namespace veltrane {

void fmpz_to_string(const fmpz* x, std::string& sink) {
  char* text = fmpz_get_str(nullptr, 10, x);
  if (text == nullptr) {
    sink += "<err>";
    return;
  }
  if (flint_text::valid_utf8(text))
    sink += text;
  else
    sink += "<utf8-err>";
  flint_free(text);
}

BigInt fmpz_to_integer(const fmpz* x) {
  std::string text;
  fmpz_to_string(x, text);
  BigInt out;
  if (out.set_str(text, 10) != 0) panic("fmpz_to_integer: FLINT produced an unreadable integer text");
  return out;
}

Fmpz integer_to_fmpz(const BigInt& n) {
  const std::string text = n.get_str(10);
  Fmpz out;
  if (fmpz_set_str(out.get(), text.c_str(), 10) != 0) panic("integer_to_fmpz: FLINT refused an integer text");
  return out;
}

}  // namespace veltrane
