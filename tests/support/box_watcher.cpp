#include "box_watcher.h"

#include <algorithm>

#include "wait_until.h"

namespace {

// The message box's text and icon controls.
constexpr int kTextControl = 0xFFFF;
constexpr int kIconControl = 0x0440;

// The icon the box shows, or null for a box without one. Read once the box's
// thread has answered a message: the box sets its icon while it is being made,
// before its thread takes any message from another thread, so the answer comes
// after the icon is in place (a box that is visible may not be made yet).
HICON IconOf(HWND box) {
  DWORD_PTR answered = 0;
  SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answered);
  HWND icon = GetDlgItem(box, kIconControl);
  if (icon == nullptr) return nullptr;
  return reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
}

void PressOk(HWND box) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

}  // namespace

// The error icon is loaded here, before the thread starts and before the code
// under test can show a box: two threads that load a system icon for the first
// time at once may each get a handle of their own, and the box's would then not
// be the one compared with.
BoxWatcher::BoxWatcher() : errorIcon_(LoadIconW(nullptr, IDI_HAND)), thread_([this] { Run(); }) {}

BoxWatcher::~BoxWatcher() { Stop(); }

void BoxWatcher::Run() {
  for (unsigned round = 0; running_; ++round) {
    const std::vector<HWND> shown = VisibleDialogsOf(GetCurrentProcessId());
    {
      // Forget boxes that are gone, so a handle the system hands out again is a
      // new box.
      std::lock_guard<std::mutex> hold(lock_);
      auto gone = [&](HWND h) { return std::find(shown.begin(), shown.end(), h) == shown.end(); };
      handled_.erase(std::remove_if(handled_.begin(), handled_.end(), gone), handled_.end());
    }
    for (HWND box : shown) {
      // Only message boxes: property sheets and other dialogs have no text control.
      HWND textControl = GetDlgItem(box, kTextControl);
      if (textControl == nullptr) continue;
      {
        std::lock_guard<std::mutex> hold(lock_);
        bool known = false;
        for (HWND h : handled_) known |= h == box;
        if (known) {
          // Still open: a box that was busy may have missed the click. Again,
          // every 200 ms.
          if (round % 8 == 0) PressOk(box);
          continue;
        }
        handled_.push_back(box);
      }
      // Read after the icon: the same answer shows the text in place.
      const HICON icon = IconOf(box);
      SeenBox seen;
      seen.caption = TextOf(box);
      seen.text = TextOf(textControl);
      seen.anyIcon = icon != nullptr;
      seen.errorIcon = icon != nullptr && icon == errorIcon_;
      seen.owner = GetWindow(box, GW_OWNER);
      {
        std::lock_guard<std::mutex> hold(lock_);
        seen_.push_back(seen);
      }
      PressOk(box);
    }
    ++roundsDone_;
    Sleep(25);
  }
}

std::vector<SeenBox> BoxWatcher::WaitFor(size_t count, DWORD timeoutMs) {
  WaitUntil(
      [&] {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_.size() >= count;
      },
      timeoutMs);
  std::lock_guard<std::mutex> hold(lock_);
  return seen_;
}

std::vector<SeenBox> BoxWatcher::Stop() {
  if (thread_.joinable()) {
    // The round under way may have listed the windows before a box the code under
    // test just showed: wait for the next one, which began after this call (a
    // round reads every box it finds).
    const uint32_t after = roundsDone_ + 2;
    WaitUntil([&] { return roundsDone_ >= after; });
    running_ = false;
    thread_.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  return seen_;
}
