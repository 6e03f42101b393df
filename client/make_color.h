#pragma once
// The client core's colour helper: packs four channels into the engine's
// 32-bit 0xAARRGGBB colour. The device, render buffers and shape builders
// pass float channels in 0..1 multiplied by 255.
#include <cstdint>

// Each channel is clamped to 0..255 (a negative alpha gives 0).
uint32_t MakeColor(int r, int g, int b, int a);
