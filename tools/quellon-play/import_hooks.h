// Redirects the calls a loaded DLL makes to one imported function: its entries in
// the DLL's import address table point to another function instead. The DLL's own
// file and code stay as they are; only this process's copy of the table changes.
#pragma once

#include <windows.h>

// Points every import of `function` (by name, from any library) in `module` at
// `replacement`; `original` receives the address the table held. Returns false
// when the module imports no such function or its table cannot be written.
bool RedirectImport(HMODULE module, const char* function, void* replacement, void** original);
