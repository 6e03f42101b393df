#pragma once
// The renderable side of the sample world in <data dir>/scene/sample: its
// scene file "sample.scn" (environment, ground textures, the lake's water,
// the object library, lights), "weather.xml", and per block the graph file
// ".blc" (rolling hills from a seeded noise, texture layers, shadows under the
// trees, the lake's map cells, trees, rocks, lights and sounds) and the empty
// extra file ".ble". The walk cells (".blb"), "path.dat", "objects.xml" and
// "plant.xml" come from the sample-world generator (qvworld), whose grid,
// names and library this follows. Fixed seed: a rerun writes the same bytes.
#include "kbx_scene_doc.h"
#include "kbx_scene_graph.h"

#include <string>

// The sample world is a renderable scene.
using QvSceneWorld = KbxSceneGraph;

constexpr uint32_t QV_SCENE_SEED = 1286;
// The lake: centre (world units), radius and level.
constexpr float QV_LAKE_X = 2600.0f;
constexpr float QV_LAKE_Y = 2400.0f;
constexpr float QV_LAKE_RADIUS = 1200.0f;
constexpr uint8_t QV_LAKE_LEVEL = 12;   // steps of 8 units

// Terrain height byte of a world point (continuous across blocks).
uint8_t qvSampleHeight(float x, float y);
// Fills the scene's environment and its loaded blocks.
void qvBuildSampleScene(QvSceneWorld& scene);
bool qvWriteSampleScene(const std::string& dataDir, std::string* error);
