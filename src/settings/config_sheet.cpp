// The configuration sheet and its two settings pages.
#include "settings/config_sheet.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include "resource_ids.h"
#include "settings/setting_choices.h"
#include "settings/setting_schema.h"
#include "settings/settings.h"

namespace {

// Text buffers of the pages: at most 259 characters are taken from a box.
constexpr int kTextCapacity = 260;

// ---- Reading and showing controls -------------------------------------------------

void ShowNumber(HWND page, int id, int32_t value) {
  wchar_t text[16];
  wsprintfW(text, L"%d", value);
  SetDlgItemTextW(page, id, text);
}

// The box's number kept within the setting's range.
int32_t ReadNumber(HWND page, int id, SettingId setting) {
  wchar_t text[kTextCapacity] = {};
  GetDlgItemTextW(page, id, text, kTextCapacity);
  return ClampSetting(ReadSettingNumber(text), SettingKey(setting).minimum, SettingKey(setting).maximum);
}

void ShowCheck(HWND page, int id, bool ticked) { CheckDlgButton(page, id, ticked ? BST_CHECKED : BST_UNCHECKED); }

int32_t ReadCheck(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0; }

void ShowChoice(HWND page, int id, SettingId setting, int32_t value, int fallbackRow) {
  const SettingChoice* table = SettingKey(setting).choices;
  const HWND box = GetDlgItem(page, id);
  for (int row = 0; table[row].label != nullptr; ++row) {
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(table[row].label));
  }
  SendMessageW(box, CB_SETEXTENDEDUI, TRUE, 0);
  SendMessageW(box, CB_SETCURSEL, FindChoiceRow(table, value, fallbackRow), 0);
}

// The selected label's value; the table's terminator value when nothing is selected.
int32_t ReadChoice(HWND page, int id, SettingId setting) {
  wchar_t label[kTextCapacity] = {};
  GetDlgItemTextW(page, id, label, kTextCapacity);
  return LookUpChoiceLabel(SettingKey(setting).choices, label);
}

// The trackbar keeps its position within the range, so an out-of-range value is
// shown, and later read back, at the nearer end.
void ShowSlider(HWND page, int id, SettingId setting, int32_t tickEvery, int32_t value) {
  const HWND slider = GetDlgItem(page, id);
  SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(SettingKey(setting).minimum, SettingKey(setting).maximum));
  SendMessageW(slider, TBM_SETTICFREQ, tickEvery, 0);
  SendMessageW(slider, TBM_SETPOS, TRUE, value);
}

int32_t ReadSlider(HWND page, int id) { return static_cast<int32_t>(SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0)); }

void SetSpinRange(HWND page, int id, SettingId setting) {
  SendDlgItemMessageW(page, id, UDM_SETRANGE32, SettingKey(setting).minimum, SettingKey(setting).maximum);
}

bool IsApply(LPARAM lParam) { return reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY; }

// ---- Page 0 ------------------------------------------------------------------------

void FillX68SoundPage(HWND page) {
  ShowChoice(page, IDC_SAMPLE_RATE, SettingId::kSampleRate, Settings.SampleRate, kSampleRateFallbackRow);
  ShowNumber(page, IDC_PCM_BUFFER, Settings.PCMBuf);
  ShowNumber(page, IDC_LATE, Settings.Late);
  ShowSlider(page, IDC_TOTAL_VOLUME, SettingId::kTotalVolume, 50, Settings.TotalVolume);
  // The loader treats any PCM8 other than 0 as on, so the box shows it so.
  ShowCheck(page, IDC_PCM8, Settings.PCM8 != 0);
  ShowCheck(page, IDC_ROMEO, Settings.ROMEO != 0);
  SetSpinRange(page, IDC_PCM_BUFFER_SPIN, SettingId::kPcmBuf);
  SetSpinRange(page, IDC_LATE_SPIN, SettingId::kLate);
}

void ApplyX68SoundPage(HWND page) {
  Settings.SampleRate = ReadChoice(page, IDC_SAMPLE_RATE, SettingId::kSampleRate);
  Settings.PCMBuf = ReadNumber(page, IDC_PCM_BUFFER, SettingId::kPcmBuf);
  Settings.Late = ReadNumber(page, IDC_LATE, SettingId::kLate);
  Settings.TotalVolume = ReadSlider(page, IDC_TOTAL_VOLUME);
  Settings.PCM8 = ReadCheck(page, IDC_PCM8);
  Settings.ROMEO = ReadCheck(page, IDC_ROMEO);
  Settings.SettingsDirty = 1;
}

