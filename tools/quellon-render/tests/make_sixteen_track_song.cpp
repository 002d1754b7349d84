// Writes the sixteen-track test song data/sixteen.mdx: the eight FM tracks of the
// render benchmark, track P and seven more PCM tracks playing the demo's drum kit
// (drums.pdx, samples 0-4) at several rates and pans, every track looping.
//   make_sixteen_track_song OUT.mdx
#include <cstdio>

#include "exit_status.h"
#include "file_io.h"
#include "pcm_fixture.h"
#include "song_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sixteen_track_song OUT.mdx\n");
    return kExitUsage;
  }
  TestSong song = EightFmTrackSong();
  song.sixteenTracks = true;
  for (int channel = 0; channel < 8; ++channel) {
    Bytes track = Cat({SampleRate(channel % 5), Volume(4 + channel % 4), Pan(1 + channel % 3)});
    const size_t loop = track.size();
    for (int step = 0; step < 6; ++step) track = Cat({track, Note((channel + step) % 5, 24 + 12 * (channel % 3))});
    song.tracks.push_back(Cat({track, LoopTo(track.size(), loop)}));
  }
  const Bytes buffer = BuildSongBuffer(song);
  const size_t body = (size_t{buffer[4]} << 8) | buffer[5];
  static const char kHead[] =
      "Quellon test - sixteen tracks\r\n\x1a"
      "drums.pdx";
  Bytes file(kHead, kHead + sizeof kHead);  // with the name's NUL
  file.insert(file.end(), buffer.begin() + static_cast<long>(body), buffer.end());
  const FileResult written = WriteWholeFile(argv[1], file);
  if (!written.ok)
    std::fprintf(stderr, "make_sixteen_track_song: cannot write %s: %s\n", argv[1], written.reason.c_str());
  return written.ok ? kExitOk : kExitFailed;
}
