/*
 * Walks a DLGTEMPLATEEX resource with one cursor that small lambdas advance: 16- and 32-bit
 * fields, zero-ended UTF-16 strings, and name-or-ordinal fields. The header fills the dialog's
 * style, size, caption and font, and each control record then fills one TemplateItem.
 */
#include "dialog_template.h"

#include <cstdint>
#include <cstring>
#include <cwctype>

bool ReadTemplate(HMODULE module, int number, DialogTemplate& result) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), MAKEINTRESOURCEW(5));  // RT_DIALOG
  if (found == nullptr) return false;
  const auto* base = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  const uint8_t* at = base;
  // memcpy rather than a pointer cast, since the cursor need not be aligned for the wider type.
  auto word = [&] {
    uint16_t v;
    std::memcpy(&v, at, 2);
    at += 2;
    return v;
  };
  auto dword = [&] {
    uint32_t v;
    std::memcpy(&v, at, 4);
    at += 4;
    return v;
  };
  auto text = [&] {
    std::wstring value;
    for (uint16_t c = word(); c != 0; c = word()) value += static_cast<wchar_t>(c);
    return value;
  };
  // A name or an ordinal; predefined control classes come as ordinals.
  auto nameOrOrdinal = [&]() -> std::wstring {
    uint16_t first;
    std::memcpy(&first, at, 2);
    if (first == 0xFFFF) {
      at += 2;
      const uint16_t ordinal = word();
      const wchar_t* names[] = {L"button", L"edit", L"static", L"listbox", L"scrollbar", L"combobox"};
      // Ordinals 0x80 to 0x85 map in order to the six predefined classes, e.g. 0x82 gives
      // "static". Any other ordinal becomes "#" and its decimal number.
      return ordinal >= 0x80 && ordinal <= 0x85 ? names[ordinal - 0x80] : L"#" + std::to_wstring(ordinal);
    }
    return text();
  };
  // An extended template opens with version 1 and then the 0xFFFF signature. A wrong first word
  // stops before the second is read.
  if (word() != 1 || word() != 0xFFFF) return false;  // DLGTEMPLATEEX only
  dword();                                            // help id
  dword();                                            // extended style
  result.style = dword();
  const uint16_t count = word();
  // The dialog's x and y, which the result does not keep.
  word();
  word();
  result.cx = static_cast<short>(word());
  result.cy = static_cast<short>(word());
  nameOrOrdinal();  // menu
  nameOrOrdinal();  // class
  result.caption = text();
  if (result.style & DS_SETFONT) {
    result.pointSize = word();
    word();  // weight
    word();  // italic, character set
    result.font = text();
  }
  for (int i = 0; i < count; ++i) {
    // Each item starts on a 4-byte boundary counted from the resource's start: an offset of 37
    // rounds up to 40, and 40 stays 40.
    at = base + ((at - base + 3) & ~3);
    TemplateItem item;
    dword();  // help id
    dword();  // extended style
    item.style = dword();
    item.x = static_cast<short>(word());
    item.y = static_cast<short>(word());
    item.cx = static_cast<short>(word());
    item.cy = static_cast<short>(word());
    item.id = static_cast<int>(dword());
    std::wstring name = nameOrOrdinal();
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    item.className = name;
    item.text = nameOrOrdinal();
    // The word holds the byte count of the creation data after it, which is skipped. The next
    // item's alignment absorbs any padding.
    at += word();  // creation data
    result.items.push_back(item);
  }
  return true;
}
