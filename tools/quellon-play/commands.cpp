/*
 * Runs the play, info, about, config and infobox sub-commands against the input plug-in. Each one
 * opens a PlayerSession with an output module (the live device, a WAV file or the null output),
 * calls the plug-in through its In_Module entry points, closes the session and returns an exit
 * status. play and info first check the song file and look for its sample bank beside the song or
 * in the folder that the settings file names. They then load the song while capturing the
 * plug-in's message and rewrite the paths in that message to the form the user typed. For play,
 * the WAV output is opened before the session, discarded on each failure after that, and finished
 * only in ReportPlayEnd.
 */
#include "commands.h"

#include <windows.h>

#include "console_text.h"
#include "display_path.h"
#include "info_text.h"
#include "output_module.h"
#include "play_length.h"
#include "play_session.h"
#include "plugin_messages.h"
#include "progress.h"
#include "sample_bank.h"
#include "settings_file.h"
#include "wav_output.h"
#include "waveout_output.h"

namespace {

// The player's title buffer.
constexpr int kTitleUnits = 2048;

// Falls back to the path as given when GetFullPathNameW fails (returns 0) or when the full path
// would not fit in MAX_PATH units; in that case the return value is the size needed, which is
// never below MAX_PATH.
std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full, length) : path;
}

// Why `path` is no song file to load, or empty when it is a file.
std::wstring NotAFile(const std::wstring& path) {
  // INVALID_FILE_ATTRIBUTES stands for any failure to read the attributes, not only a missing
  // file, but every such failure is reported as "no such file".
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return L"no such file";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return L"is a directory";
  return L"";
}

// Opens a session and makes sure the driver came with it; reports failures.
bool OpenWithDriver(const CommandLine& line, Out_Module* output, PlayerSession& session) {
  std::wstring error;
  SessionOptions options;
  options.dspTest = line.dspTest;
  options.captureMessages = true;
  // captureMessages is set so that LoadIntoPlugin's StartCapturingMessages/TakeCapturedMessage
  // pair can collect what the plug-in reports.
  if (!OpenSession(ResolvePluginPath(line.pluginPath), output, options, session, error)) {
    PrintError(error);
    return false;
  }
  // The session can open without the driver. play treats that as fatal, whereas info only loses
  // the lengths. The session is closed here because OpenSession has already succeeded.
  if (!SessionHasDriver()) {
    PrintError(L"mxdrv.dll could not be loaded: put it beside quellon-play.exe or beside " +
               DisplayPath(session.pluginPath));
    CloseSession(session);
    return false;
  }
  return true;
}

// A song as quellon-play looks at it besides the plug-in: the path as given, the
// full path the plug-in gets, the bank it names.
struct SongFile {
  std::wstring asWritten;
  std::wstring fullPath;
  SampleBank bank;
};

// FindSampleBank gets both forms of the song's path, plus the pdx folder read from the settings
// file beside the plug-in.
SongFile LookAtSong(const std::wstring& file, const std::wstring& settingsPath) {
  SongFile song;
  song.asWritten = file;
  song.fullPath = FullPath(file);
  song.bank = FindSampleBank(song.fullPath, file, ReadPdxFolder(settingsPath));
  return song;
}

// Loads the song into the plug-in as the player does; on failure `message` holds
// the plug-in's own message (empty if it showed none).
bool LoadIntoPlugin(In_Module* module, const SongFile& song, std::wstring& message) {
  // Capturing starts just before Play and is taken right after it, so `message` holds only what
  // this load produced. Play returns 0 on success.
  StartCapturingMessages();
  const bool loaded = module->Play(song.fullPath.c_str()) == 0;
  message = TakeCapturedMessage();
  return loaded;
}

