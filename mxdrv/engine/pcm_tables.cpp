/*
 * Table lookups for PCM rates and volumes, each index first brought into its table's range.
 */
#include "pcm_tables.h"

double PcmRateHz(int index) {
  if (index < 0 || index >= kPcmRateCount) index = kPcmDefaultRateIndex;
  return kPcmRateHz[index];
}

// Masking to the low byte keeps every code inside the 256-entry gain table.
float PcmVolumeGain(uint32_t code) { return kPcmVolumeGain[code & 0xFF]; }

uint8_t PcmCoarseVolumeCode(int level) {
  if (level < 0) level = 0;
  if (level >= kPcmCoarseVolumeCount) level = kPcmCoarseVolumeCount - 1;
  return kPcmCoarseVolumeCodes[level];
}
