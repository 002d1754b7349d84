// The plug-in's own error messages, for quellon-play to print. The plug-in shows
// why a song failed in a message box, and only when IgnoreError is 0 (by default
// it is 1, and without a display no box appears at all). quellon-play, as the
// host, redirects the loaded plug-in's imports of MessageBoxW and
// GetPrivateProfileIntW: the plug-in then reads IgnoreError as 0, so it always
// hands its message over, and the message box appears only when the setting in
// quellon.ini is really 0. The plug-in's file and code stay untouched.
#pragma once

#include <windows.h>

#include <string>

// Redirects the imports of the loaded plug-in; call before its Init. False when
// the plug-in does not import both functions.
bool CapturePluginMessages(HMODULE plugin);

// From now on the plug-in's message boxes are captured, until TakeCapturedMessage.
void StartCapturingMessages();

// The text of the first box since StartCapturingMessages (empty if none), and
// stops capturing: later boxes are the plug-in's as usual.
std::wstring TakeCapturedMessage();
