// FM voice definitions to the 27-byte voice record of the song file, in either
// dialect:
//   ours          @n = { FL CON mask  then rows M1 M2 C1 C2 }
//   the standard  @n = { rows M1 C1 M2 C2 (operators 1-4), then CON, FL, mask }
// A row is AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN; commas between numbers are
// optional in both.
#pragma once

#include "mml_cursor.h"

#include <array>
#include <cstdint>

#include "song_format.h"

using VoiceRecord = std::array<uint8_t, kVoiceRecordSize>;

// Parse one definition with the cursor on its '@'; leave the cursor after '}'.
bool ParseVoice(Cursor& cursor, int& id, VoiceRecord& record, MmlError& error);
bool ParseStandardVoice(Cursor& cursor, int& id, VoiceRecord& record, MmlError& error);
