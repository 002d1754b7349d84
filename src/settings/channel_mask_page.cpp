// The channel-mask page: sixteen boxes that silence FM and PCM channels at once.
#include <windows.h>

#include "resource_ids.h"
#include "settings/config_sheet.h"
#include "settings/settings.h"

namespace {

constexpr int kMaskBoxes = IDC_MASK_LAST - IDC_MASK_FIRST + 1;

// Rebuilt from every box, so the mask always matches what the page shows.
int32_t MaskFromBoxes(HWND page) {
  int32_t mask = 0;
  for (int bit = 0; bit < kMaskBoxes; ++bit) {
    if (IsDlgButtonChecked(page, IDC_MASK_FIRST + bit) == BST_CHECKED) mask |= 1 << bit;
  }
  return mask;
}

}  // namespace

INT_PTR CALLBACK ChannelMaskPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      for (int bit = 0; bit < kMaskBoxes; ++bit) {
        CheckDlgButton(page, IDC_MASK_FIRST + bit, (Settings.ChannelMask >> bit) & 1 ? BST_CHECKED : BST_UNCHECKED);
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) < IDC_MASK_FIRST || LOWORD(wParam) > IDC_MASK_LAST) return FALSE;
      Settings.ChannelMask = MaskFromBoxes(page);
      ApplyChannelMask(Settings.ChannelMask);
      return TRUE;
    default: return FALSE;
  }
}
