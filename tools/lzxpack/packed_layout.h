// Where a file's LZX block goes, so that the plug-in reads the packed file as it
// read the plain one: an MDX song keeps its title and PDX name plain (the loader
// scans them before it unpacks anything) and has only its data part packed; a
// PDX bank, or any other file, is packed whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PackedLayout {
  kSong,   // title and PDX name plain, the data part one LZX block
  kWhole,  // the whole file one LZX block
};

enum class PackStatus {
  kOk,
  kEmpty,          // nothing to pack: an empty size field would read as plain data
  kNotMdx,         // the song's title line and PDX name do not scan as the plug-in scans them
  kNoSongData,     // the song ends with its PDX name
  kAlreadyPacked,  // packing: there is an LZX block where the layout puts one
  kNotPacked,      // unpacking: there is none
  kDamaged,        // unpacking: the block does not decode
  kTooLarge,       // over the 32-bit size field of a block
  kPackerFault,    // packing: the block did not unpack to the input
};

// One line for the user.
const char* PackStatusText(PackStatus status);

struct PackResult {
  PackStatus status = PackStatus::kOk;
  std::vector<uint8_t> bytes;                  // the new file
  PackedLayout layout = PackedLayout::kWhole;  // the layout used
};

// Packs `file` in the given layout; the packed block is unpacked again and
// compared before it is returned.
PackResult PackFile(PackedLayout layout, const std::vector<uint8_t>& file);

// Undoes PackFile. A song without a packed data part that is one LZX block as a
// whole is unpacked whole, so that songs packed whole can be repaired.
PackResult UnpackFile(PackedLayout layout, const std::vector<uint8_t>& file);
