/*
 * Checks file outputs by comparing the text in the file with the records logged: line layout,
 * append separator, write lock, failed opens, and the moment at which waiting records reach the
 * disk. The priority and delay tests use SteppedFileLog, whose clock moves only when stepped, so a
 * flush falls on a known tick. The last two tests rely on destruction and on process exit to write
 * what still waits.
 */
#include "qv_log_output_file.h"

#include "qv_clock.h"
#include "qv_log.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace qv_base;
using qv_test::ReadFileText;

TEST(QvLogOutputFile, WritesLinesAndTheAppendSeparator) {
    const qv_test::ScratchDir dir("qv_log");
    const std::string path = dir / "qv_log_output_file.log";
    remove(path.c_str());
    {
        // The inner scope destroys the logger and with it the output, so the file is closed before
        // it is read and before the second logger opens it for writing.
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
    const qv_test::ScratchDir dir("qv_log");
    const std::string path = dir / "qv_log_locked.log";
    SmartPtr<QvLog> first(new QvLog("root"));
    ASSERT_TRUE(first->AddFileOutput("log", path, false));
    SmartPtr<QvLog> second(new QvLog("root"));
    // The first logger still has the file open for writing, so this open fails and AddFileOutput
    // deletes its output without adding it.
    EXPECT_FALSE(second->AddFileOutput("log", path, false));
    EXPECT_EQ(second->GetOutputCount(), 0u);
    first->Error("kept");
    // An ERRO record is flushed at once, and the file can be read while its writer has it open.
    EXPECT_NE(ReadFileText(path).find("kept"), std::string::npos);
    remove(path.c_str());
}

TEST(QvLogOutputFile, AnUnopenableFileLeavesNoOutput) {
    SmartPtr<QvLog> root(new QvLog("root"));
    EXPECT_FALSE(root->AddFileOutput("log", "/nonexistent-dir/sub/x.log", false));
    EXPECT_EQ(root->GetOutputCount(), 0u);
    root->Error("nothing to write to");
}

namespace {

// The file's bytes as they are on disk now.
std::string FileText(const std::string& path) {
    // A file that cannot be opened yields an empty string, just as an empty file does; a
    // comparison with an empty text does not tell the two apart.
    std::string out;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
        std::fclose(file);
    }
    return out;
}

// A root logger writing "%p %m\n" lines through a file output on a stepped clock.
struct SteppedFileLog {
    // Declared before root and so destroyed after it, because the output keeps a reference to this
    // clock.
    QvSteppedClock clock{5000, 1700000000};
    // A directory of its own: the same test binary may run in several build
    // trees at once.
    qv_test::ScratchDir dir{"qv_log"};
    // Built from dir, so it has to stay declared after it.
    std::string path;
    SmartPtr<QvLog> root{new QvLog("root")};
    // Borrowed: root holds the output once AddOutput has taken it.
    QvLogOutputFile* output = nullptr;

    explicit SteppedFileLog(const std::string& name) : path(dir / name) {
        remove(path.c_str());
        output = new QvLogOutputFile("log", path, false, &clock);
        EXPECT_TRUE(output->Open());
        output->SetLayoutPattern("%p %m\n");
        root->AddOutput(SmartPtr<QvLogOutput>(output));
    }
    ~SteppedFileLog() {
        // Releasing the logger closes the file before it is removed.
        root.Reset();
        remove(path.c_str());
    }
};

}  // namespace

