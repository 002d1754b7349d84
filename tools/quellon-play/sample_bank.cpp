/*
 * Runs the loader's bank search through FindSongBank with a callback that records each place tried
 * and tries to open it. For each place it keeps the full path, the path as shown, and whether it
 * lies beside the song. The search state travels in BankSearch, whose WindowsLoadFiles base is the
 * context the callback gets back. DescribeSearch turns the record into the warning for a bank
 * found nowhere.
 */
#include "sample_bank.h"

#include <windows.h>

#include "display_path.h"
#include "song/pdx_search.h"
#include "song/song_file.h"
#include "song/song_load.h"

namespace {

// The loader skips a place whose path would not fit its buffer.
constexpr size_t kLongestPlace = kPdxPathUnits - 1;

// Keeps everything up to and including the last slash or backslash, so "songs/a.mdx" gives
// "songs/"; a bare name gives empty text.
std::wstring FolderAsWritten(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The search's files and what it has seen: every place tried, as the loader
// tries them, with the folders both as the plug-in uses them and as shown.
struct BankSearch : WindowsLoadFiles {
  std::wstring songFolder, shownSongFolder;
  std::wstring pdxFolder, shownPdxFolder;
  SampleBank* bank = nullptr;
};

bool BankExists(void* context, const PdxCandidate& candidate, const char* name) {
  // The context is the WindowsLoadFiles base of the BankSearch that FindSampleBank passed, so a
  // static downcast recovers it.
  auto& search = static_cast<BankSearch&>(*static_cast<WindowsLoadFiles*>(context));
  SampleBank& bank = *search.bank;
  // 8-bit names are widened byte by byte, as the loader does.
  bank.name.clear();
  // Each byte becomes one wchar_t of the same value, with no code page conversion; the name is
  // rebuilt for each candidate.
  for (size_t i = 0; name[i] != '\0'; ++i) bank.name += static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
  const std::wstring extension =
      candidate.withExtension ? std::wstring(kPdxExtension, kPdxExtension + sizeof kPdxExtension - 1) : L"";
  const std::wstring& folder = candidate.besideSong ? search.songFolder : search.pdxFolder;
  const std::wstring place = folder + bank.name + extension;
  // A place too long for the loader is neither recorded nor opened, so it never appears in the
  // warning.
  if (place.size() > kLongestPlace) return false;
  bank.places.push_back(place);
  bank.shown.push_back((candidate.besideSong ? search.shownSongFolder : search.shownPdxFolder) + bank.name + extension);
  bank.besideSong.push_back(candidate.besideSong);
  // A recorded place that fails to open stays in the lists; returning false lets the search go on
  // to the next candidate.
  if (!OpenForReading(place.c_str())) return false;
  // The place just pushed is the last one, so its index is size - 1.
  bank.found = static_cast<int>(bank.places.size()) - 1;
  return true;
}

}  // namespace

SampleBank FindSampleBank(const std::wstring& songFullPath, const std::wstring& songAsWritten,
                          const std::wstring& pdxFolder) {
  SampleBank bank;
  BankSearch search;
  search.song = songFullPath.c_str();
  // The full path is split only at backslashes, while the path as written is also split at forward
  // slashes.
  const size_t slash = songFullPath.find_last_of(L'\\');
  search.songFolder = slash == std::wstring::npos ? std::wstring() : songFullPath.substr(0, slash + 1);
  search.shownSongFolder = DisplayPath(FolderAsWritten(songAsWritten));
  search.pdxFolder = pdxFolder;
  search.shownPdxFolder = DisplayPath(pdxFolder);
  search.bank = &bank;
  FindSongBank(WindowsLoadIo(search, BankExists));
  return bank;
}

std::wstring DescribeSearch(const SampleBank& bank) {
  std::wstring beside, configured;
  for (size_t i = 0; i < bank.shown.size(); ++i) {
    std::wstring& list = bank.besideSong[i] ? beside : configured;
    // Example: two places beside the song and one in PdxDirectory read "X and X.pdx beside the
    // song, Y in PdxDirectory".
    list += (list.empty() ? L"" : L" and ") + bank.shown[i];
  }
  std::wstring places;
  if (!beside.empty()) places += beside + L" beside the song";
  if (!configured.empty()) places += (places.empty() ? L"" : L", ") + configured + L" in PdxDirectory";
  return L"the song names the sample bank '" + bank.name + L"', found nowhere (looked for " + places +
         L"): it plays without samples";
}
