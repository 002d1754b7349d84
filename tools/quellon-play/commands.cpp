#include "commands.h"

#include <windows.h>

#include <cstdio>

#include "console_text.h"
#include "null_output.h"
#include "player_session.h"
#include "progress.h"
#include "wav_output.h"
#include "waveout_output.h"

namespace {

// The player's title buffer.
constexpr int kTitleUnits = 2048;

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full, length) : path;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens a session and makes sure the driver came with it; reports failures.
bool OpenWithDriver(const CommandLine& line, Out_Module* output, PlayerSession& session) {
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), output, line.dspTest, session, error)) {
    PrintError(error);
    return false;
  }
  if (!SessionHasDriver()) {
    PrintError(L"mxdrv.dll could not be loaded: put it beside quellon-play.exe or beside " + session.pluginPath);
    CloseSession(session);
    return false;
  }
  return true;
}

// The plug-in's own message (a box) says why; the line on stderr says that it did.
std::wstring RejectedSong(const std::wstring& file) {
  return L"cannot play '" + file + L"': the plug-in could not load it (its message box says why unless " +
         L"IgnoreError=1 in quellon.ini)";
}

// The title the playlist shows for a file.
std::wstring PlaylistTitle(In_Module* module, const std::wstring& fullPath) {
  wchar_t title[kTitleUnits] = {};
  int length = 0;
  module->GetFileInfo(fullPath.c_str(), title, &length);
  return title;
}

std::wstring WithoutControls(std::wstring text) {
  for (wchar_t& c : text) {
    if (c < 0x20) c = L' ';
  }
  return text;
}

std::wstring JsonString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20) {
          wchar_t escaped[8];
          std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + L"\"";
}

}  // namespace

int RunPlay(const CommandLine& line) {
  const std::wstring& file = line.files[0];
  const std::wstring song = FullPath(file);
  if (!IsFile(song)) {
    PrintError(L"cannot open '" + file + L"': no such file");
    return kExitFailed;
  }
  const bool live = line.outputPath.empty();
  if (!live && CompareStringOrdinal(FullPath(line.outputPath).c_str(), -1, song.c_str(), -1, TRUE) == CSTR_EQUAL) {
    PrintError(L"the output file '" + line.outputPath + L"' is the song itself");
    return kExitUsage;
  }
  std::wstring error;
  Out_Module* output = nullptr;
  if (live) {
    if (!ProbeSoundDevice(error)) {
      PrintError(L"cannot play live: no usable sound device (" + error + L"); write a file with -o OUT.wav");
      return kExitFailed;
    }
    output = LiveOutputModule();
  } else {
    if (!CreateWavOutput(FullPath(line.outputPath), line.maxMs, line.startMs > 0, error)) {
      PrintError(L"cannot write '" + line.outputPath + L"': " + error);
      return kExitFailed;
    }
    output = WavOutputModule();
  }

  PlayerSession session;
  if (!OpenWithDriver(line, output, session)) {
    if (!live) DiscardWavOutput();
    return kExitFailed;
  }
  In_Module* module = session.module;
  const std::wstring title = PlaylistTitle(module, song);
  if (module->Play(song.c_str()) != 0) {
    module->Stop();
    const std::wstring deviceError = live ? LiveOutputOpenError() : L"";
    CloseSession(session);
    if (!live) DiscardWavOutput();
    PrintError(deviceError.empty() ? RejectedSong(file) : L"cannot open the sound device: " + deviceError);
    return kExitFailed;
  }
  if (line.startMs > 0) module->SetOutputTime(line.startMs);
  if (!line.quiet) {
    PrintErr(L"Playing \"" + title + L"\" (" + FormatPlaylistLength(module->GetLength()) + L")" +
             (live ? L" live: space pause, left/right seek, q stop\n" : L" to " + line.outputPath + L"\n"));
  }

  ProgressBar progress = StartProgress(!line.quiet);
  PlaybackWatch watch;
  watch.outputStop = live ? nullptr : WavStopEvent();
  watch.keys = live;
  watch.limitMs = live ? line.maxMs : -1;  // the WAV output cuts at the exact frame itself
  watch.startMs = line.startMs;
  watch.progress = &progress;
  const PlaybackEnd end = RunPlayback(session, watch);
  const int positionMs = module->GetOutputTime();
  module->Stop();
  EndProgress(progress);
  CloseSession(session);

  const std::wstring stopped = end == PlaybackEnd::kInterrupted ? L", interrupted"
                               : end == PlaybackEnd::kUserStopped ? L", stopped"
                               : end == PlaybackEnd::kSongEnded   ? L""
                                                                  : L", at the time limit";
  if (live) {
    if (!line.quiet) PrintErr(L"Played to " + FormatPrecise(positionMs) + stopped + L"\n");
    return end == PlaybackEnd::kInterrupted ? kExitInterrupted : kExitOk;
  }
  const WavOutcome wav = FinishWavOutput();
  if (wav.failed) {
    PrintError(L"writing '" + line.outputPath + L"' failed: " + wav.error);
    return kExitFailed;
  }
  if (!line.quiet) {
    const int64_t ms = wav.sampleRate > 0 ? static_cast<int64_t>(wav.frames * 1000 / wav.sampleRate) : 0;
    PrintErr(L"Wrote " + line.outputPath + L": " + FormatPrecise(ms) + L" (" + std::to_wstring(wav.frames) +
             L" frames at " + std::to_wstring(wav.sampleRate) + L" Hz" + (wav.rf64 ? L", RF64" : L"") + stopped +
             L")\n");
  }
  return end == PlaybackEnd::kInterrupted ? kExitInterrupted : kExitOk;
}

