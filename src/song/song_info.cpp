#include "song/song_info.h"

#include <algorithm>
#include <memory>
#include <string>

#include "song/song_file.h"
#include "song/song_head.h"
#include "song/song_loader.h"
#include "song/title_convert.h"
#include "song/title_sanitize.h"

namespace {

constexpr size_t kTitleUnits = 2048;
constexpr size_t kPdxNameUnits = 1024;
constexpr size_t kInfoTextUnits = 2048;
constexpr const wchar_t* kFileLabel = L"\n\nMDXfile ";
constexpr const wchar_t* kPdxLabel = L"\nPDXfile ";
constexpr const wchar_t* kNoPdx = L"<none>";
constexpr const wchar_t* kEllipsis = L"...";

// `text` cut to `room` units, keeping its end behind "...".
std::wstring KeepEnd(const std::wstring& text, size_t room) {
  if (text.size() <= room) return text;
  if (room <= 3) return std::wstring(kEllipsis, room);
  return kEllipsis + text.substr(text.size() - (room - 3));
}

}  // namespace

int ReadSongInfo(const wchar_t* path, wchar_t* title, wchar_t* pdxName) {
  GlobalBlock scratch = AllocateZeroed(kSongHeadBytes);
  if (!scratch) return -1;
  DWORD read = 0;
  {
    FileHandle file = OpenForReading(path);
    if (!file || !ReadFile(file.get(), scratch.get(), kSongHeadBytes, &read, nullptr)) return -1;
  }  // closed as soon as it has been read

  SongHead head = ParseSongHead(scratch.get(), read);
  if (head.titleLength == 0) {
    // No title: the path stands in, its first 256 units.
    lstrcpynW(title, path, 257);
  } else {
    SanitizeTitle(head.title);
    ConvertTitle(head.title, title, kTitleUnits);
  }
  // PDX names are 8-bit: each byte becomes the unit of the same value.
  for (size_t i = 0; i < head.pdxNameLength; ++i) pdxName[i] = scratch.get()[head.pdxNameOffset + i];
  pdxName[head.pdxNameLength] = L'\0';
  return 0;
}

bool BuildInfoText(const wchar_t* file, wchar_t* text, size_t capacity) {
  wchar_t title[kTitleUnits];
  wchar_t pdxName[kPdxNameUnits];
  if (ReadSongInfo(file, title, pdxName) == -1) return false;

  const std::wstring shownTitle = title;
  std::wstring shownFile = file;
  std::wstring shownPdx = pdxName[0] != L'\0' ? pdxName : kNoPdx;
  const size_t fixed = shownTitle.size() + wcslen(kFileLabel) + wcslen(kPdxLabel);
  const size_t room = capacity - 1 > fixed ? capacity - 1 - fixed : 0;
  if (shownFile.size() + shownPdx.size() > room) {
    // The file name gives way first, down to what is left beside the PDX name
    // (and never below a third of the room), then the PDX name.
    const size_t fileRoom = std::max(room > shownPdx.size() ? room - shownPdx.size() : 0, room / 3);
    shownFile = KeepEnd(shownFile, fileRoom);
    shownPdx = KeepEnd(shownPdx, room - shownFile.size());
  }
  const std::wstring info = shownTitle + kFileLabel + shownFile + kPdxLabel + shownPdx;
  lstrcpynW(text, info.c_str(), static_cast<int>(capacity));
  return true;
}

void ReportFileInfo(const wchar_t* file, wchar_t* title, int* lengthMs) {
  if (file == nullptr || file[0] == L'\0') {
    if (title != nullptr) lstrcpynW(title, Song.CurrentTitle, 256);
    if (lengthMs != nullptr) *lengthMs = Song.SongLengthMs;
    return;
  }
  if (title != nullptr) {
    wchar_t pdxName[kPdxNameUnits];
    ReadSongInfo(file, title, pdxName);
  }
  if (lengthMs != nullptr) *lengthMs = -1000;
}

int ShowInfoBox(const wchar_t* file, HWND parent) {
  const wchar_t* lastBackslash = wcsrchr(file, L'\\');
  const wchar_t* caption = lastBackslash != nullptr ? lastBackslash + 1 : file;
  wchar_t info[kInfoTextUnits];
  if (!BuildInfoText(file, info, kInfoTextUnits)) return 1;
  MessageBoxW(parent, info, caption, MB_OK);
  return 0;
}
