// Watches for message boxes (dialogs of class #32770) that this process shows,
// from a thread of its own: records caption, text, icon and owner of each and
// presses its OK button, so the code under test can go on.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "window_search.h"

struct SeenBox {
  std::wstring caption;
  std::wstring text;
  bool errorIcon = false;  // shows the system's error icon
  bool anyIcon = false;    // shows some icon
  HWND owner = nullptr;
};

class BoxWatcher {
 public:
  // Starts watching at once.
  BoxWatcher();
  // Stops watching (pressing OK on any box still open).
  ~BoxWatcher();

  // Waits until `count` boxes have been seen or `timeoutMs` passed; returns all seen.
  std::vector<SeenBox> WaitFor(size_t count, DWORD timeoutMs = 5000);
  // Stops watching once a whole round that began after the call has looked at
  // the screen; returns every box seen.
  std::vector<SeenBox> Stop();

 private:
  void Run();
  const HICON errorIcon_;
  std::atomic<bool> running_{true};
  std::atomic<uint32_t> roundsDone_{0};
  std::mutex lock_;
  std::vector<SeenBox> seen_;
  std::vector<HWND> handled_;
  // Last: members are built in this order, and the thread starts using the others
  // at once.
  std::thread thread_;
};