int RunInfo(const CommandLine& line) {
  PlayerSession session;
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), false, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  In_Module* module = session.module;
  const bool driver = SessionHasDriver();
  if (!driver) {
    PrintError(L"mxdrv.dll could not be loaded, so no length is known: put it beside quellon-play.exe or beside " +
               session.pluginPath);
  }
  int status = driver ? kExitOk : kExitFailed;
  if (line.json) PrintOut(L"[\n");
  bool first = true;
  for (const std::wstring& file : line.files) {
    const std::wstring song = FullPath(file);
    if (!IsFile(song)) {
      PrintError(L"cannot open '" + file + L"': no such file");
      status = kExitFailed;
      continue;
    }
    const std::wstring title = PlaylistTitle(module, song);
    // The plug-in knows a length only once the song is loaded: load it into the
    // output that takes nothing, read the length, stop.
    int lengthMs = -1;
    if (driver) {
      if (module->Play(song.c_str()) == 0) {
        lengthMs = module->GetLength();
      } else {
        PrintError(RejectedSong(file));
        status = kExitFailed;
      }
      module->Stop();
    }
    if (line.json) {
      PrintOut(std::wstring(first ? L"" : L",\n") + L"{\"file\": " + JsonString(file) + L", \"title\": " +
               JsonString(title) + L", \"length_ms\": " + (lengthMs >= 0 ? std::to_wstring(lengthMs) : L"null") +
               L", \"length\": " + (lengthMs >= 0 ? JsonString(FormatPlaylistLength(lengthMs)) : L"null") + L"}");
    } else {
      PrintOut(WithoutControls(file) + L"\t" + WithoutControls(title) + L"\t" + FormatPlaylistLength(lengthMs) +
               L"\t" + std::to_wstring(lengthMs) + L"\n");
    }
    first = false;
  }
  if (line.json) PrintOut(first ? L"]\n" : L"\n]\n");
  CloseSession(session);
  return status;
}

int RunAbout(const CommandLine& line) {
  PlayerSession session;
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), false, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  session.module->About(session.plugin.mainWindow);
  CloseSession(session);
  return kExitOk;
}

int RunConfig(const CommandLine& line) {
  PlayerSession session;
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), false, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  session.module->Config(session.plugin.mainWindow);
  CloseSession(session);  // Quit writes the settings the sheet confirmed
  return kExitOk;
}

int RunInfoBox(const CommandLine& line) {
  const std::wstring& file = line.files[0];
  PlayerSession session;
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), false, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  const int shown = session.module->InfoBox(FullPath(file).c_str(), session.plugin.mainWindow);
  CloseSession(session);
  if (shown != 0) {
    PrintError(L"cannot read '" + file + L"'");
    return kExitFailed;
  }
  return kExitOk;
}
