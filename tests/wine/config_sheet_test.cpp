// The configuration sheet through the DLL, driven as a user would: Config runs on
// a thread of its own (the player's main thread), the test finds the sheet and its
// pages and works their controls, then checks what reached the settings file, the
// module record and the fake driver's work area.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialog_template.h"
#include "plugin_fixture.h"
#include "resource_ids.h"
#include "song_files.h"
#include "wait_until.h"
#include "window_capture.h"
#include "window_search.h"

namespace {

// The extension list the module publishes while the type is enabled: NUL-terminated strings ended
// by an empty one. The explicit length 28 keeps the embedded NULs, at which the C-string
// constructor would stop.
const std::string kMdxList("MDX\0MDX Audio File (*.MDX)\0\0", 28);
// The list after the type is dropped: only the two terminating NULs.
const std::string kNoList("\0\0", 2);

// Scans for the first pair of consecutive NULs and returns everything up to and including them.
// For the MDX list the scan stops at 26 and returns 28 bytes; for an empty list it stops at 0 and
// returns 2.
std::string FileTypes(const In_Module* module) {
  const char* list = module->FileExtensions;
  size_t length = 0;
  while (list[length] != 0 || list[length + 1] != 0) ++length;
  return std::string(list, length + 2);
}

// The mask word the plug-in last wrote into the fake driver's work area.
uint16_t MaskWord() {
  uint16_t word;
  // memcpy reads the word at whatever alignment the offset kWorkChannelMask gives.
  std::memcpy(&word, FakeDriver().work + kWorkChannelMask, sizeof word);
  return word;
}
// Tests write a known value first, so any later write by the plug-in shows up as a change.
void SetMaskWord(uint16_t word) { std::memcpy(FakeDriver().work + kWorkChannelMask, &word, sizeof word); }

// ---- The open sheet -------------------------------------------------------------

// Calls Config on a thread of its own, owned by a window of that thread, as the
// player's main window would own it, and finds the sheet it shows.
class OpenSheet {
 public:
  // Config blocks in the sheet's modal loop until the sheet closes, so it runs on its own thread.
  // The owner window is created on that same thread, so the owner and the sheet share one message
  // queue, as they would in the player.
  explicit OpenSheet(In_Module* module) {
    thread_ = std::thread([this, module] {
      HWND owner =
          CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      owner_ = owner;
      module->Config(owner);
      // closed_ is set only after Config has returned and the owner is destroyed, so IsClosed and
      // WaitClosed see the whole call finished.
      DestroyWindow(owner);
      closed_ = true;
    });
    // Polls until a visible dialog of this process carries the sheet's caption and its first page
    // exists. When nothing appears in time, sheet stays null and IsOpen reports false.
    WaitUntil([this] {
      sheet = FindDialogOf(GetCurrentProcessId(), [](HWND window) { return TextOf(window) == L"Quellon Setting"; });
      return sheet != nullptr && PropSheet_GetCurrentPageHwnd(sheet) != nullptr;
    });
    // The thread sets owner_ before it calls Config, so once the sheet has been found the value
    // copied here is the real owner.
    owner = owner_;
  }

  ~OpenSheet() {
    // A test that stopped on a failed assertion leaves the sheet open; cancelling it lets Config
    // return, so the join below cannot hang.
    if (!closed_ && sheet != nullptr) Press(PSBTN_CANCEL);
    if (thread_.joinable()) thread_.join();
  }

  bool IsOpen() const { return sheet != nullptr && !closed_; }
  bool IsClosed() const { return closed_; }

  // The page's window; null while the page was never shown.
  HWND Page(int index) const { return PropSheet_IndexToHwnd(sheet, index); }
  // Null while the page was never shown, because its window does not exist yet.
  HWND Item(int page, int id) const { return GetDlgItem(Page(page), id); }

  // Shows a page, the way the sheet does when its tab is clicked.
  HWND Show(int index) {
    // With a null page handle the index picks the page, and the sheet creates that page's window
    // the first time it is shown.
    PropSheet_SetCurSel(sheet, nullptr, index);
    return Page(index);
  }

  // Clicks the tab of a page with the mouse buttons, as a user would.
  void ClickTab(int index) {
    // The button messages go to the tab control at the centre of the tab's rectangle, the path a
    // real click takes, so the sheet's own tab-change handling runs.
    HWND tabs = PropSheet_GetTabControl(sheet);
    RECT item{};
    TabCtrl_GetItemRect(tabs, index, &item);
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tabs, WM_LBUTTONUP, 0, at);
  }

  // The value counts only once OK is pressed, as the cancel tests check.
  void SetText(int page, int id, const std::wstring& text) { SetDlgItemTextW(Page(page), id, text.c_str()); }
  std::wstring Text(int page, int id) const { return TextOf(Item(page, id)); }

  // Picks a combo box row and tells the page, as a selection with the mouse does.
  void Choose(int page, int id, int row) {
    // CB_SETCURSEL alone sends no notification, so the page is told with a CBN_SELCHANGE command
    // that carries the control's handle, as a mouse selection would; row -1 clears the selection.
    SendMessageW(Item(page, id), CB_SETCURSEL, row, 0);
    SendMessageW(Page(page), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(page, id)));
  }

  // TRUE redraws the thumb. The page receives no notification here; OK stores the position, as the
  // page tests check.
  void Slide(int page, int id, int position) { SendMessageW(Item(page, id), TBM_SETPOS, TRUE, position); }
  int SliderPosition(int page, int id) const {
    return static_cast<int>(SendMessageW(Item(page, id), TBM_GETPOS, 0, 0));
  }

  // BM_CLICK presses and releases the button, so an auto check box flips and the page receives
  // BN_CLICKED.
  void Click(int page, int id) { SendMessageW(Item(page, id), BM_CLICK, 0, 0); }
  // Returns once the sheet's thread is back in its message loop: a message sent
  // to it waits until the handler that runs (a closed browser's) has returned.
  void Sync() const { SendMessageW(sheet, WM_NULL, 0, 0); }
  bool Ticked(int page, int id) const { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // Presses OK or Cancel and waits until Config has returned.
  bool Press(int button) {
    // The sheet then closes on its own thread, and WaitClosed waits for Config to return.
    PropSheet_PressButton(sheet, button);
    return WaitClosed();
  }
  bool Ok() { return Press(PSBTN_OK); }
  bool Cancel() { return Press(PSBTN_CANCEL); }

  bool WaitClosed() {
    // The sheet's loop wakes for posted messages only; a real click brings some.
    const bool done = WaitUntil([this] {
      // IsWindow stops the posts once the sheet is destroyed.
      if (IsWindow(sheet)) PostMessageW(sheet, WM_NULL, 0, 0);
      return closed_.load();
    });
    // Joined here so the Config thread has finished before the test reads what it left behind.
    if (done && thread_.joinable()) thread_.join();
    return done;
  }

  HWND sheet = nullptr;
  // The window passed to Config; copied once the sheet has been found.
  HWND owner = nullptr;

 private:
  std::thread thread_;
  // Both atomics are written on the Config thread and read on the test thread.
  std::atomic<HWND> owner_{nullptr};
  std::atomic<bool> closed_{false};
};

// Adds to PluginTest helpers that write quellon.ini sections before Start and read back, after
// Shutdown, what the plug-in stored.
class ConfigSheetTest : public PluginTest {
 protected:
  // Writes quellon.ini (lines of [Switch], then optional [Path] lines) and starts.
  void StartWith(const std::string& switches, const std::string& path = "",
                 DriverVariant driver = DriverVariant::kComplete) {
    // switches is appended as it stands, so each of its lines must carry its own CR LF.
    std::string text = "[Switch]\r\n" + switches;
    if (!path.empty()) text += "[Path]\r\n" + path;
    WriteSettings(text);
    Start(driver);
  }
  // Shuts the plug-in down and starts it again from the file it saved.
  void Restart(DriverVariant driver = DriverVariant::kComplete) {
    Shutdown();
    Start(driver);
  }

