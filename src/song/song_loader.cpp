#include "song/song_loader.h"

#include <cstring>

#include "driver/driver_api.h"
#include "driver/driver_session.h"
#include "error_box.h"
#include "settings/settings.h"
#include "song/mdx_header.h"
#include "song/pdx_search.h"
#include "song/song_buffer.h"
#include "song/song_file.h"
#include "song/song_load.h"
#include "song/song_start.h"
#include "song/title_bytes.h"
#include "song/title_convert.h"

LoadedSong Song{};

namespace {

// Cuts `path` in place after its last backslash.
void StripFileName(wchar_t* path) {
  wchar_t* lastBackslash = wcsrchr(path, L'\\');
  if (lastBackslash != nullptr) lastBackslash[1] = L'\0';
}

// A load's files: the song, its folder, and the bank's place.
struct PluginLoadFiles : WindowsLoadFiles {
  wchar_t mdxDirectory[262] = {};
};

// The bank beside the song or in the PDX directory, as named or with ".pdx":
// true when that file opens. A place that does not fit the path buffer is
// skipped, never cut.
bool BankExists(void* context, const PdxCandidate& candidate, const char* name) {
  auto& files = static_cast<PluginLoadFiles&>(*static_cast<WindowsLoadFiles*>(context));
  const wchar_t* const directory = candidate.besideSong ? files.mdxDirectory : Settings.PdxDirectory;
  const size_t nameLength = strlen(name);
  const size_t length = wcslen(directory) + nameLength + (candidate.withExtension ? sizeof kPdxExtension - 1 : 0);
  if (length > kPdxPathUnits - 1) return false;
  // 8-bit names are widened byte by byte, whatever the code page.
  wchar_t widenedName[kLongestPdxName + 1];
  for (size_t i = 0; i <= nameLength; ++i) widenedName[i] = static_cast<unsigned char>(name[i]);
  wsprintfW(files.bank, L"%s%s%hs", directory, widenedName, candidate.withExtension ? kPdxExtension : "");
  return FileHandle(OpenForReading(files.bank)) != nullptr;
}

// The title bytes from buffer offset 8 up to their NUL, at most 255, cleaned and
// converted into Song.CurrentTitle.
void StoreTitle(const uint8_t* buffer) {
  char title[256] = {};
  CopyCleanTitle(buffer + kMdxDataOffset, title);
  ConvertTitle(title, Song.CurrentTitle, 256);
}

// ---- The steps of a load ------------------------------------------------------

// The absolute path and the song's folder. A path that does not fit is an error,
// named by the text the player gave (cut to fit the message).
ePlay_err ResolveSongPath(const wchar_t* path, wchar_t (&fullPath)[260], wchar_t (&mdxDirectory)[262]) {
  const DWORD fullLength = GetFullPathNameW(path, 260, fullPath, nullptr);
  if (fullLength == 0 || fullLength >= 260) {
    lstrcpynW(fullPath, path, 260);
    return ERR_READ_MDX;
  }
  lstrcpynW(mdxDirectory, fullPath, 262);
  StripFileName(mdxDirectory);
  return ERR_NONE;
}

// ---- The start of a song, through the loaded driver ----------------------------------

bool Start(void*, const SongStartSettings& start, uint32_t songBufferBytes, uint32_t bankBufferBytes) {
  return StartDriverSession(start.sampleRate, start.pcmBufMs, start.lateMs, songBufferBytes, bankBufferBytes,
                            start.romeo);
}
void TotalVolume(void*, int volume) { Driver.TotalVolume(volume); }
volatile unsigned char* Pcm8Flag(void*) { return Driver.GetWork(kWorkSelectPcm8Flag); }
// The length the playlist shows: Loop loops and the fade.
void Measure(void*, void* song, uint32_t songBytes, void* bank, uint32_t bankBytes) {
  Song.SongLengthMs = static_cast<int32_t>(Driver.MeasurePlayTime(song, songBytes, bank, bankBytes, Settings.Loop, 1));
}
void Play(void*, void* song, uint32_t songBytes, void* bank, uint32_t bankBytes) {
  Driver.Play(song, songBytes, bank, bankBytes);
}
void ChannelMask(void*, uint16_t mask) { ApplyChannelMask(mask); }

// Starts the driver with the settings of this moment and the song in it; the
// title is stored once it plays (a failed start leaves the last one).
ePlay_err StartSong(const SongLoad& load) {
  if (!DriverLoaded()) return ERR_DRIVER_INIT;
  static constexpr SongStartCalls kCalls{nullptr, Start, TotalVolume, Pcm8Flag, Measure, Play, ChannelMask};
  const SongStartSettings start{Settings.SampleRate,  Settings.PCMBuf, Settings.Late,       Settings.ROMEO,
                                Settings.TotalVolume, Settings.PCM8,   Settings.ChannelMask};
  const DriverBuffers buffers{load.mdx.data, load.mdx.size, load.mdxDataLength,
                              load.pdx.data, load.pdx.size, load.pdxDataLength};
  if (!StartSongInDriver(kCalls, start, buffers)) return ERR_DRIVER_INIT;
  StoreTitle(load.mdx.data);
  return ERR_NONE;
}

// Every step of a load, in order; the first failure ends it. The buffers and files
// are released on return. `fullPath` and `pdxPath` name the files for a message.
ePlay_err LoadSongSteps(const wchar_t* path, wchar_t (&fullPath)[260], wchar_t (&pdxPath)[kPdxPathUnits]) {
  PluginLoadFiles files;
  if (const ePlay_err error = ResolveSongPath(path, fullPath, files.mdxDirectory); error != ERR_NONE) return error;
  files.song = fullPath;
  const SongLoadIo io = WindowsLoadIo(files, BankExists);
  const SongLoad load = LoadSongBuffers(io);
  lstrcpynW(pdxPath, files.bank, kPdxPathUnits);
  if (load.error != ERR_NONE) return load.error;
  return StartSong(load);
}

}  // namespace

int LoadSong(HWND owner, const wchar_t* path) {
  wchar_t fullPath[260] = {};
  wchar_t pdxPath[kPdxPathUnits] = {};
  const ePlay_err error = LoadSongSteps(path, fullPath, pdxPath);
  if (error == ERR_NONE) return 0;
  // The one place where a failed load becomes its message: the shared text, its
  // %s the file's path (or the driver's name).
  wchar_t format[64] = {};
  const char* text = LoadErrorFormat(error);
  for (size_t i = 0; text[i] != '\0' && i + 1 < sizeof format / sizeof format[0]; ++i) format[i] = text[i];
  wchar_t driverName[sizeof kDriverFileName] = {};
  for (size_t i = 0; i < sizeof kDriverFileName; ++i) driverName[i] = kDriverFileName[i];
  const wchar_t* file = error == ERR_DRIVER_INIT ? driverName : LoadErrorIsAboutBank(error) ? pdxPath : fullPath;
  wchar_t message[1024];
  wsprintfW(message, format, file);
  if (Settings.IgnoreError == 0) ShowErrorBox(owner, message);
  return -1;
}
