#include <gtest/gtest.h>
TEST(UiAtlas, Placeholder) {}