  int SavedInt(const wchar_t* key) const {
    // -12345 is returned for an absent key, so a key that was never written shows as that number
    // in a failed expectation.
    return static_cast<int>(GetPrivateProfileIntW(L"Switch", key, -12345, SettingsFile().c_str()));
  }
  std::wstring SavedPdx() const {
    wchar_t text[1024] = {};
    GetPrivateProfileStringW(L"Path", L"PDX", L"<missing>", text, 1024, SettingsFile().c_str());
    return text;
  }
  // FF FE is the UTF-16 little-endian byte order mark; a file holding only those two bytes has no
  // settings in it.
  bool FileUntouched() const { return ReadFileBytes(SettingsFile()) == std::string("\xFF\xFE"); }

  std::wstring WriteSong(const wchar_t* name = L"song.mdx") {
    const std::wstring song = folder.File(name);
    // The MDX has an empty PDX name and a placeholder body; these tests only need Play to accept
    // it.
    EXPECT_TRUE(WriteFileBytes(song, MdxFile("Song", "", "body")));
    return song;
  }
};

// ---- The sheet ------------------------------------------------------------------

TEST_F(ConfigSheetTest, ShowsThreeTabsOwnedByTheCallersWindowWithOkAndCancelOnly) {
  StartWith("");
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  // The sheet's owner must be the window that Config received.
  EXPECT_EQ(GetWindow(sheet.sheet, GW_OWNER), sheet.owner);
  EXPECT_FALSE(IsWindowEnabled(sheet.owner));  // modal to the caller's window

  HWND tabs = PropSheet_GetTabControl(sheet.sheet);
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 3);
  const wchar_t* names[3] = {L"X68Sound", L"Plug-in", L"Channel mask"};
  for (int i = 0; i < 3; ++i) {
    wchar_t text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    // TCM_GETITEMW copies the tab's label into the buffer that pszText points to.
    SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(text), names[i]);
  }

  // It opens on page 0; the other pages exist only once shown.
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet.sheet), sheet.Page(0));
  EXPECT_EQ(sheet.Page(1), nullptr);
  EXPECT_EQ(sheet.Page(2), nullptr);

  HWND ok = GetDlgItem(sheet.sheet, IDOK);
  HWND cancel = GetDlgItem(sheet.sheet, IDCANCEL);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(IsWindowVisible(ok));
  EXPECT_TRUE(IsWindowVisible(cancel));
  constexpr int kApplyButton = 0x3021;
  HWND apply = GetDlgItem(sheet.sheet, kApplyButton);
  // The sheet may have no Apply button or a hidden one; either passes.
  EXPECT_TRUE(apply == nullptr || !IsWindowVisible(apply));

  // Clicking a tab creates and shows its page.
  sheet.ClickTab(2);
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
  ASSERT_NE(sheet.Page(2), nullptr);
  EXPECT_TRUE(IsWindowVisible(sheet.Page(2)));
  // Showing page 2 did not create page 1.
  EXPECT_EQ(sheet.Page(1), nullptr);
  sheet.ClickTab(1);
  EXPECT_NE(sheet.Page(1), nullptr);
  // Once page 1 is current, page 2's window is hidden.
  EXPECT_FALSE(IsWindowVisible(sheet.Page(2)));

  EXPECT_TRUE(sheet.Cancel());
  // When the modal sheet closes, the owner is enabled again, or it was already destroyed by the
  // Config thread after Config returned.
  EXPECT_TRUE(IsWindowEnabled(sheet.owner) || !IsWindow(sheet.owner));
}

// ---- The templates ----------------------------------------------------------------

enum Kind {
  kGroup,
  kLabel,
  kNumberEdit,
  kTextEdit,
  kUpDown,
  kTrackbar,
  kCombo,
  kCheck,
  kDisabledCheck,
  kPushButton,
  kMaskBox
};

// What each kind of control must be: class, style bits that must be set, and a
// mask of the bits that are compared.
struct KindRule {
  const wchar_t* className;
  // Only bits inside mask are compared, so style bits outside it, such as WS_GROUP, may take any
  // value.
  DWORD mask;
  DWORD bits;
};

