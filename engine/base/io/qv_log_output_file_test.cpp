#include "qv_log_output_file.h"

#include "qv_log.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qv_base;
using qv_test::ReadFileText;

TEST(QvLogOutputFile, WritesLinesAndTheAppendSeparator) {
    const std::string path = testing::TempDir() + "/qv_log_output_file.log";
    remove(path.c_str());
    {
        SmartPtr<QvLog> root(new QvLog("root"));
        ASSERT_TRUE(root->AddFileOutput("log", path, false));
        root->FindOutput("log")->SetLayoutPattern("%p %m\n");
        root->Error("first");
        root->Info("second");
    }
    EXPECT_EQ(ReadFileText(path), "ERRO first\nINFO second\n");
    {
        SmartPtr<QvLog> root(new QvLog("root"));
        ASSERT_TRUE(root->AddFileOutput("log", path, true));
        root->FindOutput("log")->SetLayoutPattern("%m\n");
        root->Error("third");
    }
    EXPECT_EQ(ReadFileText(path),
              "ERRO first\nINFO second\n-----------------------------------------------\nthird\n");
    remove(path.c_str());
}

TEST(QvLogOutputFile, ASecondWriterOfTheSameFileFails) {
    const std::string path = testing::TempDir() + "/qv_log_locked.log";
    SmartPtr<QvLog> first(new QvLog("root"));
    ASSERT_TRUE(first->AddFileOutput("log", path, false));
    SmartPtr<QvLog> second(new QvLog("root"));
    EXPECT_FALSE(second->AddFileOutput("log", path, false));
    EXPECT_EQ(second->GetOutputCount(), 0u);
    first->Error("kept");
    EXPECT_NE(ReadFileText(path).find("kept"), std::string::npos);
    remove(path.c_str());
}

TEST(QvLogOutputFile, AnUnopenableFileLeavesNoOutput) {
    SmartPtr<QvLog> root(new QvLog("root"));
    EXPECT_FALSE(root->AddFileOutput("log", "/nonexistent-dir/sub/x.log", false));
    EXPECT_EQ(root->GetOutputCount(), 0u);
    root->Error("nothing to write to");
}