// ---- Page 1 ------------------------------------------------------------------------

void FillPluginPage(HWND page) {
  SetDlgItemTextW(page, IDC_PDX_DIRECTORY, Settings.PdxDirectory);
  ShowNumber(page, IDC_LOOP, Settings.Loop);
  ShowNumber(page, IDC_QTIME, Settings.Qtime);
  ShowCheck(page, IDC_AGC, Settings.AGC != 0);
  ShowCheck(page, IDC_IGNORE_ERROR, Settings.IgnoreError != 0);
  // Only exactly 1 offers the file type, so only 1 shows as enabled.
  ShowCheck(page, IDC_ENABLE, Settings.Enable == 1);
  ShowChoice(page, IDC_PRIORITY, SettingId::kPriority, Settings.Priority, kPriorityFallbackRow);
  ShowSlider(page, IDC_FADE_TIME, SettingId::kFadeTime, 10, Settings.FadeTime);
  SetSpinRange(page, IDC_LOOP_SPIN, SettingId::kLoop);
  SetSpinRange(page, IDC_QTIME_SPIN, SettingId::kQtime);
}

void ApplyPluginPage(HWND page) {
  Settings.Priority = ReadChoice(page, IDC_PRIORITY, SettingId::kPriority);
  Settings.FadeTime = ReadSlider(page, IDC_FADE_TIME);
  Settings.AGC = ReadCheck(page, IDC_AGC);
  Settings.IgnoreError = ReadCheck(page, IDC_IGNORE_ERROR);
  Settings.Enable = ReadCheck(page, IDC_ENABLE);
  wchar_t directory[kTextCapacity] = {};
  GetDlgItemTextW(page, IDC_PDX_DIRECTORY, directory, kTextCapacity);
  SetPdxDirectory(directory, L".\\");
  Settings.Loop = ReadNumber(page, IDC_LOOP, SettingId::kLoop);
  Settings.Qtime = ReadNumber(page, IDC_QTIME, SettingId::kQtime);
  Settings.SettingsDirty = 1;
}

// The shell's folder browser; a chosen folder's path goes into the edit box only.
void BrowseForPdxDirectory(HWND page) {
  // The browser needs COM on this thread; the player has usually started it already,
  // and then this only counts up and down again.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW browse = {};
  browse.hwndOwner = page;
  browse.pidlRoot = nullptr;
  browse.pszDisplayName = displayName;
  browse.lpszTitle = L"Select PDX directory";
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path)) SetDlgItemTextW(page, IDC_PDX_DIRECTORY, path);
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

INT_PTR CALLBACK X68SoundPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: FillX68SoundPage(page); return TRUE;
    case WM_NOTIFY:
      if (!IsApply(lParam)) return FALSE;
      ApplyX68SoundPage(page);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK PluginPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: FillPluginPage(page); return TRUE;
    case WM_NOTIFY:
      if (!IsApply(lParam)) return FALSE;
      ApplyPluginPage(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDC_BROWSE_PDX || HIWORD(wParam) != BN_CLICKED) return FALSE;
      BrowseForPdxDirectory(page);
      return TRUE;
    default: return FALSE;
  }
}

void ShowConfigSheet(HWND parent, HINSTANCE templates) {
  // The trackbar and up-down classes must be registered before the pages exist.
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES};
  InitCommonControlsEx(&classes);

  struct PageSource {
    int templateId;
    DLGPROC procedure;
  };
  static constexpr PageSource kPages[3] = {
      {IDD_X68SOUND_PAGE, X68SoundPage}, {IDD_PLUGIN_PAGE, PluginPage}, {IDD_CHANNEL_MASK_PAGE, ChannelMaskPage}};

  PROPSHEETPAGEW pages[3] = {};
  for (int i = 0; i < 3; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].dwFlags = PSP_DEFAULT;  // the tab text is the template's caption
    pages[i].hInstance = templates;
    pages[i].pszTemplate = MAKEINTRESOURCEW(kPages[i].templateId);
    pages[i].pfnDlgProc = kPages[i].procedure;
  }
  PROPSHEETHEADERW sheet = {};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  sheet.hwndParent = parent;
  sheet.hInstance = templates;
  sheet.pszCaption = L"Quellon Setting";
  sheet.nPages = 3;
  sheet.nStartPage = 0;
  sheet.ppsp = pages;
  PropertySheetW(&sheet);
}
