/*
 * Polls the condition every 2 ms until it holds or the tick count passes the deadline.
 */
#include "wait_until.h"

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    Sleep(2);
  }
  return true;
}
