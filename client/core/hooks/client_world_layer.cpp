/*
 * Keeps two borrowed pointers, world layer and pet bar, both null at first and replaced without
 * deleting anything.
 */
#include "client_world_layer.h"
#include "ui_pet_bar.h"

namespace {
IUiWorldLayer* g_pWorldLayer = nullptr;
IUiPetBar* g_pPetBar = nullptr;
}

void SetUiWorldLayer(IUiWorldLayer* layer) { g_pWorldLayer = layer; }
IUiWorldLayer* GetUiWorldLayer() { return g_pWorldLayer; }

void SetUiPetBar(IUiPetBar* bar) { g_pPetBar = bar; }
IUiPetBar* GetUiPetBar() { return g_pPetBar; }
