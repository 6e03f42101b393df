/*
 * Checks the icon writers through the files they leave in scratch directories. The window icon and
 * the table icons are each written twice and their bytes compared, so a writer whose output varies
 * between runs fails here. The window icon is also loaded again and set against the picture made
 * in memory. The table icons are driven by two small CSV files the test writes itself.
 */
#include "icon_gen.h"

#include "qv_test_files.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qv_base;

namespace {
std::vector<char> ReadAll(const std::string& path) {
    // Binary mode keeps the bytes as stored; a file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(QvIconGen, WritesTheSameReadableIconEveryRun) {
    qv_test::ScratchDir dir("icon");
    std::string error;
    ASSERT_TRUE(qvWriteIcon(dir.Path().string(), error)) << error;
    const std::vector<char> first = ReadAll(dir / "icon.bmp");
    ASSERT_TRUE(qvWriteIcon(dir.Path().string(), error)) << error;
    EXPECT_EQ(ReadAll(dir / "icon.bmp"), first);

    // Read back: top row first, the centre gold, a corner the dark field.
    QvmImage read;
    ASSERT_TRUE(read.LoadFromFile((dir / "icon.bmp").c_str()));
    ASSERT_EQ(read.width, QV_ICON_SIDE);
    ASSERT_EQ(read.height, QV_ICON_SIDE);
    QvmImage made;
    ASSERT_TRUE(qvMakeIconImage(made));
    // One step is one pixel of four bytes; alpha, the fourth, is left out of the comparison.
    for (int i = 0; i < QV_ICON_SIDE * QV_ICON_SIDE * 4; i += 4) {
        ASSERT_EQ(read.data[i], made.data[i]) << i;
        ASSERT_EQ(read.data[i + 1], made.data[i + 1]) << i;
        ASSERT_EQ(read.data[i + 2], made.data[i + 2]) << i;
    }
    // Row 16, column 16 starts at byte (16 * 32 + 16) * 4 = 2112.
    const uint8_t* centre = made.data + (16 * QV_ICON_SIDE + 16) * 4;
    EXPECT_EQ(centre[0], 0xF0);
    EXPECT_EQ(made.data[0], 0x18);
}

TEST(QvIconGen, ReportsAnUnwritableDirectory) {
    std::string error;
    EXPECT_FALSE(qvWriteIcon("/nonexistent/dir/for/icon", error));
    EXPECT_NE(error.find("icon.bmp"), std::string::npos);
}

// Every "ic_" cell of the item and skill tables gets its picture, once; a
// name's tile is the same on every run and differs from another name's.
TEST(QvIconGen, TheTablesIconsAreWrittenFromTheirNames) {
    qv_test::ScratchDir dir("table_icons");
    std::filesystem::create_directories(dir.Path() / "local/common/table");
    std::filesystem::create_directories(dir.Path() / "ui");
    std::ofstream(dir.Path() / "local/common/table/item.csv") << "ID,Icon,Model\r\n1001,ic_1001,sword01\r\n1002,ic_1001,x\r\n";
    // The stream is a temporary, so the file is closed before the names are read. Only ic_1 counts
    // here: '.' and '/' are not name characters, and the last cell is empty.
    std::ofstream(dir.Path() / "local/common/table/skill.csv") << "ID,Icon\n1,ic_1\n2,ic_../x\n3,\n";
    EXPECT_EQ(qvTableIconNames(dir.Path().string()), (std::vector<std::string>{"ic_1", "ic_1001"}));
    int written = 0;
    std::string error;
    ASSERT_TRUE(qvWriteTableIcons(dir.Path().string(), written, error)) << error;
    EXPECT_EQ(written, 2);
    const std::vector<char> first = ReadAll(dir / "ui/ic_1.bmp");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(qvWriteTableIcons(dir.Path().string(), written, error)) << error;
    EXPECT_EQ(ReadAll(dir / "ui/ic_1.bmp"), first);
    EXPECT_NE(ReadAll(dir / "ui/ic_1001.bmp"), first);
    // No tables: nothing written, no failure.
    qv_test::ScratchDir empty("table_icons_none");
    // written still holds the count of the runs above, so the 0 below shows that it is set, not
    // added to.
    ASSERT_TRUE(qvWriteTableIcons(empty.Path().string(), written, error)) << error;
    EXPECT_EQ(written, 0);
}
