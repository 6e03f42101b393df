#pragma once
// KbxObject: the base of the objects placed in a scene's blocks (library
// models, sound and light markers, dummies and the game's own objects). Here
// are the fields the block object manager and the object library work with;
// the object kinds, their serial forms and drawing build on this class.
#include "qv_object.h"

#include <cstdint>

class KbxScene;
struct KbxObjectEntry;

class KbxObject : public qv_base::QvObject {
    QV_OBJECT_DECLARE(KbxObject)

public:
    enum : int32_t { KIND_ACTOR = 5 };

    // Bits 24..31: the block-map id of the object's block; bits 0..23 its number there.
    uint32_t m_dwUid = 0;
    int32_t m_iKind = 0;
    KbxScene* m_pScene = nullptr;
    uint8_t m_bIsModel = 0;
    uint8_t m_bOcclusionTest = 0;
    uint8_t m_bPendingDelete = 0;
    uint32_t m_dwShade = 0xFFFFFFFF;
    uint32_t m_dwModelId = 0;
    KbxObjectEntry* m_pEntry = nullptr;
    // Translation of the object's placement (world units).
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
};
