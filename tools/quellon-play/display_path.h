// Paths shown to the user as the user wrote them. scripts/quellon-play hands
// absolute Linux paths to the program as paths on Wine's Z: drive (Z:\ is the
// Linux root); under Wine such a path is shown as the Linux path again.
#pragma once

#include <string>

// `path` as the user would write it: under Wine "Z:\tmp\a.mdx" is "/tmp/a.mdx";
// anything else (and everything on Windows) is returned unchanged.
std::wstring DisplayPath(const std::wstring& path);

// The reverse, for a path the user gives inside a value (PDX=/data/banks): under
// Wine "/data/banks" is "Z:\data\banks"; anything else is returned unchanged.
std::wstring WindowsPath(const std::wstring& path);

// True when `text` holds `path` (any letter case).
bool ContainsPath(const std::wstring& text, const std::wstring& path);

// `text` with every occurrence of `path` (any letter case, as Windows compares
// paths) replaced by `shown`.
std::wstring ReplacePath(const std::wstring& text, const std::wstring& path, const std::wstring& shown);
