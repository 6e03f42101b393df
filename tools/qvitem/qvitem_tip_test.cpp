#include "qvitem_tip.h"

#include "qvitem_app.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

int RunTip(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::ostringstream o, e;
    qvItemSetTipCommand(&qvItemTip);
    const int code = qvItemMain(args, o, e);
    qvItemSetTipCommand(nullptr);
    *out = o.str();
    *err = e.str();
    return code;
}

}  // namespace

TEST(QvItemTip, PrintsTheDumpOfASampleItem) {
    std::string out, err;
    // The sample iron sword (class 1001) at level 5, as a chat link carries it.
    ASSERT_EQ(RunTip({"tip", "--level=30", "0000 E903 00 05 0000000000", QV_DATA_DIR}, &out, &err), 0) << err;
    EXPECT_EQ(out.rfind(R"(L1: text "\xCC\xFA\xBD\xA3")", 0), 0u) << out;  // 铁剑, its GBK bytes as the dump escapes them
    EXPECT_NE(out.find("\nL2: "), std::string::npos) << out;
}

TEST(QvItemTip, CommandLine) {
    std::string out, err;
    EXPECT_EQ(RunTip({"tip", "--help"}, &out, &err), 0);
    EXPECT_NE(out.find("qvitem tip [--level=N]"), std::string::npos) << out;
    EXPECT_EQ(RunTip({"tip", "--colour=3", "00"}, &out, &err), 2);
    EXPECT_NE(err.find("unknown switch '--colour=3'"), std::string::npos) << err;
    EXPECT_EQ(RunTip({"tip", "--level=0", "00"}, &out, &err), 2);
    EXPECT_EQ(RunTip({"tip", "--slot=13", "00"}, &out, &err), 2);
    EXPECT_EQ(RunTip({"tip", "zz"}, &out, &err), 2);
    EXPECT_EQ(RunTip({"tip", "00"}, &out, &err), 1);   // too short to be an item
    EXPECT_NE(err.find("no network form"), std::string::npos) << err;
    // Without the verb installed the library says so.
    std::ostringstream o, e;
    EXPECT_EQ(qvItemMain({"tip", "00"}, o, e), 2);
}
