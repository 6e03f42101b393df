#pragma once
// IUiObject: the reference-counted root of every UI object (widgets, widget
// containers, images, models). Every pointer one UI object keeps to another
// holds one reference; objects are released, never deleted: the last Release
// leaves the live set the object was entered in, runs Destroy and deletes it.
// Main thread only.
#include "qv_object.h"

#include <cstdint>

namespace ui {

class IUiObject;

// The set of live objects of one kind (the widget factory's live widgets, the
// image register, the model factory). An object entered in one is removed from
// it by its last Release, before Destroy runs.
class IUiLiveSet {
public:
    virtual ~IUiLiveSet() = default;
    virtual void UnregisterObject(IUiObject& object) = 0;
};

class IUiObject : public qv_base::QvObject {
    QV_OBJECT_DECLARE(IUiObject)
public:
    IUiObject() = default;

    // One more reference; nothing for an object that is not counted.
    void AddRef();
    // One reference less; at zero the object leaves its live set, is destroyed
    // and deleted. Raises an assertion on a count already at or below zero.
    void Release();
    // Releases what the object holds and sets the destroyed mark; subclasses
    // release their own parts first and then call their base.
    virtual void Destroy();

    int32_t GetRefCount() const { return m_iRefCount; }
    bool IsDestroyed() const { return m_bDestroyed; }
    bool IsNotCounted() const { return m_bNotCounted; }
    // Objects that live outside reference counting (members, statics).
    void SetNotCounted(bool notCounted) { m_bNotCounted = notCounted; }
    // The live set that the last Release leaves; null for none.
    void SetLiveSet(IUiLiveSet* liveSet) { m_pLiveSet = liveSet; }
    IUiLiveSet* GetLiveSet() const { return m_pLiveSet; }

protected:
    // Only Release deletes; deleting an object that was not destroyed is an
    // error that the destructor logs.
    ~IUiObject() override;

private:
    int32_t m_iRefCount = 0;
    bool m_bDestroyed = false;
    bool m_bNotCounted = false;
    IUiLiveSet* m_pLiveSet = nullptr;
};

// Stores `object` in `slot` with one reference, dropping the one of the
// previous content (null clears).
template <class T>
void UiAssign(T*& slot, T* object) {
    if (slot == object) return;
    if (object) object->AddRef();
    T* old = slot;
    slot = object;
    if (old) old->Release();
}

// Drops the reference held in `slot` and clears it.
template <class T>
void UiClear(T*& slot) {
    T* old = slot;
    slot = nullptr;
    if (old) old->Release();
}

}  // namespace ui
