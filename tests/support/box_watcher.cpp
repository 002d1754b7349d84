#include "box_watcher.h"

#include <algorithm>

#include "wait_until.h"

namespace {

// The message box's text and icon controls.
constexpr int kTextControl = 0xFFFF;
constexpr int kIconControl = 0x0440;

// Rounds of 25 ms a box may show without an icon before it is read as having none:
// five seconds, since a loaded machine kept a box iconless for over half a second.
constexpr unsigned kIconWaitRounds = 200;

// The icon the box shows, or null while it shows none.
HICON ShownIcon(HWND box) {
  HWND icon = GetDlgItem(box, kIconControl);
  if (icon == nullptr || !IsWindowVisible(icon)) return nullptr;
  return reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
}

void PressOk(HWND box) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

}  // namespace

BoxWatcher::BoxWatcher() : thread_([this] { Run(); }) {}

BoxWatcher::~BoxWatcher() { Stop(); }

void BoxWatcher::Run() {
  const HICON errorIcon = LoadIconW(nullptr, IDI_HAND);
  for (unsigned round = 0; running_; ++round) {
    const std::vector<HWND> shown = VisibleDialogsOf(GetCurrentProcessId());
    {
      // Forget boxes that are gone, so a handle the system hands out again is a
      // new box.
      std::lock_guard<std::mutex> hold(lock_);
      auto gone = [&](HWND h) { return std::find(shown.begin(), shown.end(), h) == shown.end(); };
      handled_.erase(std::remove_if(handled_.begin(), handled_.end(), gone), handled_.end());
      pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const auto& p) { return gone(p.first); }),
                     pending_.end());
    }
    for (HWND box : shown) {
      // Only message boxes: property sheets and other dialogs have no text control.
      HWND textControl = GetDlgItem(box, kTextControl);
      if (textControl == nullptr) continue;
      HICON icon = nullptr;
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
        // A box may become visible before it has its icon: read it once its icon
        // shows, or once it has been on screen for five seconds without one (a box
        // with no icon). Shorter waits (one round, then half a second) missed the
        // icon under load.
        auto first = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == box; });
        if (first == pending_.end()) {
          pending_.emplace_back(box, round);
          continue;
        }
        icon = ShownIcon(box);
        if (icon == nullptr && round - first->second < kIconWaitRounds) continue;
        handled_.push_back(box);
      }
      SeenBox seen;
      seen.caption = TextOf(box);
      seen.text = TextOf(textControl);
      seen.anyIcon = icon != nullptr;
      seen.errorIcon = icon != nullptr && icon == errorIcon;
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
    // test just showed: wait for the next one, which began after this call, and
    // for every box it found to be read (its icon shown, or its wait over).
    const uint32_t after = roundsDone_ + 2;
    WaitUntil([&] {
      std::lock_guard<std::mutex> hold(lock_);
      auto read = [&](const auto& p) { return std::find(handled_.begin(), handled_.end(), p.first) != handled_.end(); };
      return roundsDone_ >= after && std::all_of(pending_.begin(), pending_.end(), read);
    });
    running_ = false;
    thread_.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  return seen_;
}
