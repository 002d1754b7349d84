/*
 * Opens the plug-in with quellon-play's hooks and optional message capture, then runs the main
 * thread while a song plays. RunPlayback waits on the Ctrl+C event, the output's stop event and
 * console input together. A 100 ms timeout, and any window message, also wake it to pump messages
 * and redraw the bar. It returns why playback ended, and the caller then stops the song. The
 * interrupt event is manual-reset and is only ever set here, so once Ctrl+C fires, every later
 * RunPlayback returns kInterrupted at once.
 */
#include "play_session.h"

#include "dsp_stretch.h"
#include "plugin_messages.h"

namespace {

HANDLE InterruptEvent = nullptr;

// Runs on a thread the system starts for console events and only signals the event; returning TRUE
// keeps the default handler from ending the process.
BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(InterruptEvent);
  return TRUE;  // the main thread stops the song and finishes the file
}

// Reports the DSP hook as on, so the plug-in passes each block to StretchDspSamples.
int QUELLON_CDECL StretchDspActive() { return 1; }

// The return is the frame count now in the buffer, which may be longer than `frames`; the last
// argument is ignored.
int QUELLON_CDECL StretchDspSamples(short* samples, int frames, int bits, int channels, int) {
  return StretchBlock(reinterpret_cast<int16_t*>(samples), frames, bits, channels);
}

constexpr int kSeekStepMs = 5000;

// Live keys: space pauses and resumes, left and right seek, q and Esc stop.
// Returns true when the user asked to stop.
bool HandleKeys(HANDLE input, In_Module* module) {
  // At most 16 records are read per wake; the rest are left for the next one.
  INPUT_RECORD records[16];
  DWORD count = 0;
  // The count is checked first because ReadConsoleInputW waits when the queue is empty.
  if (GetNumberOfConsoleInputEvents(input, &count) == 0 || count == 0) return false;
  if (ReadConsoleInputW(input, records, 16, &count) == 0) return false;
  for (DWORD i = 0; i < count; ++i) {
    // Key releases and non-key events such as mouse or resize are dropped.
    if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
    switch (key.wVirtualKeyCode) {
      case VK_SPACE:
        if (module->IsPaused() != 0) {
          module->UnPause();
        } else {
          module->Pause();
        }
        break;
      case VK_LEFT: {
        // Seeking back from 3000 ms gives -2000, which is clamped to 0.
        const int target = module->GetOutputTime() - kSeekStepMs;
        module->SetOutputTime(target > 0 ? target : 0);
        break;
      }
      // Forward seeks are not clamped to the length; the plug-in gets the raw target.
      case VK_RIGHT: module->SetOutputTime(module->GetOutputTime() + kSeekStepMs); break;
      case VK_ESCAPE:
      case 'Q': return true;
      default: break;
    }
  }
  return false;
}

}  // namespace

bool OpenSession(const std::wstring& pluginPath, Out_Module* output, const SessionOptions& options,
                 PlayerSession& session, std::wstring& error) {
  const DWORD attributes = GetFileAttributesW(pluginPath.c_str());
  // A missing path or a directory is rejected before loading; the session is reset to hold only
  // the path for the caller's message.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    session = PlayerSession{};
    session.pluginPath = pluginPath;
    error = L"plug-in '" + pluginPath + L"' not found (name another with --plugin PATH)";
    return false;
  }
  HostHooks hooks = SilentHostHooks();
  if (options.dspTest) {
    hooks.dsp_isactive = StretchDspActive;
    hooks.dsp_dosamples = StretchDspSamples;
  }
  if (!LoadSession(pluginPath, hooks, output, session, error)) return false;
  // Capture needs the loaded DLL's handle, and it must be in place before StartSession, because
  // the plug-in reads IgnoreError in Init.
  if (options.captureMessages && !CapturePluginMessages(session.plugin.dll)) {
    error = pluginPath + L" does not import MessageBoxW and GetPrivateProfileIntW: its messages cannot be shown";
    // Unloads the plug-in again, so a failed open leaves nothing loaded.
    CloseSession(session);
    return false;
  }
  StartSession(session);
  return true;
}

void CatchInterrupts() {
  // Created once, unsignalled; repeated calls reuse it and register the handler again.
  if (InterruptEvent == nullptr) InterruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

PlaybackEnd RunPlayback(PlayerSession& session, const PlaybackWatch& watch) {
  constexpr DWORD kRedrawMs = 100;
  HANDLE handles[3];
  DWORD count = 0;
  // Handles are packed in the order interrupt, output stop, console input, and the indices record
  // where each one landed; without the interrupt event the output stop sits at 0.
  if (InterruptEvent != nullptr) handles[count++] = InterruptEvent;
  const DWORD outputIndex = count;
  if (watch.outputStop != nullptr) handles[count++] = watch.outputStop;
  const DWORD keysIndex = count;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when stdin is a file or a pipe, so keys are watched only on a real
  // console.
  if (watch.keys && input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0) {
    handles[count++] = input;
  }
  In_Module* module = session.module;

  for (;;) {
    // WAIT_OBJECT_0 + count (a window message) and WAIT_TIMEOUT both fall through to the message
    // pump and the redraw.
    const DWORD woke = MsgWaitForMultipleObjects(count, handles, FALSE, kRedrawMs, QS_ALLINPUT);
    if (InterruptEvent != nullptr && woke == WAIT_OBJECT_0) return PlaybackEnd::kInterrupted;
    if (watch.outputStop != nullptr && woke == WAIT_OBJECT_0 + outputIndex) return PlaybackEnd::kOutputStop;
    if (keysIndex < count && woke == WAIT_OBJECT_0 + keysIndex && HandleKeys(input, module)) {
      return PlaybackEnd::kUserStopped;
    }
    // The main window's messages; the end-of-file message is answered by Stop
    // (the caller's, once this returns), as the player answers it.
    bool ended = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Only the end-of-file message posted to the session's main window ends the song; it is
      // swallowed rather than dispatched, and the queue is still drained first.
      if (message.message == WM_WA_MPEG_EOF && message.hwnd == session.plugin.mainWindow) {
        ended = true;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (ended) return PlaybackEnd::kSongEnded;
    const int position = module->GetOutputTime();
    // Example: startMs 30000 and limitMs 60000 stop the song once the position reaches 90000.
    if (watch.limitMs >= 0 && position - static_cast<int64_t>(watch.startMs) >= watch.limitMs) {
      return PlaybackEnd::kTimeLimit;
    }
    if (watch.progress != nullptr) {
      // With progressEndMs -1, the plug-in's GetLength is asked on every redraw.
      const int64_t endMs = watch.progressEndMs >= 0 ? watch.progressEndMs : module->GetLength();
      DrawProgress(*watch.progress, position, endMs, module->IsPaused() != 0 ? L"paused" : L"");
    }
  }
}