KindRule RuleOf(Kind kind) {
  // shown puts WS_CHILD, WS_VISIBLE and WS_DISABLED in every mask, so each control must be a
  // visible child, and only kDisabledCheck may be disabled.
  const DWORD shown = WS_CHILD | WS_VISIBLE | WS_DISABLED;
  switch (kind) {
    case kGroup: return {L"button", shown | BS_TYPEMASK, WS_CHILD | WS_VISIBLE | BS_GROUPBOX};
    case kLabel: return {L"static", shown | SS_TYPEMASK, WS_CHILD | WS_VISIBLE | SS_LEFT};
    // The edit mask covers the alignment bits, ES_MULTILINE and ES_NUMBER. A number box must
    // therefore be right-aligned, single-line and digits-only. ES_LEFT is 0, so a text box must
    // carry none of those bits.
    case kNumberEdit:
      return {L"edit",
              shown | ES_NUMBER | ES_RIGHT | ES_CENTER | ES_AUTOHSCROLL | ES_MULTILINE | WS_BORDER | WS_TABSTOP,
              WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case kTextEdit:
      return {L"edit",
              shown | ES_NUMBER | ES_RIGHT | ES_CENTER | ES_AUTOHSCROLL | ES_MULTILINE | WS_BORDER | WS_TABSTOP,
              WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case kUpDown:
      // 0xFF compares the whole low byte of the up-down style, so these four UDS flags must be the
      // only ones set there.
      return {L"msctls_updown32", shown | 0xFF,
              WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS};
    case kTrackbar:
      // TBS_VERT and TBS_NOTICKS are in the mask but not in the bits, so the slider must be
      // horizontal and show ticks on both sides.
      return {L"msctls_trackbar32", shown | WS_TABSTOP | TBS_VERT | TBS_AUTOTICKS | TBS_BOTH | TBS_NOTICKS,
              WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS | TBS_BOTH};
    case kCombo:
      // 3 covers the combo box's type bits, which must equal CBS_DROPDOWNLIST. CBS_SORT must be
      // clear, so rows keep the order in which they were added.
      return {L"combobox", shown | WS_TABSTOP | WS_VSCROLL | CBS_SORT | 3,
              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST};
    case kCheck:
      return {L"button", shown | WS_TABSTOP | BS_TYPEMASK | BS_PUSHLIKE,
              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX};
    case kDisabledCheck:
      return {L"button", shown | WS_TABSTOP | BS_TYPEMASK | BS_PUSHLIKE,
              WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_AUTOCHECKBOX};
    case kPushButton:
      return {L"button", shown | WS_TABSTOP | BS_TYPEMASK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON};
    case kMaskBox:
      // Unlike kCheck, a mask box must be push-like and must not be a tab stop.
      return {L"button", shown | WS_TABSTOP | BS_TYPEMASK | BS_PUSHLIKE,
              WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_PUSHLIKE};
  }
  return {};
}

struct ExpectedItem {
  int id;  // -1: no id
  Kind kind;
  const wchar_t* text;
  // Position and size in dialog units, as the template stores them.
  short x, y, cx, cy;
};

struct ExpectedTemplate {
  int number;
  const wchar_t* caption;
  // Kept in template order, because the test compares items by index.
  std::vector<ExpectedItem> items;
};

// Lists the three page templates, 101 to 103, with their items in the order the resource holds
// them. On page 103 the sixteen mask boxes, ids 1045 to 1060, come first, then the two labels,
// then the group box.
std::vector<ExpectedTemplate> ExpectedTemplates() {
  std::vector<ExpectedItem> mask;
  for (int k = 0; k < 8; ++k) {
    static const wchar_t* digits[] = {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"};
    // First row at y 34, FM 1 to 8 with ids 1045 to 1052, spaced 12 units from x 17: box k = 7
    // sits at 17 + 84 = 101.
    mask.push_back({1045 + k, kMaskBox, digits[k], static_cast<short>(17 + 12 * k), 34, 8, 10});
  }
  for (int k = 0; k < 8; ++k) {
    static const wchar_t* digits[] = {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"};
    // Second row at y 66: PCM 1 to 8, ids 1053 to 1060, at the same x positions.
    mask.push_back({1053 + k, kMaskBox, digits[k], static_cast<short>(17 + 12 * k), 66, 8, 10});
  }
  mask.push_back({-1, kLabel, L"FM mask", 15, 22, 28, 8});
  mask.push_back({-1, kLabel, L"PCM mask", 15, 54, 33, 8});
  mask.push_back({-1, kGroup, L"Mask setting", 7, 7, 224, 84});
  return {
      {101,
       L"X68Sound",
       {{-1, kGroup, L"X68Sound.DLL Setting", 7, 7, 224, 128},
        {-1, kLabel, L"Playback frequency[Hz]", 13, 21, 112, 8},
        {-1, kLabel, L"PCM conversion buffer[ms]", 13, 39, 115, 8},
        {-1, kLabel, L"Speech buffer size[ms]", 13, 58, 114, 8},
        {-1, kLabel, L"Total volume[%]", 13, 77, 63, 8},
        {-1, kLabel, L"50", 119, 78, 8, 8},
        {-1, kLabel, L"300", 189, 78, 14, 8},
        {1008, kNumberEdit, L"", 160, 35, 30, 14},
        {1022, kUpDown, L"", 190, 34, 9, 14},
        {1009, kNumberEdit, L"", 160, 55, 30, 14},
        {1023, kUpDown, L"", 190, 55, 9, 14},
        {1031, kTrackbar, L"", 128, 75, 59, 12},
        {1040, kCheck, L"PCM8 use", 13, 94, 48, 10},
        {1042, kDisabledCheck, L"ROMEO use", 13, 112, 53, 10},
        {1001, kCombo, L"", 160, 18, 57, 80}}},
      {102,
       L"Plug-in",
       {{-1, kGroup, L"Quellon Setting", 7, 7, 224, 76},
        {-1, kLabel, L"PDX directory", 13, 43, 46, 8},
        {-1, kLabel, L"Playback priority", 13, 65, 59, 8},
        {1010, kTextEdit, L"", 69, 40, 134, 14},
        {1041, kDisabledCheck, L"AGC", 69, 22, 30, 10},
        {1015, kPushButton, L"...", 205, 40, 20, 14},
        {-1, kGroup, L"Looping and Fade-out", 7, 85, 224, 50},
        {-1, kLabel, L"Number of loops", 13, 100, 64, 8},
        {-1, kLabel, L"Fade time", 13, 119, 45, 8},
        {-1, kLabel, L"Max Playing time [min]", 115, 100, 71, 8},
        {-1, kLabel, L"Fast", 75, 119, 13, 8},
        {-1, kLabel, L"Late", 151, 119, 15, 8},
        {1006, kNumberEdit, L"", 70, 97, 25, 14},
        {1020, kUpDown, L"", 96, 97, 10, 14},
        {1011, kNumberEdit, L"", 189, 97, 25, 14},
        {1024, kUpDown, L"", 215, 97, 10, 14},
        {1032, kTrackbar, L"", 90, 115, 59, 12},
        {1043, kCheck, L"Hide error details", 125, 22, 90, 10},
        {1002, kCombo, L"", 69, 63, 66, 80},
        {1044, kCheck, L"Enable", 13, 22, 30, 10}}},
      {103, L"Channel mask", mask},
  };
}

TEST_F(ConfigSheetTest, TemplatesHoldTheirControlsInOrder) {
  Load();
  for (const ExpectedTemplate& expected : ExpectedTemplates()) {
    SCOPED_TRACE(expected.number);
    DialogTemplate found;
    // ReadTemplate fills found from the DLL's dialog resource with this number. All three pages
    // share the size 241 by 149 and 9-point MS Shell Dlg.
    ASSERT_TRUE(ReadTemplate(plugin.dll, expected.number, found));
    EXPECT_EQ(found.caption, expected.caption);
    EXPECT_EQ(found.cx, 241);
    EXPECT_EQ(found.cy, 149);
    EXPECT_EQ(found.pointSize, 9);
    EXPECT_EQ(found.font, L"MS Shell Dlg");
    // A page template must be a child window with a caption and must not be a popup.
    EXPECT_EQ(found.style & (WS_CHILD | WS_CAPTION | WS_POPUP), static_cast<DWORD>(WS_CHILD | WS_CAPTION));
    ASSERT_EQ(found.items.size(), expected.items.size());
    for (size_t i = 0; i < found.items.size(); ++i) {
      const TemplateItem& item = found.items[i];
      const ExpectedItem& want = expected.items[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(item.id & 0xFFFF, want.id & 0xFFFF);  // windres writes -1 as 32 bits
      const KindRule rule = RuleOf(want.kind);
      EXPECT_EQ(item.className, rule.className);
      // On failure the style is printed in hex, so the differing bits can be read.
      EXPECT_EQ(item.style & rule.mask, rule.bits) << std::hex << item.style;
      EXPECT_EQ(item.text, want.text);
      EXPECT_EQ(std::vector<short>({item.x, item.y, item.cx, item.cy}),
                std::vector<short>({want.x, want.y, want.cx, want.cy}));
    }
  }
}

TEST_F(ConfigSheetTest, UpDownsTakeThePrecedingEditBoxAsBuddy) {
  StartWith("");
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  // Page 1's controls exist only once it has been shown.
  sheet.Show(1);
  const struct {
    int page, edit, spin, low, high;
  } pairs[] = {{0, 1008, 1022, 1, 200}, {0, 1009, 1023, 1, 500}, {1, 1006, 1020, 1, 99}, {1, 1011, 1024, 1, 60}};
  for (const auto& pair : pairs) {
    HWND spin = sheet.Item(pair.page, pair.spin);
    // UDS_AUTOBUDDY makes the control just before the up-down in z-order its buddy, and the
    // templates list each edit box right before its up-down.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), sheet.Item(pair.page, pair.edit));
    int low = 0, high = 0;
    // UDM_GETRANGE32 writes the lower and upper limits through the two pointers.
    SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, pair.low) << pair.spin;
    EXPECT_EQ(high, pair.high) << pair.spin;
  }
  EXPECT_TRUE(sheet.Cancel());
}

// ---- Page 0 ------------------------------------------------------------------------

TEST_F(ConfigSheetTest, X68SoundPageShowsTheSettingsAndOkStoresTheEditedOnes) {
  StartWith("SampleRate=48000\r\nPCMBuf=7\r\nLate=300\r\nPCM8=0\r\nROMEO=1\r\nTotalVolume=150\r\n");
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  HWND rate = sheet.Item(0, IDC_SAMPLE_RATE);
  EXPECT_EQ(TextOf(rate), L"48000");
  // Six rates, highest first, in the order they were added, because the combo is unsorted.
  ASSERT_EQ(SendMessageW(rate, CB_GETCOUNT, 0, 0), 6);
  const wchar_t* labels[] = {L"96000", L"88200", L"62500", L"48000", L"44100", L"22050"};
  for (int row = 0; row < 6; ++row) {
    wchar_t label[32] = {};
    SendMessageW(rate, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(label));
    EXPECT_EQ(std::wstring(label), labels[row]);
  }
  // The page switches on the combo's extended keyboard interface.
  EXPECT_EQ(SendMessageW(rate, CB_GETEXTENDEDUI, 0, 0), TRUE);
  EXPECT_EQ(sheet.Text(0, IDC_PCM_BUFFER), L"7");
  EXPECT_EQ(sheet.Text(0, IDC_LATE), L"300");
  HWND volume = sheet.Item(0, IDC_TOTAL_VOLUME);
  EXPECT_EQ(SendMessageW(volume, TBM_GETRANGEMIN, 0, 0), 50);
  EXPECT_EQ(SendMessageW(volume, TBM_GETRANGEMAX, 0, 0), 300);
  EXPECT_EQ(SendMessageW(volume, TBM_GETNUMTICS, 0, 0), 6);  // 50, 100, ... 300
  EXPECT_EQ(sheet.SliderPosition(0, IDC_TOTAL_VOLUME), 150);
  EXPECT_FALSE(sheet.Ticked(0, IDC_PCM8));
  EXPECT_TRUE(sheet.Ticked(0, IDC_ROMEO));
  // The ROMEO box shows the stored value but cannot be changed.
  EXPECT_FALSE(IsWindowEnabled(sheet.Item(0, IDC_ROMEO)));

  // Row 1 is 88200.
  sheet.Choose(0, IDC_SAMPLE_RATE, 1);
  sheet.SetText(0, IDC_PCM_BUFFER, L"12");
  sheet.SetText(0, IDC_LATE, L"250");
  sheet.Slide(0, IDC_TOTAL_VOLUME, 275);
  sheet.Click(0, IDC_PCM8);
  EXPECT_TRUE(sheet.Ticked(0, IDC_PCM8));
  ASSERT_TRUE(sheet.Ok());

  // The next song starts the driver with the new values.
  const std::wstring song = WriteSong();
  ASSERT_EQ(module->Play(song.c_str()), 0);
  module->Stop();
  const auto starts = FakeDriverCallsOf(kFakeStart);
  ASSERT_EQ(starts.size(), 1u);
  // Arguments of the recorded start call, by position: the rate, the PCM buffer and Late just
  // confirmed, and the ROMEO flag at position 6.
  EXPECT_EQ(starts[0].args[0], 88200);
  EXPECT_EQ(starts[0].args[2], 12);
  EXPECT_EQ(starts[0].args[3], 250);
  EXPECT_EQ(starts[0].args[6], 1);  // ROMEO
  ASSERT_EQ(FakeDriverCallsOf(kFakeTotalVolume).size(), 1u);
  // The driver takes the volume scaled so that 100 % is 256: 275 % gives 275 * 256 / 100 = 704.
  EXPECT_EQ(FakeDriverCallsOf(kFakeTotalVolume)[0].args[0], 275 * 256 / 100);
  EXPECT_EQ(FakeDriver().pcm8Flag, 1);

  // The settings file is written at Shutdown, so stored values are read only after it.
  Shutdown();
  EXPECT_EQ(SavedInt(L"SampleRate"), 88200);
  EXPECT_EQ(SavedInt(L"PCMBuf"), 12);
  EXPECT_EQ(SavedInt(L"Late"), 250);
  EXPECT_EQ(SavedInt(L"TotalVolume"), 275);
  EXPECT_EQ(SavedInt(L"PCM8"), 1);
  EXPECT_EQ(SavedInt(L"ROMEO"), 1);
}

// A value from the file, the page that shows it, what its control shows, and what
// OK stores without touching the control.
struct ShownValueCase {
  const char* name;
  std::string switches;
  int page;
  int id;
  std::wstring shown;  // the control's text, or the trackbar position as text
  const wchar_t* key;
  // The value the file holds after Shutdown, when OK was pressed without the control being
  // touched.
  int stored;
};

TEST_F(ConfigSheetTest, OddValuesFromTheFileAreShownAsTheSheetCanAndStoredSo) {
  // Combos and sliders can only show their own rows and range, so an odd value falls back or is
  // clamped, and OK stores what is shown. Rates 32000 and 0 show row 0, 96000; a priority outside
  // the rows, or the 50 held when there is no Priority key, shows Normal and is stored as 0.
  // Volume is clamped to 50 to 300 and fade time to 0 to 50.
  const ShownValueCase cases[] = {
      {"rate 32000 shows 96000", "SampleRate=32000\r\n", 0, IDC_SAMPLE_RATE, L"96000", L"SampleRate", 96000},
      {"rate 0 shows 96000", "SampleRate=0\r\n", 0, IDC_SAMPLE_RATE, L"96000", L"SampleRate", 96000},
      {"rate 22050 stays", "SampleRate=22050\r\n", 0, IDC_SAMPLE_RATE, L"22050", L"SampleRate", 22050},
      {"priority 50 shows Normal", "", 1, IDC_PRIORITY, L"Normal", L"Priority", 0},
      {"priority 7 shows Normal", "Priority=7\r\n", 1, IDC_PRIORITY, L"Normal", L"Priority", 0},
      {"priority -2 stays", "Priority=-2\r\n", 1, IDC_PRIORITY, L"Lowest", L"Priority", -2},
      {"priority 1 stays", "Priority=1\r\n", 1, IDC_PRIORITY, L"Higher", L"Priority", 1},
      {"volume 20 shows 50", "TotalVolume=20\r\n", 0, IDC_TOTAL_VOLUME, L"50", L"TotalVolume", 50},
      {"volume 301 shows 300", "TotalVolume=301\r\n", 0, IDC_TOTAL_VOLUME, L"300", L"TotalVolume", 300},
      {"fade 80 shows 50", "FadeTime=80\r\n", 1, IDC_FADE_TIME, L"50", L"FadeTime", 50},
      {"fade -3 shows 0", "FadeTime=-3\r\n", 1, IDC_FADE_TIME, L"0", L"FadeTime", 0},
      // Number boxes show the value as it is; OK clamps it.
      {"PCMBuf 1000 shown, stored 200", "PCMBuf=1000\r\n", 0, IDC_PCM_BUFFER, L"1000", L"PCMBuf", 200},
      {"Late -4 shown, stored 1", "Late=-4\r\n", 0, IDC_LATE, L"-4", L"Late", 1},
      {"Loop 0 shown, stored 1", "Loop=0\r\n", 1, IDC_LOOP, L"0", L"Loop", 1},
      {"Qtime 99 shown, stored 60", "Qtime=99\r\n", 1, IDC_QTIME, L"99", L"Qtime", 60},
  };
  for (const ShownValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own file, so the plug-in left running by the previous case is shut
    // down first.
    if (module != nullptr) Shutdown();
    StartWith(c.switches);
    {
      // The inner scope destroys the OpenSheet, joining its thread, before Shutdown runs.
      OpenSheet sheet(module);
      ASSERT_TRUE(sheet.IsOpen());
      HWND page = sheet.Show(c.page);
      ASSERT_NE(page, nullptr);
      HWND control = GetDlgItem(page, c.id);
      // A trackbar has no text, so its position is turned into text for the comparison.
      const std::wstring shown = ClassOf(control) == L"msctls_trackbar32"
                                     ? std::to_wstring(SendMessageW(control, TBM_GETPOS, 0, 0))
                                     : TextOf(control);
      EXPECT_EQ(shown, c.shown);
      ASSERT_TRUE(sheet.Ok());
    }
    Shutdown();
    EXPECT_EQ(SavedInt(c.key), c.stored);
  }
}

// ---- Number boxes ---------------------------------------------------------------------

struct TypedNumberCase {
  int page;
  int id;
  const wchar_t* typed;
  const wchar_t* key;
  int stored;
};

TEST_F(ConfigSheetTest, NumberBoxesAreReadAndClampedOnOk) {
  // OK reads each box and clamps the value to the box's range. Reading skips leading blanks and
  // stops at the first non-digit: '12abc' gives 12 and '  40' gives 40, while empty text or 'x'
  // reads as 0 and is clamped to 1. A number far too big for the range still stores its top, 200.
  const TypedNumberCase cases[] = {
      {0, IDC_PCM_BUFFER, L"", L"PCMBuf", 1},
      {0, IDC_PCM_BUFFER, L"0", L"PCMBuf", 1},
      {0, IDC_PCM_BUFFER, L"999", L"PCMBuf", 200},
      {0, IDC_PCM_BUFFER, L"200", L"PCMBuf", 200},
      {0, IDC_PCM_BUFFER, L"99999999999999", L"PCMBuf", 200},
      {0, IDC_PCM_BUFFER, L"12abc", L"PCMBuf", 12},
      {0, IDC_PCM_BUFFER, L"  40", L"PCMBuf", 40},
      {0, IDC_LATE, L"600", L"Late", 500},
      {0, IDC_LATE, L"1", L"Late", 1},
      {0, IDC_LATE, L"-30", L"Late", 1},
      {1, IDC_LOOP, L"0", L"Loop", 1},
      {1, IDC_LOOP, L"100", L"Loop", 99},
      {1, IDC_LOOP, L"42", L"Loop", 42},
      {1, IDC_QTIME, L"61", L"Qtime", 60},
      {1, IDC_QTIME, L"x", L"Qtime", 1},
  };
  for (const TypedNumberCase& c : cases) {
    SCOPED_TRACE(Narrow(std::wstring(c.key) + L" <- '" + c.typed + L"'"));
    if (module != nullptr) Shutdown();
    StartWith("");
    {
      OpenSheet sheet(module);
      ASSERT_TRUE(sheet.IsOpen());
      sheet.Show(c.page);
      // Only this one box changes; the rest keep the defaults from the empty [Switch] section.
      sheet.SetText(c.page, c.id, c.typed);
      ASSERT_TRUE(sheet.Ok());
    }
    Shutdown();
    EXPECT_EQ(SavedInt(c.key), c.stored);
  }
}

TEST_F(ConfigSheetTest, ComboBoxWithoutSelectionStoresTheTerminatorValues) {
  StartWith("SampleRate=44100\r\nPriority=2\r\n");
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(1);
    // Row -1 clears the selection, so the combo has no current row when OK reads it.
    sheet.Choose(0, IDC_SAMPLE_RATE, -1);
    sheet.Choose(1, IDC_PRIORITY, -1);
    EXPECT_EQ(sheet.Text(0, IDC_SAMPLE_RATE), L"");
    ASSERT_TRUE(sheet.Ok());
  }
  Shutdown();
  // With no selection the rate stored is 22050, the last row's rate, and the priority stored is 0,
  // which is what Normal stores.
  EXPECT_EQ(SavedInt(L"SampleRate"), 22050);
  EXPECT_EQ(SavedInt(L"Priority"), 0);
}

// ---- Page 1 ------------------------------------------------------------------------

TEST_F(ConfigSheetTest, PluginPageShowsTheSettingsAndOkStoresTheEditedOnes) {
  StartWith("Loop=5\r\nQtime=10\r\nFadeTime=30\r\nPriority=-1\r\nIgnoreError=1\r\nEnable=1\r\nAGC=0\r\n",
            "PDX=E:\\songs\r\n");
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  sheet.Show(1);
  // The stored path gains a final backslash when it is loaded, so the box shows it with one.
  EXPECT_EQ(sheet.Text(1, IDC_PDX_DIRECTORY), L"E:\\songs\\");
  EXPECT_EQ(sheet.Text(1, IDC_LOOP), L"5");
  EXPECT_EQ(sheet.Text(1, IDC_QTIME), L"10");
  EXPECT_TRUE(sheet.Ticked(1, IDC_IGNORE_ERROR));
  EXPECT_TRUE(sheet.Ticked(1, IDC_ENABLE));
  EXPECT_FALSE(sheet.Ticked(1, IDC_AGC));
  EXPECT_FALSE(IsWindowEnabled(sheet.Item(1, IDC_AGC)));
  HWND priority = sheet.Item(1, IDC_PRIORITY);
  // Priority -1 is row 3, Lower; the rows run from Highest at 0 to Lowest at 4.
  EXPECT_EQ(TextOf(priority), L"Lower");
  ASSERT_EQ(SendMessageW(priority, CB_GETCOUNT, 0, 0), 5);
  const wchar_t* labels[] = {L"Highest", L"Higher", L"Normal", L"Lower", L"Lowest"};
  for (int row = 0; row < 5; ++row) {
    wchar_t label[32] = {};
    SendMessageW(priority, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(label));
    EXPECT_EQ(std::wstring(label), labels[row]);
  }
  EXPECT_EQ(SendMessageW(priority, CB_GETEXTENDEDUI, 0, 0), TRUE);
  HWND fade = sheet.Item(1, IDC_FADE_TIME);
  EXPECT_EQ(SendMessageW(fade, TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(SendMessageW(fade, TBM_GETRANGEMAX, 0, 0), 50);
  EXPECT_EQ(SendMessageW(fade, TBM_GETNUMTICS, 0, 0), 6);  // 0, 10, ... 50
  EXPECT_EQ(sheet.SliderPosition(1, IDC_FADE_TIME), 30);

  // Row 0, Highest, is stored as 2, the value of THREAD_PRIORITY_HIGHEST. The stored values run
  // from -2 to 2, as the Win32 thread priorities do.
  sheet.Choose(1, IDC_PRIORITY, 0);
  sheet.SetText(1, IDC_LOOP, L"7");
  sheet.SetText(1, IDC_QTIME, L"20");
  sheet.Slide(1, IDC_FADE_TIME, 40);
  sheet.Click(1, IDC_IGNORE_ERROR);
  ASSERT_TRUE(sheet.Ok());
  // OK with Enable still ticked keeps the MDX type in the list.
  EXPECT_EQ(FileTypes(module), kMdxList);

  // The next song: measured with the new loop count, decoded at the new priority.
  const std::wstring song = WriteSong();
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return FakeDriver().blocksRendered.load() >= 1; }));
  // The thread that made the first GetPCM call is the decode thread, and its priority must be the
  // one just chosen.
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, FakeDriverCallsOf(kFakeGetPCM).front().threadId);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  CloseHandle(thread);
  module->Stop();
  ASSERT_EQ(FakeDriverCallsOf(kFakeMeasurePlayTime).size(), 1u);
  // args[4] of the play-time measurement is the loop count.
  EXPECT_EQ(FakeDriverCallsOf(kFakeMeasurePlayTime)[0].args[4], 7);

  Shutdown();
  EXPECT_EQ(SavedInt(L"Priority"), 2);
  EXPECT_EQ(SavedInt(L"Loop"), 7);
  EXPECT_EQ(SavedInt(L"Qtime"), 20);
  EXPECT_EQ(SavedInt(L"FadeTime"), 40);
  // Hide error details started ticked and was clicked once, so it is stored clear.
  EXPECT_EQ(SavedInt(L"IgnoreError"), 0);
  EXPECT_EQ(SavedInt(L"Enable"), 1);
  EXPECT_EQ(SavedInt(L"AGC"), 0);
  // The saved path keeps the single backslash it was loaded with.
  EXPECT_EQ(SavedPdx(), L"E:\\songs\\");
}

struct PdxCase {
  const char* name;
  std::wstring typed;
  std::wstring stored;
};

TEST_F(ConfigSheetTest, PdxDirectoryIsStoredWithOneFinalBackslash) {
  const std::wstring longText(300, L'a');
  // Typed text is cut to the box's limit before the final backslash is considered: 300 a's keep
  // 259 with no backslash, while 258 a's get one and become 259 characters. Only a backslash
  // counts as final, and empty text stands for the current folder.
  const PdxCase cases[] = {
      {"empty becomes the current directory", L"", L".\\"},
      {"backslash appended", L"D:\\pdx", L"D:\\pdx\\"},
      {"final backslash kept", L"D:\\pdx\\", L"D:\\pdx\\"},
      {"root kept", L"C:\\", L"C:\\"},
      {"relative name", L"pdx", L"pdx\\"},
      {"slash is no backslash", L"D:/pdx/", L"D:/pdx/\\"},
      // 259 characters fill the field: no room for the backslash, kept as they are.
      {"long text cut to 259 characters", longText, longText.substr(0, 259)},
      {"258 characters get their backslash", longText.substr(0, 258), longText.substr(0, 258) + L"\\"},
  };
  for (const PdxCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (module != nullptr) Shutdown();
    StartWith("", "PDX=C:\\before\\\r\n");
    {
      OpenSheet sheet(module);
      ASSERT_TRUE(sheet.IsOpen());
      sheet.Show(1);
      sheet.SetText(1, IDC_PDX_DIRECTORY, c.typed);
      ASSERT_TRUE(sheet.Ok());
    }
    Shutdown();
    EXPECT_EQ(SavedPdx(), c.stored);
  }
}

TEST_F(ConfigSheetTest, ClearingEnableDropsTheFileTypeAtOnceAndForLaterStarts) {
  StartWith("");
  ASSERT_EQ(FileTypes(module), kMdxList);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(1);
    ASSERT_TRUE(sheet.Ticked(1, IDC_ENABLE));
    sheet.Click(1, IDC_ENABLE);
    ASSERT_TRUE(sheet.Ok());
  }
  // OK removes the type from the module's list right away, without a restart.
  EXPECT_EQ(FileTypes(module), kNoList);
  // After a restart the cleared Enable is read back from the file, and the list stays empty.
  Restart();
  EXPECT_EQ(SavedInt(L"Enable"), 0);
  EXPECT_EQ(FileTypes(module), kNoList);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(1);
    EXPECT_FALSE(sheet.Ticked(1, IDC_ENABLE));
    // Ticking it again brings the type back at once.
    sheet.Click(1, IDC_ENABLE);
    ASSERT_TRUE(sheet.Ok());
  }
  EXPECT_EQ(FileTypes(module), kMdxList);
}

