/*
 * Holds the installed world layer, null until one is set.
 */
#include "client_world_layer.h"

namespace {
IUiWorldLayer* g_pWorldLayer = nullptr;
}

void SetUiWorldLayer(IUiWorldLayer* layer) { g_pWorldLayer = layer; }
IUiWorldLayer* GetUiWorldLayer() { return g_pWorldLayer; }
