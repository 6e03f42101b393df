// The typed value list as the settings pages use it: their values (int and
// bool) go in and come back in order; a page that reads in the wrong order
// is told by type names and the list still moves on.
#include "gs_value_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SettingsList = aide::CValueList<aide::CValueStdErr>;

TEST(SettingsValueList, IntsAndBoolsComeBackInOrderAndAWrongTakeConsumesTheValue) {
    SettingsList list;
    list << 640 << true << 480 << false;
    int width = 0, height = 0;
    bool full = false, vsync = true;
    testing::internal::CaptureStdout();
    list >> width >> full >> height >> vsync;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(width, 640);
    EXPECT_TRUE(full);
    EXPECT_EQ(height, 480);
    EXPECT_FALSE(vsync);
    EXPECT_TRUE(list.IsEmpty());

    list << 7 << true;
    bool wrong = false;
    int next = 0;
    testing::internal::CaptureStdout();
    list >> wrong >> next;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Error: ][int] and [bool]is not match!!\n[Error: ][bool] and [int]is not match!!\n");
    EXPECT_FALSE(wrong);
    EXPECT_EQ(next, 0);
    EXPECT_TRUE(list.IsEmpty()) << "each take moves on by one value";
}

}  // namespace