TEST_F(ConfigSheetTest, OkAfterOnlyTheFirstPageKeepsThePluginPageFieldsButSavesAll) {
  // Enable=2 leaves the file type off. Loop, Qtime and FadeTime are out of range, and they reach
  // the file unchanged because page 1 never existed.
  StartWith("Loop=0\r\nQtime=99\r\nFadeTime=80\r\nAGC=1\r\nIgnoreError=0\r\nEnable=2\r\nPCMBuf=1000\r\n",
            "PDX=D:\\pdx\r\n");
  ASSERT_EQ(FileTypes(module), kNoList);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    // OK right away: only page 0 was created, so only its fields are read back from controls.
    ASSERT_TRUE(sheet.Ok());
  }
  EXPECT_EQ(FileTypes(module), kNoList);
  Shutdown();
  EXPECT_EQ(SavedInt(L"Loop"), 0);
  EXPECT_EQ(SavedInt(L"Qtime"), 99);
  EXPECT_EQ(SavedInt(L"FadeTime"), 80);
  // With no Priority key, the 50 the plug-in holds is written back as it is.
  EXPECT_EQ(SavedInt(L"Priority"), 50);
  EXPECT_EQ(SavedInt(L"AGC"), 1);
  EXPECT_EQ(SavedInt(L"IgnoreError"), 0);
  EXPECT_EQ(SavedInt(L"Enable"), 2);
  EXPECT_EQ(SavedPdx(), L"D:\\pdx\\");
  // Page 0 applied: its fields are clamped and written, the rest at their defaults.
  EXPECT_EQ(SavedInt(L"PCMBuf"), 200);
  EXPECT_EQ(SavedInt(L"SampleRate"), 22050);
  EXPECT_EQ(SavedInt(L"Late"), 500);
  EXPECT_EQ(SavedInt(L"TotalVolume"), 100);
}

