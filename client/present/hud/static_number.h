#pragma once
// CStaticNumber (g_StaticNumber): draws single digits as screen quads cut
// from a grid atlas ("Hnumber": four columns and four rows of the characters
// "0123456789:-)"). Main thread only.
#include "qv_object.h"
#include "qvg_device.h"

#include <array>
#include <cstdint>

class CStaticNumber : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CStaticNumber)

public:
    static constexpr int32_t MAX_CHARACTERS = 16;
    using Coords = std::array<float, 12>;

    CStaticNumber();
    ~CStaticNumber() override;

    // null device: the current one.
    bool Init(qv_graph::QvgDevice* device = nullptr);
    bool Shutdown();
    // Cell i of a columns x rows grid holds characters[i]; false for an empty
    // grid, a null text or more than 16 characters.
    bool BuildCoords(int32_t columns, int32_t rows, const char* characters);
    bool DrawNumber(int32_t digit, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);

    const float* GetCoords(char character) const;
    int32_t GetTexture() const { return m_RenderState.aStages[0].iTexture; }

private:
    qv_graph::QvgDevice* m_pDevice = nullptr;
    qv_graph::QvgRenderState m_RenderState;
    std::array<Coords, MAX_CHARACTERS> m_aCoords{};
    std::array<const float*, 128> m_pHUVs{};
};

extern CStaticNumber g_StaticNumber;
