#include "qv_sys_window.h"

#include <gtest/gtest.h>

TEST(QvSysWindow, CreatesWithItsClientSizeAndRefusesBadSizes) {
    EXPECT_EQ(qvSysWindowCreate("bad", 0, 10, 0), nullptr);
    EXPECT_EQ(qvSysWindowCreate("bad", 10, -1, 0), nullptr);
    int w = 0, h = 0;
    EXPECT_FALSE(qvSysWindowClientSize(nullptr, w, h));
    EXPECT_EQ(qvSysWindowNative(nullptr), nullptr);
    qvSysWindowDestroy(nullptr);
    QvSysWindow* window = qvSysWindowCreate("test", 32, 24, QV_SYS_WINDOW_HIDDEN);
    if (!window) GTEST_SKIP() << "no video driver here";
    ASSERT_TRUE(qvSysWindowClientSize(window, w, h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_NE(qvSysWindowNative(window), nullptr);
    qvSysWindowDestroy(window);
}
