#include "sample_bank.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "display_path.h"
#include "song/mdx_header.h"
#include "song/pdx_search.h"
#include "song/song_buffer.h"
#include "song/song_file.h"

namespace {

// The loader skips a place whose path would not fit its buffer.
constexpr size_t kLongestPlace = kPdxPathUnits - 1;

// The song's bytes as the loader holds them: an 8-byte header, the file, zero fill.
bool ReadSongBuffer(const std::wstring& path, std::vector<uint8_t>& buffer, size_t& dataLength) {
  FileHandle file = OpenForReading(path.c_str());
  LARGE_INTEGER size{};
  // The loader refuses larger songs; no bank name is read from one.
  if (!file || !GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) > kLargestFile) return false;
  dataLength = static_cast<size_t>(size.QuadPart);
  buffer.assign(kMdxDataOffset + dataLength + kMdxMinimumFill, 0);
  DWORD read = 0;
  if (!ReadFile(file.get(), buffer.data() + kMdxDataOffset, static_cast<DWORD>(dataLength), &read, nullptr)) {
    return false;
  }
  dataLength = read;
  return true;
}

std::wstring FolderAsWritten(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

SampleBank FindSampleBank(const std::wstring& songFullPath, const std::wstring& songAsWritten,
                          const std::wstring& pdxFolder) {
  SampleBank bank;
  std::vector<uint8_t> buffer;
  size_t dataLength = 0;
  if (!ReadSongBuffer(songFullPath, buffer, dataLength)) return bank;
  const MdxHeaderScan scan = ScanMdxHeader(buffer.data(), dataLength);
  if (!scan.ok) return bank;
  // 8-bit names are widened byte by byte, as the loader does.
  const uint8_t* name = buffer.data() + scan.pdxNameOffset;
  for (size_t i = 0; i < PdxNameLength(name); ++i) bank.name += static_cast<wchar_t>(name[i]);
  if (bank.name.empty()) return bank;

  const size_t slash = songFullPath.find_last_of(L'\\');
  const std::wstring songFolder = slash == std::wstring::npos ? std::wstring() : songFullPath.substr(0, slash + 1);
  const std::wstring shownSongFolder = DisplayPath(FolderAsWritten(songAsWritten));
  struct Folder {
    std::wstring full, shown;
    bool besideSong;
  };
  const Folder besideSong{songFolder, shownSongFolder, true};
  const Folder configured{pdxFolder, DisplayPath(pdxFolder), false};
  for (const PdxCandidate& candidate : kPdxCandidates) {
    const Folder& folder = candidate.besideSong ? besideSong : configured;
    const std::wstring extension =
        candidate.withExtension ? std::wstring(kPdxExtension, kPdxExtension + sizeof kPdxExtension - 1) : L"";
    const std::wstring place = folder.full + bank.name + extension;
    if (place.size() > kLongestPlace) continue;
    bank.places.push_back(place);
    bank.shown.push_back(folder.shown + bank.name + extension);
    bank.besideSong.push_back(folder.besideSong);
    if (bank.found < 0 && OpenForReading(place.c_str())) bank.found = static_cast<int>(bank.places.size()) - 1;
  }
  return bank;
}

std::wstring DescribeSearch(const SampleBank& bank) {
  std::wstring beside, configured;
  for (size_t i = 0; i < bank.shown.size(); ++i) {
    std::wstring& list = bank.besideSong[i] ? beside : configured;
    list += (list.empty() ? L"" : L" and ") + bank.shown[i];
  }
  std::wstring places;
  if (!beside.empty()) places += beside + L" beside the song";
  if (!configured.empty()) places += (places.empty() ? L"" : L", ") + configured + L" in PdxDirectory";
  return L"the song names the sample bank '" + bank.name + L"', found nowhere (looked for " + places +
         L"): it plays without samples";
}
