// LZX packer: turns any bytes into one LZX block that LzxDecode reads back
// byte for byte. Used by the lzxpack tool and by tests that need packed MDX and
// PDX files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The packed block: a 42-byte header (zeros, "LZX " at offset 4, `size` as
// big-endian at offset 18, the stream marker at offset 38), then literals, short
// and long matches found by a hash-chain search over the last 8192 bytes, and
// the end token. Returns an empty vector when `size` does not fit the 32-bit
// size field. Note that an empty input yields a size field of 0, which readers
// take for plain data.
std::vector<uint8_t> LzxPack(const uint8_t* data, size_t size);
