/* Resource numbers of the configuration sheet: read by windres and by C++. */
#pragma once

/* Page templates, in page order. */
#define IDD_X68SOUND_PAGE 101
#define IDD_PLUGIN_PAGE 102
#define IDD_CHANNEL_MASK_PAGE 103

/* Page 0: the sound driver's settings. */
#define IDC_SAMPLE_RATE 1001
#define IDC_PCM_BUFFER 1008
#define IDC_LATE 1009
#define IDC_PCM_BUFFER_SPIN 1022
#define IDC_LATE_SPIN 1023
#define IDC_TOTAL_VOLUME 1031
#define IDC_PCM8 1040
#define IDC_ROMEO 1042

/* Page 1: the plug-in's settings. */
#define IDC_PRIORITY 1002
#define IDC_LOOP 1006
#define IDC_PDX_DIRECTORY 1010
#define IDC_QTIME 1011
#define IDC_BROWSE_PDX 1015
#define IDC_LOOP_SPIN 1020
#define IDC_QTIME_SPIN 1024
#define IDC_FADE_TIME 1032
#define IDC_AGC 1041
#define IDC_IGNORE_ERROR 1043
#define IDC_ENABLE 1044

/* Page 2: the channel mask; the box of mask bit k is IDC_MASK_FIRST + k. */
#define IDC_MASK_FIRST 1045
#define IDC_MASK_LAST 1060