struct DisabledCase {
  std::string switches;
  bool ticked;
  int stored;
};

TEST_F(ConfigSheetTest, DisabledBoxesShowTheStoredStateAndOkWritesItBack) {
  // AGC and ROMEO follow the file, and no key at all reads as clear.
  const DisabledCase cases[] = {{"AGC=1\r\nROMEO=1\r\n", true, 1}, {"AGC=0\r\nROMEO=0\r\n", false, 0}, {"", false, 0}};
  for (const DisabledCase& c : cases) {
    SCOPED_TRACE(c.switches);
    if (module != nullptr) Shutdown();
    StartWith(c.switches);
    {
      OpenSheet sheet(module);
      ASSERT_TRUE(sheet.IsOpen());
      sheet.Show(1);
      for (auto [page, id] : {std::pair{0, IDC_ROMEO}, std::pair{1, IDC_AGC}}) {
        EXPECT_FALSE(IsWindowEnabled(sheet.Item(page, id)));
        EXPECT_EQ(sheet.Ticked(page, id), c.ticked);
      }
      ASSERT_TRUE(sheet.Ok());
    }
    Shutdown();
    EXPECT_EQ(SavedInt(L"AGC"), c.stored);
    EXPECT_EQ(SavedInt(L"ROMEO"), c.stored);
  }
}

