// Whole-file reads and writes for the bank builder.
#pragma once

#include <cstdint>
#include <vector>

// Reads the file at `path` into `out`; false when it cannot be opened or read.
bool ReadFileBytes(const char* path, std::vector<uint8_t>& out);

// Writes `bytes` as the whole file at `path`; false when it cannot be written.
bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes);
