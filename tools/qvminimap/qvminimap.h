#pragma once
// The sample world's scene and region information and its minimap: the region
// tables of every sample scene with the NPC files of their regions, the area,
// PK area and region-precache tables of the sample world, its minimap
// information ("scene/sample/sample.xml"), four tile bitmaps per block painted
// from the world's walk cells, the mask and the four mark icons, and two
// short area music files. Fixed seeds: a rerun writes the same bytes.
#include <string>

// Writes everything into dataDir; false with the reason. The sample world
// (scene/sample) is read, and written first when it is missing.
bool qvWriteSampleMinimap(const std::string& dataDir, std::string* error);
