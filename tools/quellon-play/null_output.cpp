/*
 * A static Out_Module whose callbacks do nothing and return zero. NullOutputModule hands out the
 * address of this one shared record.
 */
#include "null_output.h"

namespace {

void QUELLON_CDECL NoWindow(HWND) {}
void QUELLON_CDECL Nothing() {}
int QUELLON_CDECL Open(int, int, int, int, int) { return 0; }
int QUELLON_CDECL Write(char*, int) { return 0; }
int QUELLON_CDECL Zero() { return 0; }
int QUELLON_CDECL Pause(int) { return 0; }
void QUELLON_CDECL Ignore(int) {}

char kDescription[] = "quellon-play null output";

// The initialiser is positional, so its order must follow Out_Module's fields.
Out_Module Module = {
    0x10,    kDescription, 0,    nullptr, nullptr, NoWindow, NoWindow, Nothing, Nothing, Open,
    Nothing, Write,        Zero, Zero,    Pause,   Ignore,   Ignore,   Ignore,  Zero,    Zero,
};

}  // namespace

Out_Module* NullOutputModule() { return &Module; }