// The line for a song the plug-in could not load: its own message with the paths
// as the user writes them. A message that names no file while SampleRate is none
// the plug-in offers is the setting's fault, not the song's.
std::wstring LoadFailure(const std::wstring& verb, const SongFile& song, const std::wstring& message,
                         const std::wstring& settingsPath) {
  // namesFile becomes true when the message mentions the song or any place the bank was searched;
  // in that case the failure is blamed on that file, not on the settings.
  bool namesFile = ContainsPath(message, song.fullPath);
  std::wstring shown = ReplacePath(message, song.fullPath, DisplayPath(song.asWritten));
  // places and shown are parallel arrays: each searched bank place is swapped for its display form
  // at the same index.
  for (size_t i = 0; i < song.bank.places.size(); ++i) {
    namesFile |= ContainsPath(message, song.bank.places[i]);
    shown = ReplacePath(shown, song.bank.places[i], song.bank.shown[i]);
  }
  const SettingKeyInfo& rateKey = SettingKey(SettingId::kSampleRate);
  const EffectiveSetting rate = ReadEffectiveSetting(settingsPath, rateKey);
  // SampleRate is blamed only when no file is named and the effective rate is not one the settings
  // sheet keeps. The text shown is the file's own text when the key is in the file, otherwise the
  // number in effect.
  if (!namesFile && !SheetKeeps(rateKey, rate.number)) {
    const std::wstring text = rate.inFile ? rate.fileText : std::to_wstring(rate.number);
    return L"SampleRate=" + text + L" in " + DisplayPath(settingsPath) + L" is unusable (the plug-in offers " +
           ChoiceLabels(rateKey.choices) + L" Hz; set one with 'quellon-play settings SampleRate=44100'): " +
           (shown.empty() ? L"the plug-in could not load any song" : L"the plug-in says \"" + shown + L"\"");
  }
  // For example, the verb "cannot play" and the song a.mdx give "cannot play 'a.mdx': " followed
  // by the rewritten plug-in message.
  return verb + L" '" + DisplayPath(song.asWritten) + L"': " +
         (shown.empty() ? L"the plug-in could not load it" : shown);
}

void WarnIfBankMissing(const SongFile& song) {
  // Warns only when the song names a bank (non-empty name) and none of the searched places held it
  // (found < 0). Both callers reach this only after a successful load, so it is never an error.
  if (!song.bank.name.empty() && song.bank.found < 0) PrintError(L"warning: " + DescribeSearch(song.bank));
}

// The title the playlist shows for a file.
std::wstring PlaylistTitle(In_Module* module, const std::wstring& fullPath) {
  // The buffer is zero-filled so that a plug-in which writes nothing yields an empty title. The
  // length out-value is ignored, and the title is read up to its first null.
  wchar_t title[kTitleUnits] = {};
  int length = 0;
  module->GetFileInfo(fullPath.c_str(), title, &length);
  return title;
}

}  // namespace