// ---- Cancel -------------------------------------------------------------------------

struct CloseWay {
  const char* name;
  std::function<void(OpenSheet&)> close;
};

TEST_F(ConfigSheetTest, EveryWayOfCancellingLeavesTheSettingsAlone) {
  // Four ways of closing without OK, each sent or posted so that the sheet's thread handles it.
  // Before each one, fields on both pages are changed.
  const CloseWay ways[] = {
      {"Cancel pressed", [](OpenSheet& s) { PropSheet_PressButton(s.sheet, PSBTN_CANCEL); }},
      {"Cancel button clicked", [](OpenSheet& s) { PostMessageW(GetDlgItem(s.sheet, IDCANCEL), BM_CLICK, 0, 0); }},
      {"Escape key", [](OpenSheet& s) { PostMessageW(s.Item(1, IDC_LOOP), WM_KEYDOWN, VK_ESCAPE, 0x00010001); }},
      {"close box", [](OpenSheet& s) { PostMessageW(s.sheet, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const CloseWay& way : ways) {
    SCOPED_TRACE(way.name);
    if (module != nullptr) Shutdown();
    StartWith("", "PDX=C:\\kept\\\r\n");
    {
      OpenSheet sheet(module);
      ASSERT_TRUE(sheet.IsOpen());
      sheet.Show(1);
      sheet.Choose(0, IDC_SAMPLE_RATE, 0);
      sheet.SetText(0, IDC_PCM_BUFFER, L"77");
      sheet.SetText(1, IDC_LOOP, L"9");
      sheet.SetText(1, IDC_PDX_DIRECTORY, L"D:\\other");
      // Enable starts ticked, so this click clears it; the type list is checked afterwards to show
      // the change was not applied.
      sheet.Click(1, IDC_ENABLE);
      way.close(sheet);
      ASSERT_TRUE(sheet.WaitClosed());
    }
    EXPECT_EQ(FileTypes(module), kMdxList);
    // Nothing confirmed: the next song still uses the old values.
    const std::wstring song = WriteSong();
    ASSERT_EQ(module->Play(song.c_str()), 0);
    module->Stop();
    ASSERT_FALSE(FakeDriverCallsOf(kFakeStart).empty());
    // 22050, 5 and 3 are what the plug-in uses with an empty [Switch] section: the rate, the PCM
    // buffer and the loop count.
    EXPECT_EQ(FakeDriverCallsOf(kFakeStart).back().args[0], 22050);
    EXPECT_EQ(FakeDriverCallsOf(kFakeStart).back().args[2], 5);
    EXPECT_EQ(FakeDriverCallsOf(kFakeMeasurePlayTime).back().args[4], 3);
    Shutdown();
    // Nothing confirmed, so Quit leaves the test's own file byte for byte.
    EXPECT_EQ(ReadFileBytes(SettingsFile()), "[Switch]\r\n[Path]\r\nPDX=C:\\kept\\\r\n");
  }
}

TEST_F(ConfigSheetTest, CancelAfterAFreshStartLeavesTheNewFileAsTwoBytes) {
  // No settings file is written first; the one found after Shutdown must hold only the byte order
  // mark.
  Start();
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.SetText(0, IDC_LATE, L"100");
    ASSERT_TRUE(sheet.Cancel());
  }
  Shutdown();
  EXPECT_TRUE(FileUntouched());
}

// ---- Playback meanwhile --------------------------------------------------------------

TEST_F(ConfigSheetTest, LoopAndFadeTimeConfirmedDuringPlaybackReachTheNextBlock) {
  StartWith("Loop=99\r\nFadeTime=19\r\n");
  // Manual output with no room holds the decode thread before its first block, so the values
  // confirmed below are in place when it renders.
  Output.mode = kOutputManual;
  Output.canWrite = 0;  // the decode thread waits for room
  // One block per loop makes the loop counter equal the number of blocks rendered.
  FakeDriver().blocksPerLoop = 1;
  const std::wstring song = WriteSong();
  ASSERT_EQ(module->Play(song.c_str()), 0);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(1);
    sheet.SetText(1, IDC_LOOP, L"2");
    sheet.Slide(1, IDC_FADE_TIME, 33);
    ASSERT_TRUE(sheet.Ok());
  }
  EXPECT_EQ(FakeDriver().blocksRendered.load(), 0);
  // 1 << 20 bytes of room let the decode thread run on.
  Output.canWrite = 1 << 20;
  // The fade-out request comes once the loop limit just set is reached.
  ASSERT_TRUE(WaitUntil([] {
    for (const auto& call : FakeDriverCallsOf(kFakeRequest)) {
      if (call.args[0] == kRequestFadeOut) return true;
    }
    return false;
  }));
  module->Stop();
  const auto calls = FakeDriverCalls();
  int blocks = 0;
  for (const auto& call : calls) {
    if (call.call == kFakeGetPCM) ++blocks;
    if (call.call == kFakeRequest && call.args[0] == kRequestFadeOut) {
      // args[1] carries the fade time set on the sheet, 33.
      EXPECT_EQ(call.args[1], 33);
      EXPECT_EQ(blocks, 2);  // the loop counter reached 2 after two blocks
      break;
    }
  }
}

// ---- The folder browser ----------------------------------------------------------------

// The folder browser the page opens: a dialog showing the title text.
HWND FindBrowser() {
  // The browser's title text sits in a Static child, so each dialog's Static children are searched
  // for it; the dialog's own caption is a different text.
  return FindDialogOf(GetCurrentProcessId(), [](HWND window) {
    HWND child = nullptr;
    while ((child = FindWindowExW(window, child, L"Static", nullptr)) != nullptr) {
      wchar_t text[64] = {};
      GetWindowTextW(child, text, 64);
      if (wcscmp(text, L"Select PDX directory") == 0) return true;
    }
    return false;
  });
}

// The folder chosen in the browsers below. Wine's browser selects system folders
// reliably when told to, but not folders inside the test's own temporary folder,
// so the Windows folder stands in for a PDX folder.
std::wstring ChosenFolder() {
  wchar_t path[MAX_PATH] = {};
  // GetWindowsDirectoryW gives the path without a final backslash, as the shell returns it.
  GetWindowsDirectoryW(path, MAX_PATH);
  return path;
}

// Opens the browser from button 1015 (posted: the click runs the browser's modal
// loop on the sheet's thread) and returns it.
HWND OpenBrowser(OpenSheet& sheet) {
  // A sent click would not return until the browser closed, because the browser's modal loop runs
  // inside the click handler.
  PostMessageW(sheet.Item(1, IDC_BROWSE_PDX), BM_CLICK, 0, 0);
  HWND browser = nullptr;
  WaitUntil([&] { return (browser = FindBrowser()) != nullptr; });
  return browser;
}

// Selects `path` in the browser's folder tree and presses OK or Cancel.
void CloseBrowser(HWND browser, const std::wstring& path, int button) {
  // TRUE means lParam is a path string. The command posted next closes the browser as a press of
  // that button would.
  SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(browser, WM_COMMAND, button, 0);
  WaitUntil([&] { return !IsWindow(browser); });
}

TEST_F(ConfigSheetTest, BrowsingToAFolderFillsTheBoxAndOkStoresItWithABackslash) {
  StartWith("", "PDX=C:\\before\\\r\n");
  const std::wstring chosen = ChosenFolder();
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  sheet.Show(1);
  HWND browser = OpenBrowser(sheet);
  ASSERT_NE(browser, nullptr);
  // Owned by the page, that is by the sheet, the page's top-level window.
  EXPECT_EQ(GetWindow(browser, GW_OWNER), sheet.sheet);
  // The browser is modal to the sheet, which stays disabled while it is open.
  EXPECT_FALSE(IsWindowEnabled(sheet.sheet));
  CloseBrowser(browser, chosen, IDOK);
  ASSERT_FALSE(IsWindow(browser));
  // The box holds the folder's path as the shell gives it: no final backslash.
  ASSERT_TRUE(WaitUntil([&] { return sheet.Text(1, IDC_PDX_DIRECTORY) != L"C:\\before\\"; }));
  EXPECT_EQ(sheet.Text(1, IDC_PDX_DIRECTORY), chosen);
  ASSERT_TRUE(sheet.Ok());
  Shutdown();
  // OK adds the final backslash that the shell's path lacks.
  EXPECT_EQ(SavedPdx(), chosen + L"\\");
}

TEST_F(ConfigSheetTest, CancelledBrowserChangesNothingAndCancelAfterBrowsingKeepsTheDirectory) {
  StartWith("", "PDX=C:\\before\\\r\n");
  const std::wstring chosen = ChosenFolder();
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  sheet.Show(1);
  // First the browser is cancelled after a folder was selected: the box keeps its text.
  HWND browser = OpenBrowser(sheet);
  ASSERT_NE(browser, nullptr);
  CloseBrowser(browser, chosen, IDCANCEL);
  ASSERT_FALSE(IsWindow(browser));
  // The click handler must have returned before the box is read, or its update could still arrive
  // later.
  sheet.Sync();
  EXPECT_EQ(sheet.Text(1, IDC_PDX_DIRECTORY), L"C:\\before\\");
  // Then a folder is chosen, and the sheet cancelled.
  browser = OpenBrowser(sheet);
  ASSERT_NE(browser, nullptr);
  CloseBrowser(browser, chosen, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return sheet.Text(1, IDC_PDX_DIRECTORY) == chosen; }));
  ASSERT_TRUE(sheet.Cancel());
  Shutdown();
  EXPECT_EQ(SavedPdx(), L"C:\\before\\");
  // The file is byte for byte as the test wrote it, so the Cancel left nothing for Quit to save.
  EXPECT_EQ(ReadFileBytes(SettingsFile()), "[Switch]\r\n[Path]\r\nPDX=C:\\before\\\r\n");
}

