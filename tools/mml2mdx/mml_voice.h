// FM voice definitions: `@n = { FL CON mask  then four operator rows }` to the
// 27-byte voice record of the song file.
#pragma once

#include "mml_cursor.h"

#include <array>
#include <cstdint>

#include "song_format.h"

using VoiceRecord = std::array<uint8_t, kVoiceRecordSize>;

// Parses one definition with the cursor on its '@'; leaves the cursor after '}'.
bool parse_voice(Cursor& cursor, int& id, VoiceRecord& record, MmlError& error);
