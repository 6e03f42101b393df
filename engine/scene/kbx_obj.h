#pragma once
// KbxObject: the base of the objects placed in a scene's blocks (library
// models, sound and light markers, dummies and the game's own objects). Here
// are the fields the block object manager and the object library work with;
// the object kinds, their serial forms and drawing build on this class.
// Every object is in exactly one of two process-wide lists, the loaded list
// or the not-loaded list (main thread only).
#include "qv_object.h"

#include <cstdint>

class KbxScene;
struct KbxObjectEntry;

class KbxObject;

// Node of an intrusive list: a head is a node of its own list; a lone node
// points to itself.
struct KbxObjLink {
    KbxObjLink* m_pNext = this;
    KbxObjLink* m_pPrev = this;
    KbxObject* m_pOwner = nullptr;

    bool IsLinked() const { return m_pNext != this; }
    // Appends this node at the end of head's list (unlinking it first).
    void LinkBefore(KbxObjLink* head);
    void Unlink();
};

class KbxObject : public qv_base::QvObject {
    QV_OBJECT_DECLARE(KbxObject)

public:
    enum : int32_t { KIND_ACTOR = 5 };

    // Joins the not-loaded list; the destructor leaves whichever list holds it.
    KbxObject();
    ~KbxObject() override;
    KbxObject(const KbxObject&) = delete;
    KbxObject& operator=(const KbxObject&) = delete;

    // True, and the pass stored, when the object was not yet visited in this
    // pass; false when it was. The pass of the object's scene graph, or the
    // given one; an object without a scene graph is always accepted.
    bool MarkVisited();
    bool MarkVisited(int32_t pass);
    // Moves the object to the end of the loaded or the not-loaded list.
    void SetLoaded(bool loaded);
    bool IsLoaded() const { return m_bLoaded != 0; }
    // First object of each list and the object after this one in its list (null at the end).
    static KbxObject* FirstLoaded();
    static KbxObject* FirstNotLoaded();
    KbxObject* NextInState() const;
    // Nothing to set up for the objects; the scene manager's Init asks.
    static bool StaticInit() { return true; }
    // Reports objects left in either list (logged) and empties both heads
    // without touching the objects.
    static void StaticShutdown();

    int32_t m_iPassStamp = 0;
    uint8_t m_bLoaded = 0;
    KbxObjLink m_stateLink;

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
