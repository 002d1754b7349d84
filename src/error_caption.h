// The caption of every error message box the plug-in shows: its version. Below
// every folder of src/, so that the song loader and the host share it.
#pragma once

constexpr const wchar_t* kErrorCaption = L"v1.14.5";
