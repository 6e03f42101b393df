/*
 * Checks when SmartPtr deletes its object, by letting it own a Tracked whose destructor appends
 * one entry to a log. The log's size is thus the number of deletions so far. Each test declares
 * the log before the pointers, because locals are destroyed in reverse order and the last pointer
 * may still write to it.
 */
#include "qv_smart_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::SmartPtr;

namespace {
struct Tracked {
    explicit Tracked(std::vector<std::string>* log) : m_log(log) {}
    virtual ~Tracked() { m_log->push_back("object"); }
    std::vector<std::string>* m_log;
};
}  // namespace

TEST(SmartPtr, LastCopyDeletesTheObject) {
    std::vector<std::string> log;
    {
        SmartPtr<Tracked> a(new Tracked(&log));
        SmartPtr<Tracked> b = a;
        {
            SmartPtr<Tracked> c;
            c = b;
            EXPECT_EQ(c.Get(), a.Get());
        }
        // The inner copy has already gone, so this drops the count from 2 to 1 and the object
        // stays.
        a.Reset();
        EXPECT_TRUE(a.IsNull());
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(b.IsNull());
    }
    EXPECT_EQ(log, std::vector<std::string>{"object"});
}

TEST(SmartPtr, SelfAssignmentKeepsTheObject) {
    std::vector<std::string> log;
    SmartPtr<Tracked> a(new Tracked(&log));
    SmartPtr<Tracked>& alias = a;
    a = alias;
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(a.IsNull());
    // The same block comes back as a raw counter, so the count goes 1, 2, 1; releasing first would
    // reach 0 and delete the object.
    a = a.GetCounter();
    EXPECT_TRUE(log.empty());
}

TEST(SmartPtr, ResetWithNullAndEmptyPointers) {
    std::vector<std::string> log;
    SmartPtr<Tracked> empty;
    empty.Reset(nullptr);
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(empty.Get(), nullptr);
    SmartPtr<Tracked> last(new Tracked(&log));
    last.Reset(nullptr);
    EXPECT_EQ(log.size(), 1u);
    SmartPtr<Tracked> replaced(new Tracked(&log));
    replaced.Reset(new Tracked(&log));
    EXPECT_EQ(log.size(), 2u);
}

TEST(SmartPtr, AssignmentFromAHeldCounterSharesIt) {
    std::vector<std::string> log;
    SmartPtr<Tracked> a(new Tracked(&log));
    SmartPtr<Tracked> b;
    b = a.GetCounter();
    a.Reset();
    EXPECT_TRUE(log.empty());
    b.Reset();
    EXPECT_EQ(log.size(), 1u);
}
