#include "gs_guild.h"

#include <gtest/gtest.h>

namespace {
TEST(GuildPlaceholder, Builds) { EXPECT_EQ(GetGuildMemberCapacity(0), 0); }
}  // namespace
