// Waiting in a test for something another thread or process does.
#pragma once

#include <windows.h>

#include <functional>

// Waits until `condition` holds or `timeoutMs` passed; true when it held. Messages
// sent to the calling thread meanwhile are answered, so a window it owns does not
// block the code under test.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);
