#pragma once
// The sample actor data set: a procedural humanoid (22 bones; poses idle,
// walk, run, attack, die) with a related file adding a wave, its skeletal
// skin and a vertex-animated skin baked from it, a material library with
// generated textures and sample effects (an emitter with force fields, a
// ribbon, a dynamic ribbon, a blur and a projector). Everything is computed
// from fixed numbers and written through the data classes' own writers, so a
// second run writes the same bytes.
#include <iosfwd>
#include <string>
#include <vector>

// Writes the set under dataDir ("actor/..." and "effect/..."); the names
// written are appended to written (relative to dataDir). False, with the
// reason on err, when a file cannot be made.
bool qvMakeActorData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err);
