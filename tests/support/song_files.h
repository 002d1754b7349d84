// Small builders for MDX and PDX files, made from bytes by the tests themselves.
#pragma once

#include <cstdint>
#include <string>

#include "lzx_pack.h"

// An MDX file as the loader reads it: title, CR LF 0x1A, PDX name, NUL, body.
inline std::string MdxFile(const std::string& title, const std::string& pdxName, const std::string& body) {
  return title + "\r\n\x1A" + pdxName + std::string(1, '\0') + body;
}

// `data` packed into one LZX block with our packer.
inline std::string Lzx(const std::string& data) {
  const auto packed = LzxPack(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(packed.begin(), packed.end());
}

// `count` bytes of a pattern that changes with the position, so copies show.
inline std::string PatternBytes(size_t count, uint32_t seed = 1) {
  std::string bytes(count, '\0');
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>((state >> 16) & 0x7F);
  }
  return bytes;
}

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
