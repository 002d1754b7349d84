/*
 * Finds a loaded module's import table in memory, walks each library's name table beside its
 * address table, and points every by-name entry for `function` at `replacement`. The slot is made
 * writable only while it is swapped. The search goes on after a match, so every library that
 * supplies the name is redirected, and `original` ends up holding the last slot replaced.
 */
#include "import_hooks.h"

#include <cstring>

bool RedirectImport(HMODULE module, const char* function, void* replacement, void** original) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The module handle is its load address, so the headers are read straight from memory.
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return false;

  bool found = false;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       library->Name != 0; ++library) {
    // The names come from the lookup table; the address table beside it is what
    // the loader filled in and what the DLL's calls go through.
    if (library->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      // Ordinal imports carry no name to compare, so they are skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection)) {
        return false;
      }
      *original = reinterpret_cast<void*>(addresses->u1.Function);
      addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      // Puts back the slot's previous protection; the result is not checked.
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
      found = true;
    }
  }
  // Stays false when no by-name entry matched in any library.
  return found;
}