TEST(QvLogOutputFile, ErrorsAndWorseReachTheFileAtOnceTheRestOnAFlush) {
    SteppedFileLog log("qv_log_priorities.log");
    std::string written;   // every line so far, in order
    std::string onDisk;    // what must be in the file
    // Runs from the least severe priority to the most, lower numbers being worse. The clock is
    // never stepped, so only the priority can cause a flush: the file stays empty until ERRO and
    // from then on holds every line so far.
    for (int32_t priority = QV_LOG_DEBUG; priority >= QV_LOG_FATAL; --priority) {
        SCOPED_TRACE(qvLogPriorityName(priority));
        const std::string text = "record " + std::to_string(priority);
        log.root->Write(priority, text.c_str(), "f.cpp", 1);
        written += std::string(qvLogPriorityName(priority)) + " " + text + "\n";
        if (priority <= QV_LOG_ERRO) onDisk = written;   // earlier waiting lines go with it
        EXPECT_EQ(FileText(log.path), onDisk);
    }
    // An INFO line after the last flush only waits, so the file stays unchanged until the explicit
    // Flush.
    log.root->Info("after the errors");
    EXPECT_EQ(FileText(log.path), written);
    log.output->Flush();
    EXPECT_EQ(FileText(log.path), written + "INFO after the errors\n");
}

TEST(QvLogOutputFile, WaitingRecordsAreWrittenOnceTheDelayHasPassed) {
    SteppedFileLog log("qv_log_delay.log");
    log.root->Info("a");
    // Record a comes 0 ms and b 999 ms after the opening, one short of the delay, so neither the
    // records nor the periodic call flush.
    log.clock.Step(QvLogOutputFile::FLUSH_DELAY_MS - 1);
    log.root->Info("b");
    qvLogFlushDueFileOutputs();
    EXPECT_EQ(FileText(log.path), "");
    // The periodic call writes them once they are due...
    log.clock.Step(1);
    qvLogFlushDueFileOutputs();
    EXPECT_EQ(FileText(log.path), "INFO a\nINFO b\n");
    // ...and so does a record that comes late enough.
    log.root->Info("c");
    // The periodic flush restarted the delay, so c has waited 0 ms here. After the step of 1000 ms
    // it is d that sends both lines to the file.
    EXPECT_EQ(FileText(log.path), "INFO a\nINFO b\n");
    log.clock.Step(QvLogOutputFile::FLUSH_DELAY_MS);
    log.root->Info("d");
    EXPECT_EQ(FileText(log.path), "INFO a\nINFO b\nINFO c\nINFO d\n");
}

TEST(QvLogOutputFile, NothingIsLostAtDestruction) {
    const qv_test::ScratchDir dir("qv_log");
    const std::string path = dir / "qv_log_destruction.log";
    remove(path.c_str());
    std::string expected;
    {
        SmartPtr<QvLog> root(new QvLog("root"));
        ASSERT_TRUE(root->AddFileOutput("log", path, false));
        root->FindOutput("log")->SetLayoutPattern("%m\n");
        // Well past one buffer of the file.
        for (int i = 0; i < 3000; ++i) {
            const std::string line = "line " + std::to_string(i);
            root->Info("%s", line.c_str());
            expected += line + "\n";
        }
    }
    const std::string text = FileText(path);
    EXPECT_EQ(text.size(), expected.size());
    // Compared as a bool so that a mismatch does not print both long texts in full.
    EXPECT_TRUE(text == expected) << "the lines differ from the records";
    remove(path.c_str());
}

TEST(QvLogOutputFileDeathTest, NothingIsLostAtProcessExit) {
    const qv_test::ScratchDir dir("qv_log");
    const std::string path = dir / "qv_log_exit.log";
    remove(path.c_str());
    // The statement runs in a child process whose exit code the parent checks. The INFO record may
    // still be waiting when std::exit runs the exit handlers; std::_Exit(2) skips them, and its
    // code makes a failed open show up as a failed test.
    EXPECT_EXIT(
        {
            // Never destroyed: only the exit may write the record.
            static QvLog* const root = new QvLog("root");
            if (!root->AddFileOutput("log", path, false)) std::_Exit(2);
            root->FindOutput("log")->SetLayoutPattern("%m\n");
            root->Info("kept at exit");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(FileText(path), "kept at exit\n");
    remove(path.c_str());
}