// ---- The channel mask ------------------------------------------------------------------

TEST_F(ConfigSheetTest, MaskBoxesStartClearAndEachClickWritesTheWholeMask) {
  StartWith("");
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  sheet.ClickTab(2);
  ASSERT_NE(sheet.Page(2), nullptr);
  for (int id = IDC_MASK_FIRST; id <= IDC_MASK_LAST; ++id) EXPECT_FALSE(sheet.Ticked(2, id)) << id;

  SetMaskWord(0xBEEF);             // so that the first write shows
  sheet.Click(2, IDC_MASK_FIRST);  // FM 1
  EXPECT_EQ(MaskWord(), 0x0001);
  sheet.Click(2, IDC_MASK_LAST);  // PCM 8
  // FM boxes are bits 0 to 7 and PCM boxes bits 8 to 15, so PCM 8 is 0x8000, and with FM 1 the
  // word is 0x8001.
  EXPECT_EQ(MaskWord(), 0x8001);
  EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_FIRST));
  EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_LAST));
  sheet.Click(2, IDC_MASK_FIRST);
  EXPECT_EQ(MaskWord(), 0x8000);
  sheet.Click(2, IDC_MASK_LAST);
  EXPECT_EQ(MaskWord(), 0x0000);

  // Box 1045 + k is bit k, and the mask is rebuilt from the boxes, not toggled.
  for (int bit = 0; bit < 16; ++bit) {
    sheet.Click(2, IDC_MASK_FIRST + bit);
    EXPECT_EQ(MaskWord(), 1u << bit) << bit;
    // With 0x5A5A in the word, the unticking click must give 0, not 0x5A5A with one bit flipped.
    SetMaskWord(0x5A5A);
    sheet.Click(2, IDC_MASK_FIRST + bit);
    EXPECT_EQ(MaskWord(), 0) << bit;
  }
  // A command from a box that did not change still rebuilds the mask.
  sheet.Click(2, IDC_MASK_FIRST + 3);
  SetMaskWord(0);
  // BN_SETFOCUS from the unticked box at bit 9 still rebuilds the word from the boxes, where only
  // bit 3 is ticked, giving 0x0008.
  SendMessageW(sheet.Page(2), WM_COMMAND, MAKEWPARAM(IDC_MASK_FIRST + 9, BN_SETFOCUS), 0);
  EXPECT_EQ(MaskWord(), 0x0008);
  // Other commands write nothing.
  SetMaskWord(0);
  // Ids just outside the box range, one above the last and one below the first, are ignored.
  SendMessageW(sheet.Page(2), WM_COMMAND, MAKEWPARAM(IDC_MASK_LAST + 1, BN_CLICKED), 0);
  SendMessageW(sheet.Page(2), WM_COMMAND, MAKEWPARAM(IDC_MASK_FIRST - 1, BN_CLICKED), 0);
  EXPECT_EQ(MaskWord(), 0);
  // The mask touches no driver entry point: only the work area.
  for (const auto& call : FakeDriverCalls()) EXPECT_NE(call.call, kFakeRequest);
  ASSERT_TRUE(sheet.Cancel());
}

