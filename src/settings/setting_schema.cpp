/*
 * Implements name lookup, the sheet's keep rule and PDX folder shaping over kSettingKeys. A
 * compile-time check confirms that each row sits at the index of its id, which SettingKey relies
 * on.
 */
#include "settings/setting_schema.h"

namespace {

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool SameKeyName(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == L'\0') return true;
  }
}

// Each row's id is its index, so SettingKey can index the table.
constexpr bool RowsInIdOrder() {
  for (int i = 0; i < kSettingKeyCount; ++i) {
    if (static_cast<int>(kSettingKeys[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsInIdOrder(), "kSettingKeys lists the keys in SettingId order");

}  // namespace

const SettingKeyInfo* FindSettingKey(const wchar_t* name) {
  if (name == nullptr) return nullptr;
  for (const SettingKeyInfo& key : kSettingKeys) {
    if (SameKeyName(key.name, name)) return &key;
  }
  return nullptr;
}

bool SheetKeeps(const SettingKeyInfo& key, int32_t value) {
  // Keys with choices ignore minimum and maximum. Priority's default 50 is in no row, so it is not
  // kept even though a file may hold it.
  if (key.choices != nullptr) return FindChoiceRow(key.choices, value, -1) >= 0;
  return value >= key.minimum && value <= key.maximum;
}

void MakePdxFolder(const wchar_t* text, wchar_t (&folder)[kPdxFolderUnits]) {
  size_t length = 0;
  while (text != nullptr && length < kPdxFolderUnits - 1 && text[length] != L'\0') {
    folder[length] = text[length];
    ++length;
  }
  // "C:\x" becomes "C:\x\"; empty text becomes "\". A 259-character text leaves no room for the
  // backslash and stays as it is.
  if ((length == 0 || folder[length - 1] != L'\\') && length < kPdxFolderUnits - 1) folder[length++] = L'\\';
  folder[length] = L'\0';
}