namespace {

// Where `play` sends the sound: the live device, or the WAV file of -o. Returns
// null after saying why, with the exit status in `exitCode`.
Out_Module* OpenPlayOutput(const CommandLine& line, const std::wstring& fullPath, int& exitCode) {
  // The song is checked before any output is opened, so a missing song never creates a WAV file.
  // exitCode defaults to failure; only the case where the output is the song itself is a usage
  // error.
  const std::wstring& file = line.files[0];
  const std::wstring notAFile = NotAFile(fullPath);
  exitCode = kExitFailed;
  if (!notAFile.empty()) {
    PrintError(L"cannot open '" + DisplayPath(file) + L"': " + notAFile);
    return nullptr;
  }
  const std::wstring shownOutput = DisplayPath(line.outputPath);
  std::wstring error;
  // With no -o, the device is probed first, so that a missing device is reported with the -o hint
  // rather than surfacing later as a load failure.
  if (line.outputPath.empty()) {
    if (!ProbeSoundDevice(error)) {
      PrintError(L"cannot play live: no usable sound device (" + error + L"); write a file with -o OUT.wav");
      return nullptr;
    }
    return LiveOutputModule();
  }
  // Compares the full paths ordinally and case-insensitively, so "-o SONG.MDX" is refused for
  // song.mdx even when the two are typed differently.
  if (CompareStringOrdinal(FullPath(line.outputPath).c_str(), -1, fullPath.c_str(), -1, TRUE) == CSTR_EQUAL) {
    PrintError(L"the output file '" + shownOutput + L"' is the song itself");
    exitCode = kExitUsage;
    return nullptr;
  }
  // The WAV output gets maxMs so that it can cut at the exact frame itself, plus a flag that tells
  // it whether playback starts after a --start seek.
  if (!CreateWavOutput(FullPath(line.outputPath), line.maxMs, line.startMs > 0, error)) {
    PrintError(L"cannot write '" + shownOutput + L"': " + error);
    return nullptr;
  }
  return WavOutputModule();
}

// Says what will play: the plug-in's own end (its time limit or the song's), or
// --max-seconds when that comes first. Returns where playing ends, in ms (-1:
// unknown).
int64_t AnnouncePlay(const CommandLine& line, In_Module* module, const std::wstring& title,
                     const std::wstring& settingsPath) {
  // ExpectedPlayLength combines the plug-in's length with the end settings into the time that will
  // actually play (-1 if unknown) and what ends it.
  const EndSettings endSettings = ReadEndSettings(settingsPath);
  const int lengthMs = module->GetLength();
  const ExpectedPlay expected = ExpectedPlayLength(lengthMs, endSettings);
  std::wstring lengths = FormatPlaylistLength(lengthMs);
  int64_t endMs = expected.ms;
  // --max-seconds wins when the expected end is unknown or later than start + max. For example,
  // start 10000, max 30000 and an expected 120000 end playback at 40000, and the note shows the
  // 30000 ms.
  if (line.maxMs >= 0 && (endMs < 0 || line.startMs + line.maxMs < endMs)) {
    endMs = line.startMs + line.maxMs;
    lengths += L", plays " + FormatPlaylistLength(line.maxMs) + L" with --max-seconds";
  } else if (expected.end == PlayEnd::kTimeLimit) {
    lengths += L", plays " + FormatPlaylistLength(expected.ms) + L" with Qtime " + std::to_wstring(endSettings.qtime);
  }
  // Status lines go to stderr, so stdout carries nothing during play.
  if (!line.quiet) {
    const bool live = line.outputPath.empty();
    PrintErr(
        L"Playing \"" + title + L"\" (" + lengths + L")" +
        (live ? L" live: space pause, left/right seek, q stop\n" : L" to " + DisplayPath(line.outputPath) + L"\n"));
  }
  return endMs;
}

// Finishes the WAV file, if any, and says how playing ended. Returns the exit status.
int ReportPlayEnd(const CommandLine& line, PlaybackEnd end, int positionMs) {
  // Each PlaybackEnd maps to a suffix; any value other than the three named ones is shown as the
  // time limit. Only kInterrupted gives a non-zero status here.
  const std::wstring stopped = end == PlaybackEnd::kInterrupted   ? L", interrupted"
                               : end == PlaybackEnd::kUserStopped ? L", stopped"
                               : end == PlaybackEnd::kSongEnded   ? L""
                                                                  : L", at the time limit";
  const int status = end == PlaybackEnd::kInterrupted ? kExitInterrupted : kExitOk;
  // Live playback has no file to finish. The position shown is the plug-in's output time that
  // RunPlay read before Stop.
  if (line.outputPath.empty()) {
    if (!line.quiet) PrintErr(L"Played to " + FormatPrecise(positionMs) + stopped + L"\n");
    return status;
  }
  const std::wstring shownOutput = DisplayPath(line.outputPath);
  // FinishWavOutput runs even with -q and after Ctrl+C, so the file is always completed. A write
  // failure overrides the interrupted status with kExitFailed.
  const WavOutcome wav = FinishWavOutput();
  if (wav.failed) {
    PrintError(L"writing '" + shownOutput + L"' failed: " + wav.error);
    return kExitFailed;
  }
  if (!line.quiet) {
    // The duration comes from the frames actually written: 2205000 frames at 44100 Hz give 50000
    // ms. A zero rate gives 0 instead of dividing by zero.
    const int64_t ms = wav.sampleRate > 0 ? static_cast<int64_t>(wav.frames * 1000 / wav.sampleRate) : 0;
    PrintErr(L"Wrote " + shownOutput + L": " + FormatPrecise(ms) + L" (" + std::to_wstring(wav.frames) +
             L" frames at " + std::to_wstring(wav.sampleRate) + L" Hz" + (wav.rf64 ? L", RF64" : L"") + stopped +
             L")\n");
  }
  return status;
}

}  // namespace

