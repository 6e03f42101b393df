#pragma once
// Geometry of the scene module: the units every scene, block and path search
// counts in, and the walk-cell flag bits.
#include <cstdint>

constexpr int32_t KBX_BLOCK_SIZE = 5120;           // world units per block side
constexpr int32_t KBX_CELL_SIZE = 20;              // world units per walk cell
constexpr int32_t KBX_CELLS_PER_BLOCK = 256;       // walk cells per block side
constexpr int32_t KBX_TILE_SIZE = 40;              // world units per terrain tile
constexpr int32_t KBX_TILES_PER_BLOCK = 128;
constexpr int32_t KBX_MAP_CELL_SIZE = 320;         // world units per map cell
constexpr int32_t KBX_MAP_CELLS_PER_BLOCK = 16;
constexpr int32_t KBX_BLOCK_CELL_COUNT = KBX_CELLS_PER_BLOCK * KBX_CELLS_PER_BLOCK;

// Largest block grid side a scene accepts; ids name at most 254 blocks.
constexpr int32_t KBX_MAX_GRID_SIDE = 1024;
constexpr int32_t KBX_MAX_BLOCK_ID = 254;

// Walk-cell flag bits.
constexpr uint8_t KBX_CELL_OBSTACLE = 0x01;    // walking obstacle in the point test
constexpr uint8_t KBX_CELL_SIGHT = 0x02;       // blocks a line of sight
constexpr uint8_t KBX_CELL_MARK_LINE = 0x20;   // run-time marker, part of the sight mask
constexpr uint8_t KBX_CELL_RELEASE = 0x40;     // releases an obstacle cell in the point test
constexpr uint8_t KBX_CELL_MARKED = 0x80;      // run-time marker a path search may avoid
constexpr uint8_t KBX_SIGHT_MASK = 0x22;       // what skill casting tests lines with

// What the scene file keeps beside the grid for every scene: the scene name.
struct KbxSceneFileInfo {
    char m_szName[20] = {};
};
