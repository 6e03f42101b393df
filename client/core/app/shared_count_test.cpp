/*
 * Checks the owner numbers of SharedCount and the object lifetimes of CRefPtr. The count tests
 * compare the returned freed flag with the numbers left on both sides. The pointer tests use
 * Tracked, which moves a caller's counter on construction and destruction, so the living objects
 * can be counted after each step.
 */
#include "shared_count.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SharedCount, CreateCopyAndRelease) {
    SharedCount a;
    EXPECT_EQ(a.GetSharedCount(), 1);
    EXPECT_TRUE(a.IsSharedCountUnique());
    {
        SharedCount b(a);
        EXPECT_EQ(a.GetSharedCount(), 2);
        EXPECT_FALSE(a.IsSharedCountUnique());
        EXPECT_FALSE(b.IsSharedCountUnique());
        EXPECT_TRUE(a.SharesWith(b));
    }
    // Releasing one of two owners leaves the block alive at 1.
    EXPECT_EQ(a.GetSharedCount(), 1);
    EXPECT_TRUE(a.IsSharedCountUnique());
}

TEST(SharedCount, Reset) {
    SharedCount unique;
    EXPECT_TRUE(unique.ResetSharedCount());
    EXPECT_EQ(unique.GetSharedCount(), 1);

    SharedCount a;
    SharedCount b(a);
    SharedCount c(a);
    // The block has three owners, so it is not freed; b and c stay on it at 2.
    EXPECT_FALSE(a.ResetSharedCount());
    EXPECT_EQ(a.GetSharedCount(), 1);
    EXPECT_FALSE(a.SharesWith(b));
    EXPECT_EQ(b.GetSharedCount(), 2);
    EXPECT_TRUE(b.SharesWith(c));
}

TEST(SharedCount, Assign) {
    SharedCount a;
    SharedCount sharer(a);
    // From itself or a sharer: nothing changes, nothing is freed.
    EXPECT_FALSE(a.AssignSharedCount(a));
    EXPECT_FALSE(a.AssignSharedCount(sharer));
    EXPECT_EQ(a.GetSharedCount(), 2);

    SharedCount own;
    SharedCount other;
    EXPECT_TRUE(own.AssignSharedCount(other));
    EXPECT_TRUE(own.SharesWith(other));
    EXPECT_EQ(other.GetSharedCount(), 2);

    // The own block survives when others still hold it.
    EXPECT_FALSE(sharer.AssignSharedCount(other));
    // The sharer's move lowers the first block from 2 to 1 and raises the other from 2 to 3.
    EXPECT_EQ(a.GetSharedCount(), 1);
    EXPECT_EQ(other.GetSharedCount(), 3);
}

namespace {
struct Tracked {
    explicit Tracked(int& alive, bool throwOnDelete = false) : m_alive(alive), m_bThrow(throwOnDelete) { ++m_alive; }
    // Destructors are noexcept by default, and a throw would then terminate the test. The counter
    // is lowered before the throw, so a throwing object still counts as gone.
    ~Tracked() noexcept(false) {
        --m_alive;
        if (m_bThrow) throw std::runtime_error("destructor");
    }
    int& m_alive;
    bool m_bThrow;
};
}  // namespace

TEST(CRefPtr, LastOwnerDeletesTheObject) {
    int alive = 0;
    {
        CRefPtr<Tracked> a(new Tracked(alive));
        {
            CRefPtr<Tracked> b(a);
            EXPECT_EQ(a.UseCount(), 2);
        }
        EXPECT_EQ(alive, 1);
        CRefPtr<Tracked> c(new Tracked(alive));
        c = a;   // c's own object had no other owner
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(a.UseCount(), 2);
        a.Reset(new Tracked(alive));   // shared: the old object stays with c
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(a.UseCount(), 1);
        // The old count block is freed here, but Reset compares the two pointers and skips the
        // delete.
        a.Reset(a.Get());   // the same object again is not deleted
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0);
}

TEST(CRefPtr, ThrowingDestructorStillGivesUpTheShare) {
    int alive = 0;
    CRefPtr<Tracked> keeper;
    {
        CRefPtr<Tracked> first(new Tracked(alive));
        keeper = first;
        EXPECT_EQ(keeper.UseCount(), 2);
    }
    EXPECT_EQ(keeper.UseCount(), 1);
    auto* thrower = new CRefPtr<Tracked>(new Tracked(alive, true));
    EXPECT_THROW(delete thrower, std::runtime_error);
    // Two objects lived before the delete; the one left is the keeper's.
    EXPECT_EQ(alive, 1);
}
