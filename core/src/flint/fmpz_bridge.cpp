// FLINT integers to and from BigInt, copied limb by limb through GMP.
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
  BigInt out;
  fmpz_get_mpz(out.get_mpz_t(), x);
  return out;
}

Fmpz integer_to_fmpz(const BigInt& n) {
  Fmpz out;
  fmpz_set_mpz(out.get(), n.get_mpz_t());
  return out;
}

}  // namespace veltrane
