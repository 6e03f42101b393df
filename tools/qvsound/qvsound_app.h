#pragma once
// The sample-sound generator: writes the sample data set's sound effects
// (under audio/, the sound engine's default path) and music (under music/,
// the music engine's) as WAV and Ogg Vorbis, made from tones and noise bursts
// with fixed seeds, so every run writes the same bytes.
#include <ostream>
#include <string>
#include <vector>

namespace qvsound {

// The files written, relative to the data directory, in writing order.
std::vector<std::string> SampleSoundFiles();
// Writes them all below dataDir; reports each file or failure on out. 0 on
// success, 1 when a file could not be made or written.
int WriteSampleSounds(const std::string& dataDir, std::ostream& out);

}  // namespace qvsound
