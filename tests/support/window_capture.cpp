/*
 * Copies the screen pixels under a window's rectangle into a 24-bit bottom-up DIB section, then
 * writes them after a file header and the info header as a BMP. It also counts the distinct pixel
 * colours, so a caller can tell a drawn window from a blank one. Every GDI object it takes is
 * released before the file is written.
 */
#include "window_capture.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "temp_dir.h"

size_t CaptureWindow(HWND window, const std::wstring& path) {
  RECT area{};
  GetWindowRect(window, &area);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return 0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  // Makes sure the BitBlt has finished writing the section's bits before they are read below.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 10 gives 30 bytes, rounded up to 32.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t imageBytes = stride * height;
  std::string file(14 + sizeof info.bmiHeader, '\0');
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  // Pixel data starts right after the 14-byte file header and the info header.
  header.bfOffBits = static_cast<DWORD>(file.size());
  header.bfSize = static_cast<DWORD>(file.size() + imageBytes);
  std::memcpy(&file[0], &header, 14);
  std::memcpy(&file[14], &info.bmiHeader, sizeof info.bmiHeader);
  file.append(static_cast<const char*>(bits), imageBytes);
  std::set<uint32_t> colours;
  const auto* pixels = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = pixels + y * stride + x * 3;
      // The blue, green and red bytes form one 24-bit key per colour, so the set's size is the
      // number of distinct colours.
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // A failed write reports 0 colours, the same as a window that could not be captured.
  return WriteFileBytes(path, file) ? colours.size() : 0;
}