int RunPlay(const CommandLine& line) {
  const std::wstring& file = line.files[0];
  const bool live = line.outputPath.empty();
  int exitCode = kExitFailed;
  Out_Module* output = OpenPlayOutput(line, FullPath(file), exitCode);
  if (output == nullptr) return exitCode;

  PlayerSession session;
  if (!OpenWithDriver(line, output, session)) {
    // OpenPlayOutput already created the WAV file, so it is discarded here rather than left behind
    // half written.
    if (!live) DiscardWavOutput();
    return kExitFailed;
  }
  const std::wstring settingsPath = SettingsFilePath(session.pluginPath);
  const SongFile song = LookAtSong(file, settingsPath);
  In_Module* module = session.module;
  // The title comes from the file through GetFileInfo, before Play loads it.
  const std::wstring title = PlaylistTitle(module, song.fullPath);
  std::wstring message;
  if (!LoadIntoPlugin(module, song, message)) {
    // Stop follows even a failed Play, before the session closes.
    module->Stop();
    // With live output, a failed Play can be the sound device failing to open. Its error is read
    // before CloseSession, and a non-empty one replaces the plug-in's message.
    const std::wstring deviceError = live ? LiveOutputOpenError() : L"";
    CloseSession(session);
    if (!live) DiscardWavOutput();
    PrintError(deviceError.empty() ? LoadFailure(L"cannot play", song, message, settingsPath)
                                   : L"cannot open the sound device: " + deviceError);
    return kExitFailed;
  }
  WarnIfBankMissing(song);
  // The seek comes after a successful Play and before AnnouncePlay, so the announced end counts
  // from startMs.
  if (line.startMs > 0) module->SetOutputTime(line.startMs);
  const int64_t endMs = AnnouncePlay(line, module, title, settingsPath);

  ProgressBar progress = StartProgress(!line.quiet);
  PlaybackWatch watch;
  // The WAV output cuts playback itself and signals its stop event. Keys and the ms limit apply
  // only to live playback.
  watch.outputStop = live ? nullptr : WavStopEvent();
  watch.keys = live;
  watch.limitMs = live ? line.maxMs : -1;  // the WAV output cuts at the exact frame itself
  watch.startMs = line.startMs;
  watch.progress = &progress;
  watch.progressEndMs = endMs;
  const PlaybackEnd end = RunPlayback(session, watch);
  // The position is read before Stop, so it reflects where playing ended.
  const int positionMs = module->GetOutputTime();
  module->Stop();
  EndProgress(progress);
  CloseSession(session);
  return ReportPlayEnd(line, end, positionMs);
}