TEST_F(ConfigSheetTest, MaskOutlivesCancelOkAndTheSheetAndIsShownOnReopening) {
  StartWith("");
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    sheet.Click(2, IDC_MASK_FIRST + 2);
    sheet.Click(2, IDC_MASK_FIRST + 9);
    // Cancel does not undo the mask, because each click already wrote it.
    ASSERT_TRUE(sheet.Cancel());
  }
  // Bits 2 and 9: 0x0004 | 0x0200 = 0x0204.
  EXPECT_EQ(MaskWord(), 0x0204);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    // On reopening, the boxes are set from the mask the plug-in holds.
    for (int bit = 0; bit < 16; ++bit) EXPECT_EQ(sheet.Ticked(2, IDC_MASK_FIRST + bit), bit == 2 || bit == 9) << bit;
    sheet.Click(2, IDC_MASK_FIRST + 2);
    ASSERT_TRUE(sheet.Ok());
  }
  // Unticking bit 2 leaves bit 9 alone: 0x0200.
  EXPECT_EQ(MaskWord(), 0x0200);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_FIRST + 9));
    EXPECT_FALSE(sheet.Ticked(2, IDC_MASK_FIRST + 2));
    ASSERT_TRUE(sheet.Cancel());
  }
  // OK on a sheet whose settings pages did nothing still marks the settings
  // changed; the mask itself is never saved.
  Shutdown();
  EXPECT_EQ(ReadFileBytes(SettingsFile()).find("Mask"), std::string::npos);
}

TEST_F(ConfigSheetTest, MaskSetDuringOneSongAppliesToTheNextSongs) {
  StartWith("");
  const std::wstring first = WriteSong(L"first.mdx");
  const std::wstring second = WriteSong(L"second.mdx");
  ASSERT_EQ(module->Play(first.c_str()), 0);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    sheet.Click(2, IDC_MASK_FIRST);
    sheet.Click(2, IDC_MASK_FIRST + 8);
    EXPECT_EQ(MaskWord(), 0x0101);  // at once, while the song plays
    ASSERT_TRUE(sheet.Cancel());
  }
  module->Stop();
  for (const std::wstring& song : {second, first}) {
    SetMaskWord(0);  // as a driver that clears its work area on start would
    ASSERT_EQ(module->Play(song.c_str()), 0);
    // After each start the plug-in writes its remembered mask into the work area, so the cleared
    // word is 0x0101 again for either song.
    EXPECT_EQ(MaskWord(), 0x0101);
    module->Stop();
  }
}

TEST_F(ConfigSheetTest, MaskIsClearAgainAfterTheNextStart) {
  StartWith("");
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    sheet.Click(2, IDC_MASK_FIRST + 4);
    ASSERT_TRUE(sheet.Ok());
  }
  EXPECT_EQ(MaskWord(), 0x0010);
  Restart();
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    // After a restart the plug-in's mask is clear again.
    for (int id = IDC_MASK_FIRST; id <= IDC_MASK_LAST; ++id) EXPECT_FALSE(sheet.Ticked(2, id)) << id;
    ASSERT_TRUE(sheet.Cancel());
  }
  const std::wstring song = WriteSong();
  // Setting 0xFFFF before Play shows that the start writes the cleared mask, rather than leaving
  // the word as it was.
  SetMaskWord(0xFFFF);
  ASSERT_EQ(module->Play(song.c_str()), 0);
  EXPECT_EQ(MaskWord(), 0);
  module->Stop();
}

// ---- Without the driver -------------------------------------------------------------------

TEST_F(ConfigSheetTest, WithoutTheDriverMaskClicksChangeOnlyTheBoxesAndQuitStillSaves) {
  {
    BoxWatcher boxes;  // answers "Failed to load mxdrv.dll."
    StartWith("", "", DriverVariant::kMissing);
    // Exactly one message box is shown while the plug-in starts without its driver.
    ASSERT_EQ(boxes.Stop().size(), 1u);
  }
  // A known word shows that the clicks below leave the work area alone when there is no driver.
  SetMaskWord(0x1234);
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    sheet.Click(2, IDC_MASK_FIRST + 1);
    sheet.Click(2, IDC_MASK_LAST);
    EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_FIRST + 1));
    EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_LAST));
    sheet.SetText(0, IDC_PCM_BUFFER, L"33");
    ASSERT_TRUE(sheet.Ok());
  }
  {
    OpenSheet sheet(module);
    ASSERT_TRUE(sheet.IsOpen());
    sheet.Show(2);
    EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_FIRST + 1));
    EXPECT_TRUE(sheet.Ticked(2, IDC_MASK_LAST));
    ASSERT_TRUE(sheet.Cancel());
  }
  EXPECT_EQ(MaskWord(), 0x1234);
  // No driver was loaded, so no call was recorded.
  EXPECT_TRUE(FakeDriverCalls().empty());
  Shutdown();
  EXPECT_EQ(SavedInt(L"PCMBuf"), 33);
  EXPECT_EQ(SavedInt(L"SampleRate"), 22050);
  // The file had no PDX key, so the plug-in writes its default, c:\.
  EXPECT_EQ(SavedPdx(), L"c:\\");
}

// Pictures of the three pages for a person to look at: build/<…>/artifacts.
TEST_F(ConfigSheetTest, ScreenshotOfEachPage) {
  StartWith("", "PDX=C:\\songs\\pdx\\\r\n");
  // Two levels above the test binary's folder; CreateDirectoryW keeps a folder that already
  // exists.
  const std::wstring artifacts = TestBinaryFolder() + L"\\..\\..\\artifacts";
  CreateDirectoryW(artifacts.c_str(), nullptr);
  OpenSheet sheet(module);
  ASSERT_TRUE(sheet.IsOpen());
  // A fixed spot at the top of the z-order, so the capture shows the sheet rather than whatever
  // covers it.
  SetWindowPos(sheet.sheet, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
  const wchar_t* names[3] = {L"config_page0_x68sound.bmp", L"config_page1_plugin.bmp",
                             L"config_page2_channel_mask.bmp"};
  for (int page = 0; page < 3; ++page) {
    sheet.Show(page);
    if (page == 2) {
      sheet.Click(2, IDC_MASK_FIRST);       // one pressed FM box
      sheet.Click(2, IDC_MASK_FIRST + 15);  // and one pressed PCM box
    }
    // Forces every child to repaint now; Sync then waits until the sheet's thread is back in its
    // loop.
    RedrawWindow(sheet.sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    sheet.Sync();
    const std::wstring path = artifacts + L"\\" + names[page];
    // A page drawn on the screen has its frame, texts and controls in many colours
    // (taken again until the sheet's thread has drawn it).
    EXPECT_TRUE(WaitUntil([&] { return CaptureWindow(sheet.sheet, path) > 4u; })) << Narrow(path);
  }
  EXPECT_TRUE(sheet.Cancel());
}

}  // namespace
