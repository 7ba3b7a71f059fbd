#pragma once
// Reading FLINT's text buffers (internal to the bridge).

namespace veltrane::flint_text {

// RFC 3629 well-formedness, enough to refuse a damaged buffer.
inline bool valid_utf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    unsigned n;
    if (*p < 0x80)
      n = 0;
    else if ((*p & 0xE0) == 0xC0 && *p >= 0xC2)
      n = 1;
    else if ((*p & 0xF0) == 0xE0)
      n = 2;
    else if ((*p & 0xF8) == 0xF0 && *p <= 0xF4)
      n = 3;
    else
      return false;
    ++p;
    for (unsigned i = 0; i < n; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

}  // namespace veltrane::flint_text