int RunInfo(const CommandLine& line) {
  PlayerSession session;
  std::wstring error;
  SessionOptions options;
  options.captureMessages = true;
  // info uses the null output: each song is loaded only to learn its length, and nothing is
  // played.
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), options, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  In_Module* module = session.module;
  // Without the driver, info still prints titles and banks with length -1, but it exits with
  // failure.
  const bool driver = SessionHasDriver();
  if (!driver) {
    PrintError(L"mxdrv.dll could not be loaded, so no length is known: put it beside quellon-play.exe or beside " +
               DisplayPath(session.pluginPath));
  }
  const std::wstring settingsPath = SettingsFilePath(session.pluginPath);
  const EndSettings endSettings = ReadEndSettings(settingsPath);
  int status = driver ? kExitOk : kExitFailed;
  bool first = true;
  // A bad file sets status to failure, but the loop goes on to the next file.
  for (const std::wstring& file : line.files) {
    const std::wstring shownFile = DisplayPath(file);
    const std::wstring notAFile = NotAFile(FullPath(file));
    if (!notAFile.empty()) {
      PrintError(L"cannot read '" + shownFile + L"': " + notAFile);
      status = kExitFailed;
      continue;
    }
    const SongFile song = LookAtSong(file, settingsPath);
    const std::wstring title = PlaylistTitle(module, song.fullPath);
    // The plug-in knows a length only once the song is loaded: load it into the
    // output that takes nothing, read the length, stop.
    int lengthMs = -1;
    if (driver) {
      std::wstring message;
      if (LoadIntoPlugin(module, song, message)) {
        lengthMs = module->GetLength();
        WarnIfBankMissing(song);
      } else {
        PrintError(LoadFailure(L"cannot read", song, message, settingsPath));
        status = kExitFailed;
      }
      // Stop follows every load attempt, successful or not, so each next file starts from a
      // stopped plug-in.
      module->Stop();
    }
    const ExpectedPlay plays = ExpectedPlayLength(lengthMs, endSettings);
    SongReport report;
    report.file = ToUtf8(shownFile);
    report.title = ToUtf8(title);
    report.lengthMs = lengthMs;
    report.playsMs = plays.ms;
    // endsBy stays empty when the expected length is unknown (-1).
    if (plays.ms >= 0) {
      report.endsBy = plays.end == PlayEnd::kTimeLimit ? "Qtime " + std::to_string(endSettings.qtime) : "song end";
    }
    report.pdx = ToUtf8(song.bank.name);
    // found indexes the parallel shown and besideSong arrays.
    if (song.bank.found >= 0) {
      report.pdxPath = ToUtf8(song.bank.shown[song.bank.found]);
      report.pdxFoundIn = song.bank.besideSong[song.bank.found] ? "song folder" : "pdx folder";
    }
    // In JSON mode the reports form one document. SongReportJsonBefore and SongReportJsonEnd get
    // `first`, which tells them whether any report came before; it is still true at the end when
    // every file failed its check.
    PrintOut(FromUtf8(line.json ? SongReportJsonBefore(first) + SongReportJson(report) : SongReportLine(report)));
    first = false;
  }
  if (line.json) PrintOut(FromUtf8(SongReportJsonEnd(first)));
  CloseSession(session);
  return status;
}

int RunAbout(const CommandLine& line) {
  PlayerSession session;
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), SessionOptions{}, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  // The plug-in's dialog is given the session's main window as its owner; CloseSession follows
  // only after About returns.
  session.module->About(session.plugin.mainWindow);
  CloseSession(session);
  return kExitOk;
}

int RunConfig(const CommandLine& line) {
  PlayerSession session;
  std::wstring error;
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), SessionOptions{}, session, error)) {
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
  if (!OpenSession(ResolvePluginPath(line.pluginPath), NullOutputModule(), SessionOptions{}, session, error)) {
    PrintError(error);
    return kExitFailed;
  }
  // A non-zero return from InfoBox counts as failure. The session is closed before the error line
  // is printed.
  const int shown = session.module->InfoBox(FullPath(file).c_str(), session.plugin.mainWindow);
  CloseSession(session);
  if (shown != 0) {
    PrintError(L"cannot read '" + DisplayPath(file) + L"'");
    return kExitFailed;
  }
  return kExitOk;
}
