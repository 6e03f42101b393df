/*
 * Follows objects through AddRef and Release to their deletion and checks that UiAssign and
 * UiClear keep the count right. A deleted object cannot be asked anything, so the evidence lies
 * outside it, in a local counter and in the recording live set.
 */
#include "qvui_base.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

class CountedThing final : public IUiObject {
public:
    explicit CountedThing(int* destroyed) : m_pDestroyed(destroyed) {}
    void Destroy() override {
        ++*m_pDestroyed;
        IUiObject::Destroy();
    }

private:
    int* m_pDestroyed;
};

class RecordingLiveSet final : public IUiLiveSet {
public:
    // Keeps the bare address, which the test compares but does not dereference, as the object is
    // deleted right after.
    void UnregisterObject(IUiObject& object) override { removed.push_back(&object); }
    std::vector<IUiObject*> removed;
};

TEST(IUiObject, LastReleaseLeavesLiveSetThenDestroys) {
    int destroyed = 0;
    RecordingLiveSet live;
    auto* thing = new CountedThing(&destroyed);
    thing->AddRef();
    thing->AddRef();
    thing->SetLiveSet(&live);
    // Takes the count from 2 to 1, so neither the live set nor Destroy may be reached yet.
    thing->Release();
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(live.removed.empty());
    thing->Release();
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(live.removed.size(), 1u);
    EXPECT_EQ(live.removed[0], static_cast<IUiObject*>(thing));
}

TEST(IUiObject, ReleaseWithoutReferenceRaisesAssertion) {
    int destroyed = 0;
    auto* thing = new CountedThing(&destroyed);
    thing->AddRef();
    // While this is set, Release and AddRef both return early; the count stays 1 and the later
    // counted Release ends the object.
    thing->SetNotCounted(true);
    thing->Release();   // not counted: nothing happens
    thing->AddRef();
    EXPECT_EQ(thing->GetRefCount(), 1);
    thing->SetNotCounted(false);
    thing->Release();
    EXPECT_EQ(destroyed, 1);

    auto* other = new CountedThing(&destroyed);
    try {
        // A new object starts at count 0, so the assertion is thrown before the decrement. The
        // object survives, and the AddRef and Release below delete it.
        other->Release();
        ADD_FAILURE() << "no assertion";
    } catch (const char* text) {
        EXPECT_NE(std::string(text).find("UiObject"), std::string::npos) << text;
    }
    EXPECT_EQ(destroyed, 1);
    other->AddRef();
    other->Release();
}

TEST(IUiObject, AbstractClassIsRefusedByName) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    qv_base::qvObjectSystemInit();
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("IUiObject"), nullptr);
    EXPECT_TRUE(capture.Contains("Cannot instanciate abstract class IUiObject."));
    qv_base::qvObjectSystemShutdown();
}

TEST(UiAssign, HoldsOneReferencePerSlot) {
    int destroyed = 0;
    auto* a = new CountedThing(&destroyed);
    auto* b = new CountedThing(&destroyed);
    CountedThing* slot = nullptr;
    UiAssign(slot, a);
    // The same object again returns early; a second AddRef would leave the count at 2.
    UiAssign(slot, a);
    EXPECT_EQ(a->GetRefCount(), 1);
    UiAssign(slot, b);   // drops the last reference of a
    EXPECT_EQ(destroyed, 1);
    UiClear(slot);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace ui
