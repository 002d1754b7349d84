// Finding the windows a test's process shows: its visible dialogs (class #32770:
// message boxes, property sheets), one of them that a condition picks, and a
// window's text and class.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

std::vector<HWND> VisibleDialogsOf(DWORD process);

// The first visible dialog of `process` that `match` accepts, or null.
HWND FindDialogOf(DWORD process, const std::function<bool(HWND)>& match);

std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
