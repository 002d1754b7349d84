#include "vgm_writer.h"

#include <algorithm>

namespace {

// ---- Layout ---------------------------------------------------------------------------
//
// The 1.71 header is 256 bytes; the OKIM6258's fields lie far into it, so the data
// starts behind the whole of it. Offsets in the header count from their own field.

constexpr size_t kHeaderBytes = 0x100;
constexpr size_t kIdentField = 0x00;
constexpr size_t kEofField = 0x04;
constexpr size_t kVersionField = 0x08;
constexpr size_t kGd3Field = 0x14;
constexpr size_t kTotalSamplesField = 0x18;
constexpr size_t kLoopOffsetField = 0x1C;
constexpr size_t kLoopSamplesField = 0x20;
constexpr size_t kOpmClockField = 0x30;
constexpr size_t kDataOffsetField = 0x34;
constexpr size_t kAdpcmClockField = 0x90;
constexpr size_t kAdpcmFlagsField = 0x94;

// Commands.
constexpr uint8_t kCmdOpmWrite = 0x54;
constexpr uint8_t kCmdAdpcmWrite = 0xB7;
constexpr uint8_t kCmdWait = 0x61;       // LE16 samples
constexpr uint8_t kCmdWait735 = 0x62;    // 1/60 s
constexpr uint8_t kCmdWait882 = 0x63;    // 1/50 s
constexpr uint8_t kCmdWaitShort = 0x70;  // 0x70 + n: n + 1 samples, up to 16
constexpr uint8_t kCmdEnd = 0x66;
constexpr uint8_t kCmdDataBlock = 0x67;
constexpr uint8_t kCmdStreamSetup = 0x90;
constexpr uint8_t kCmdStreamData = 0x91;
constexpr uint8_t kCmdStreamRate = 0x92;
constexpr uint8_t kCmdStreamStop = 0x94;
constexpr uint8_t kCmdStreamPlayBlock = 0x95;

constexpr uint8_t kDataBlockAdpcm = 0x04;  // OKIM6258 ADPCM data, for the streams
constexpr uint8_t kStreamId = 0;
constexpr uint8_t kStreamChipAdpcm = 0x17;  // the OKIM6258's place in the header's clock order

// OKIM6258 registers.
constexpr uint8_t kAdpcmControl = 0x00;  // 01 stop, 02 play
constexpr uint8_t kAdpcmData = 0x01;     // what the stream feeds
constexpr uint8_t kAdpcmPan = 0x02;      // bit 0 mutes the right side, bit 1 the left
constexpr uint8_t kAdpcmClock0 = 0x08;   // clock bytes 0-3; a new clock applies at byte 3
constexpr uint8_t kAdpcmDivider = 0x0C;
constexpr uint8_t kAdpcmStop = 0x01;
constexpr uint8_t kAdpcmPlay = 0x02;
// The header's flags: the divider at the start (/512), 4-bit data, 10-bit output.
constexpr uint8_t kAdpcmFlags = 0x02;

constexpr char kGd3Ident[] = "Gd3 ";
constexpr uint32_t kGd3Version = 0x100;

void Put8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void AdpcmWrite(std::vector<uint8_t>& out, uint8_t reg, uint8_t value) {
  Put8(out, kCmdAdpcmWrite);
  Put8(out, reg);
  Put8(out, value);
}

void StreamRate(std::vector<uint8_t>& out, uint32_t bytesPerSecond) {
  Put8(out, kCmdStreamRate);
  Put8(out, kStreamId);
  Put32(out, bytesPerSecond);
}

void AdpcmClock(std::vector<uint8_t>& out, uint32_t clockHz) {
  for (int i = 0; i < 4; ++i) {
    AdpcmWrite(out, static_cast<uint8_t>(kAdpcmClock0 + i), static_cast<uint8_t>(clockHz >> (8 * i)));
  }
}

// The whole OKIM6258 setting, as the loop's start restates it.
void RestateAdpcm(std::vector<uint8_t>& out, const VgmAdpcmSetting& setting) {
  AdpcmClock(out, setting.clockHz);
  AdpcmWrite(out, kAdpcmDivider, static_cast<uint8_t>(setting.dividerSelect));
  StreamRate(out, setting.streamBytesPerSecond);
  AdpcmWrite(out, kAdpcmPan, setting.panMute);
}

// UTF-8 to UTF-16LE; a byte that starts no valid sequence becomes U+FFFD.
void PutUtf16(std::vector<uint8_t>& out, const std::string& text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = byte(i);
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const uint8_t next = byte(i + static_cast<size_t>(k));
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (valid && (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (!valid) {
      Put16(out, 0xFFFD);
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (code >= 0x10000) {
      Put16(out, 0xD800 + ((code - 0x10000) >> 10));
      Put16(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      Put16(out, code);
    }
  }
  Put16(out, 0);
}

void WritePan(VgmLog& log) {
  if (log.panMuteWanted == log.adpcm.panMute) return;
  AdpcmWrite(log.commands, kAdpcmPan, log.panMuteWanted);
  log.adpcm.panMute = log.panMuteWanted;
}

}  // namespace

void VgmWaitUntil(VgmLog& log, uint64_t sample) {
  if (sample <= log.samples) return;
  uint64_t left = sample - log.samples;
  log.samples = sample;
  while (left > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 0xFFFF));
    left -= n;
    if (n <= 16) {
      Put8(log.commands, static_cast<uint8_t>(kCmdWaitShort + n - 1));
    } else if (n == 735) {
      Put8(log.commands, kCmdWait735);
    } else if (n == 882) {
      Put8(log.commands, kCmdWait882);
    } else {
      Put8(log.commands, kCmdWait);
      Put16(log.commands, n);
    }
  }
}

void VgmOpmWrite(VgmLog& log, uint8_t reg, uint8_t value) {
  Put8(log.commands, kCmdOpmWrite);
  Put8(log.commands, reg);
  Put8(log.commands, value);
}

int VgmAdpcmAddSample(VgmLog& log, const uint8_t* bytes, size_t size) {
  const auto known = log.blockOf.find({bytes, size});
  if (known != log.blockOf.end()) return known->second;
  // Block numbers are 16 bits wide; a bank's table has far fewer entries.
  if (size > kVgmMaxAdpcmBytes - log.adpcmData.size() || log.blockStart.size() > 0xFFFF) return -1;
  const int block = static_cast<int>(log.blockStart.size());
  log.blockStart.push_back(log.adpcmData.size());
  log.adpcmData.insert(log.adpcmData.end(), bytes, bytes + size);
  log.blockOf.emplace(std::make_pair(bytes, size), block);
  return block;
}

void VgmAdpcmPlay(VgmLog& log, int block, uint32_t clockHz, int divider) {
  const int select = VgmAdpcmDividerSelect(divider);
  if (block < 0 || select < 0) return;
  VgmAdpcmSetting& now = log.adpcm;
  if (now.clockHz != clockHz) {
    AdpcmClock(log.commands, clockHz);
    now.clockHz = clockHz;
  }
  if (now.dividerSelect != select) {
    AdpcmWrite(log.commands, kAdpcmDivider, static_cast<uint8_t>(select));
    now.dividerSelect = select;
  }
  // The stream's rate is its own: it changes with the chip's, never by itself.
  const uint32_t rate = VgmStreamBytesPerSecond(clockHz, static_cast<uint32_t>(divider));
  if (now.streamBytesPerSecond != rate) {
    StreamRate(log.commands, rate);
    now.streamBytesPerSecond = rate;
  }
  WritePan(log);
  // A new sample replaces the one playing: stopping first starts the decoder afresh.
  if (log.adpcmStarted) AdpcmWrite(log.commands, kAdpcmControl, kAdpcmStop);
  // PLAY before the stream: the chip takes data only while it plays.
  AdpcmWrite(log.commands, kAdpcmControl, kAdpcmPlay);
  Put8(log.commands, kCmdStreamPlayBlock);
  Put8(log.commands, kStreamId);
  Put16(log.commands, static_cast<uint32_t>(block));
  Put8(log.commands, 0);  // once, forwards
  log.adpcmStarted = true;
}

void VgmAdpcmStop(VgmLog& log) {
  if (!log.adpcmStarted) return;
  Put8(log.commands, kCmdStreamStop);
  Put8(log.commands, kStreamId);
  AdpcmWrite(log.commands, kAdpcmControl, kAdpcmStop);
  log.adpcmStarted = false;
}

void VgmAdpcmPan(VgmLog& log, bool left, bool right) {
  log.panMuteWanted = static_cast<uint8_t>((right ? 0 : 1) | (left ? 0 : 2));
  // Before the first sample the chip may never be needed: its first sample sets it.
  if (!log.blockStart.empty()) WritePan(log);
}

void VgmMarkLoop(VgmLog& log) {
  if (log.loops) return;
  log.loops = true;
  log.loopCommand = log.commands.size();
  log.loopSample = log.samples;
  log.adpcmAtLoop = log.adpcm;
}

std::vector<uint8_t> VgmFileBytes(const VgmLog& log, const VgmTags& tags) {
  const bool adpcm = !log.blockStart.empty();
  std::vector<uint8_t> out(kHeaderBytes, 0);
  // Every block first, then the stream, before any command uses them.
  for (size_t block = 0; block < log.blockStart.size(); ++block) {
    const size_t begin = log.blockStart[block];
    const size_t end = block + 1 < log.blockStart.size() ? log.blockStart[block + 1] : log.adpcmData.size();
    Put8(out, kCmdDataBlock);
    Put8(out, kCmdEnd);  // stops players that know no data blocks
    Put8(out, kDataBlockAdpcm);
    Put32(out, static_cast<uint32_t>(end - begin));
    out.insert(out.end(), log.adpcmData.begin() + static_cast<std::ptrdiff_t>(begin),
               log.adpcmData.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (adpcm) {
    Put8(out, kCmdStreamSetup);
    Put8(out, kStreamId);
    Put8(out, kStreamChipAdpcm);
    Put8(out, 0);  // port
    Put8(out, kAdpcmData);
    Put8(out, kCmdStreamData);
    Put8(out, kStreamId);
    Put8(out, kDataBlockAdpcm);
    Put8(out, 1);  // a byte a step
    Put8(out, 0);
    StreamRate(out, VgmAdpcmSetting{}.streamBytesPerSecond);
  }
  const auto commands = log.commands.begin();
  size_t loopAt = 0;
  if (log.loops) {
    out.insert(out.end(), commands, commands + static_cast<std::ptrdiff_t>(log.loopCommand));
    loopAt = out.size();
    if (adpcm) RestateAdpcm(out, log.adpcmAtLoop);
    out.insert(out.end(), commands + static_cast<std::ptrdiff_t>(log.loopCommand), log.commands.end());
  } else {
    out.insert(out.end(), commands, log.commands.end());
  }
  Put8(out, kCmdEnd);

  const size_t gd3At = out.size();
  out.insert(out.end(), kGd3Ident, kGd3Ident + 4);
  Put32(out, kGd3Version);
  const size_t gd3LengthAt = out.size();
  Put32(out, 0);
  for (const std::string& text : tags) PutUtf16(out, text);
  Set32(out, gd3LengthAt, static_cast<uint32_t>(out.size() - gd3LengthAt - 4));

  out[kIdentField] = 'V';
  out[kIdentField + 1] = 'g';
  out[kIdentField + 2] = 'm';
  out[kIdentField + 3] = ' ';
  Set32(out, kEofField, static_cast<uint32_t>(out.size() - kEofField));
  Set32(out, kVersionField, kVgmVersion);
  Set32(out, kGd3Field, static_cast<uint32_t>(gd3At - kGd3Field));
  Set32(out, kTotalSamplesField, static_cast<uint32_t>(log.samples));
  if (log.loops) {
    Set32(out, kLoopOffsetField, static_cast<uint32_t>(loopAt - kLoopOffsetField));
    Set32(out, kLoopSamplesField, static_cast<uint32_t>(log.samples - log.loopSample));
  }
  Set32(out, kOpmClockField, kVgmOpmClockHz);
  Set32(out, kDataOffsetField, static_cast<uint32_t>(kHeaderBytes - kDataOffsetField));
  if (adpcm) {
    Set32(out, kAdpcmClockField, kVgmAdpcmClockHz);
    out[kAdpcmFlagsField] = kAdpcmFlags;
  }
  return out;
}
