#pragma once
// The sample world: a logical scene of 3 x 3 blocks (grid origin (1, 1), so
// scene cells run from -256 to 511 on both axes) with walls and gaps, a pond
// with a bridge, rocks scattered on open ground and a maze in the south-east
// block; its waypoint network ("path.dat"), object library ("objects.xml")
// and plant groups ("plant.xml"). Everything comes from fixed seeds, so a
// rerun writes the same bytes.
//
// A world folder holds "world.ini" (the grid until the scene file describes
// it: [scene] file, width, height, origin_x, origin_y) and one base file per
// block named "<set>_<column>_<row>.blb", with id 1 + row * width + column.
#include <cstdint>
#include <string>

class KbxScene;
class KbxObjectLibrary;
class KbxPlantManager;
class QvPathNodeMgr;

constexpr int32_t QV_WORLD_SIDE = 3;
constexpr int32_t QV_WORLD_ORIGIN = 1;
constexpr uint32_t QV_WORLD_SEED = 20261213;

// Fills the cells of a scene that has the 3 x 3 grid with every block loaded.
void qvBuildSampleCells(KbxScene& scene);
// One waypoint per block near its centre, linked to the blocks beside it,
// with the next hop of every pair along the fewest links.
bool qvBuildSampleWaypoints(KbxScene& scene, QvPathNodeMgr& nodes);
void qvBuildSampleLibrary(KbxObjectLibrary& library);
void qvBuildSamplePlants(KbxPlantManager& plants);

// Writes the sample world into dataDir/scene/sample; false with the reason.
bool qvWriteSampleWorld(const std::string& dataDir, std::string* error);

// Writes the textures the sample world and its scene drawing name: the
// terrain layers (dataDir/scene/texture/terrain), the sky (dataDir/sky), the
// water (dataDir/water) and the light icon; false with the reason.
bool qvWriteSampleTextures(const std::string& dataDir, std::string* error);

// Loads a world folder into an attached scene: the grid from world.ini and
// every block's base file. False with the reason in error.
bool qvLoadWorld(const std::string& dir, KbxScene& scene, std::string* error);
