/*
 * Checks the script manager's start-up, loads, unloads and log lines with GoogleTest. Several
 * tests put Lua sources into a MemoryFileSystem, start a manager through Started from a short ini
 * text and read the outcome back as Lua globals. RootLog collects the log text, so messages are
 * compared as well as returned pointers and the script count. Where a MemoryFileSystem is used, it
 * is declared ahead of the manager, so it is there for the loads and outlives the scripts. Two
 * tests go further: one loads through a real pack on disk, the other starts the manager through
 * QvEngineList.
 */
#include "qv_script_mgr.h"

#include "qv_file_ansi.h"
#include "qv_ini.h"
#include "qv_memory_archive.h"
#include "qv_pack_manager.h"
#include "qv_pack_test_util.h"
#include "qv_script_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace qv_base;
using qv_script_test::MemoryFileSystem;
using qv_base::CQvPackAndAnsiManager;
using qv_base::CQvPackManager;
using qv_script_test::RootLog;

namespace {

// A manager started from an ini text; `log` is the "log" key.
struct Started {
    QvScriptMgr mgr;
    explicit Started(bool log) {
        QvIni ini;
        const std::string text = std::string("[script]\nlanguage = \"lua\"\nlog = ") + (log ? "true" : "false") + "\n";
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(ini.LoadFromString(text.c_str()));
        EXPECT_TRUE(mgr.Init(&ini));
    }
};

// Answers -1 when the global cannot be read, so a test can also check that a script has not run
// yet. Expected values must therefore differ from -1.
double Number(QvLuaScript& script, const char* name) {
    QvScriptValue v;
    if (script.GetGlobal(name, &v) != 0) return -1;
    return v.GetNumber();
}

}  // namespace

TEST(QvScriptMgr, InitReadsLanguageAndLog) {
    struct Case {
        const char* ini;
        bool ok;
        int32_t type;
        const char* log;
    };
    // The second row differs from the first in letter case alone. The fourth fails after the
    // language was accepted, so its type is 0 and not 255. The last has the right keys in the
    // wrong section, which reads like a missing language.
    const Case cases[] = {
        {"[script]\nlanguage = \"lua\"\nlog = true\n", true, 0, ""},
        {"[script]\nlanguage = \"Lua\"\nlog = true\n", false, 255, "QvScriptMgr Init Failed: Unknown Script Type\n"},
        {"[script]\nlog = true\n", false, 255, "QvScriptMgr Init Failed: Read Ini Error\n"},
        {"[script]\nlanguage = \"lua\"\n", false, 0, "QvScriptMgr Init Failed: Read Ini Error\n"},
        {"[other]\nlanguage = \"lua\"\nlog = true\n", false, 255, "QvScriptMgr Init Failed: Read Ini Error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // A new log for each row keeps the messages of earlier rows out of the exact comparison
        // below.
        RootLog log;
        QvIni ini;
        ASSERT_TRUE(ini.LoadFromString(c.ini)) << ini.GetErrorText();
        QvScriptMgr mgr;
        EXPECT_STREQ(mgr.GetName(), "QvScriptMgr");
        EXPECT_EQ(mgr.Init(&ini), c.ok);
        EXPECT_EQ(mgr.GetScriptType(), c.type);
        EXPECT_EQ(log.Text(), c.log);
    }
    QvScriptMgr mgr;
    EXPECT_FALSE(mgr.Init(nullptr));
}

TEST(QvScriptMgr, LoadsIndependentScriptsAndUnloadsThem) {
    MemoryFileSystem fs;
    // Counts how often it ran in one Lua state: 1 in a fresh state, 2 if both loads shared one.
    fs.files["config/item.lua"] = "n = (n or 0) + 1";
    RootLog log;
    Started s(true);
    QvLuaScript* a = s.mgr.LoadScript("config/item.lua", true);
    QvLuaScript* b = s.mgr.LoadScript("config/item.lua", true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->GetName(), "config/item.lua");
    // Raises n from 1 to 11 in the first script; the second must still hold 1.
    ASSERT_TRUE(a->DoString("n = n + 10"));
    EXPECT_EQ(Number(*a, "n"), 11);
    EXPECT_EQ(Number(*b, "n"), 1);
    EXPECT_EQ(s.mgr.GetScriptCount(), 2);
    EXPECT_EQ(s.mgr.FirstScript(), a);
    EXPECT_EQ(s.mgr.NextScript(a), b);
    EXPECT_EQ(s.mgr.NextScript(b), nullptr);

    s.mgr.UnloadScript(a);
    // Unloading null changes neither the count nor the log, so the expected text below has a
    // single UnLoad line.
    s.mgr.UnloadScript(nullptr);
    EXPECT_EQ(s.mgr.GetScriptCount(), 1);
    EXPECT_EQ(s.mgr.FirstScript(), b);
    s.mgr.Shutdown();
    EXPECT_EQ(s.mgr.GetScriptCount(), 0);
    EXPECT_EQ(s.mgr.FirstScript(), nullptr);
    // The whole text is compared, which also proves that Shutdown writes no line of its own for
    // the second script it deletes.
    EXPECT_EQ(log.Text(),
              "Script [config/item.lua] loaded, now total [1]\n"
              "Script [config/item.lua] loaded, now total [2]\n"
              "[config/item.lua] UnLoad ok, now remain [1]\n"
              "script engine shutdown Ok\n");
}

TEST(QvScriptMgr, FailedLoadsAnswerNullAndLogOnlyWhenAsked) {
    MemoryFileSystem fs;
    // The doubled equals sign stands on the second line, so the expected error position is 2.
    fs.files["script/broken.lua"] = "x = 1\ny = = 2\n";
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        Started s(logging);
        RootLog log;
        EXPECT_EQ(s.mgr.LoadScript("script/missing.lua", true), nullptr);
        EXPECT_EQ(log.Text(), logging ? "Script [script/missing.lua] loaded error: invalid script\n" : "");
        log.Clear();
        // The length 18 covers the whole call. This text compiles and fails while running, and the
        // message must appear with the flag off too, so it does not depend on the manager's own
        // logging.
        EXPECT_EQ(s.mgr.LoadScriptFromBuffer("error('stop here')", 18, true), nullptr);
        EXPECT_NE(log.Text().find("stop here"), std::string::npos);
        log.Clear();
        EXPECT_EQ(s.mgr.GetScriptCount(), 0);

        // A syntax error names the file and the line, whatever the log flag.
        EXPECT_EQ(s.mgr.LoadScript("script/broken.lua", false), nullptr);
        EXPECT_NE(log.Text().find("script/broken.lua:2: unexpected symbol near '='"), std::string::npos)
            << log.Text();
        EXPECT_EQ(s.mgr.GetScriptCount(), 0);
    }
    RootLog log;
    QvScriptMgr idle;   // never initialised: no script type
    // NewScript answers null before the text or the file is looked at, so valid source fails here
    // as well.
    EXPECT_EQ(idle.LoadScriptFromBuffer("x = 1", 5, true), nullptr);
    EXPECT_EQ(idle.LoadScript("script/broken.lua", true), nullptr);
    EXPECT_EQ(idle.GetScriptCount(), 0);
}

TEST(QvScriptMgr, BuffersAndArchives) {
    RootLog log;
    Started s(true);
    const char text[] = "v = 5\0v = 6";   // running stops at the first zero
    // The length passed is 11, the zero and the second assignment included. If running went past
    // the zero, v would be 6.
    QvLuaScript* ran = s.mgr.LoadScriptFromBuffer(text, sizeof text - 1, true);
    ASSERT_NE(ran, nullptr);
    EXPECT_STREQ(ran->GetName(), "buffer");
    EXPECT_EQ(Number(*ran, "v"), 5);

    const char later[] = "w = 7";
    // Without run the script is compiled, listed and counted, but w does not exist until Run
    // executes it.
    QvLuaScript* pending = s.mgr.LoadScriptFromBuffer(later, sizeof later - 1, false);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(Number(*pending, "w"), -1);
    EXPECT_EQ(pending->Run(), 0);
    EXPECT_EQ(Number(*pending, "w"), 7);

    const std::string source = "u = 'from archive'";
    QvMemoryArchive archive(source.data(), int32_t(source.size()));
    // Four characters in, what remains is the bare string after "u = ", which is not a valid Lua
    // statement. The load succeeds only if reading starts again from the beginning.
    archive.Seek(4, QvArchive::ORIGIN_BEGIN);   // read whole, wherever the archive stands
    QvLuaScript* fromArchive = s.mgr.LoadScriptFromArchive(&archive, "ui/login.lua", true);
    ASSERT_NE(fromArchive, nullptr);
    EXPECT_STREQ(fromArchive->GetName(), "ui/login.lua");
    EXPECT_EQ(fromArchive->GetGlobalValue("u").GetStringRef(), "from archive");
    EXPECT_EQ(s.mgr.GetScriptCount(), 3);
    EXPECT_NE(log.Text().find("Script [buffer] loaded, now total [2]\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Script [ui/login.lua] loaded, now total [3]\n"), std::string::npos);

    // An archive opened for writing cannot be read as a source; the load fails and the count stays
    // at 3.
    QvMemoryArchive storing;
    ASSERT_TRUE(storing.BeginWrite(16));
    EXPECT_EQ(s.mgr.LoadScriptFromArchive(&storing, "w.lua", true), nullptr);

    // The assertion throws its message as a C string, so ADD_FAILURE is reached only if the call
    // returns. It fires before a script is created, which leaves the count unchanged.
    try {
        (void)s.mgr.LoadScriptFromArchive(nullptr, "x.lua", true);
        ADD_FAILURE() << "a null archive must fail the assertion";
    } catch (const char* message) {
        EXPECT_NE(std::string(message).find("pArc!=NULL"), std::string::npos);
    }
    EXPECT_EQ(s.mgr.GetScriptCount(), 3);
}

TEST(QvScriptMgr, LoadFileIntoAddsToAnExistingScript) {
    MemoryFileSystem fs;
    fs.files["base.lua"] = "a = 1";
    // Reads a from base.lua, so b becomes 2 only if both files run in the same Lua state.
    fs.files["more.lua"] = "b = a + 1";
    fs.files["bad.lua"] = "c = 3\nd = (";
    RootLog log;
    Started s(true);
    QvLuaScript* script = s.mgr.LoadScript("base.lua", true);
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(s.mgr.LoadFileInto(script, "more.lua", true));
    EXPECT_EQ(Number(*script, "b"), 2);
    EXPECT_STREQ(script->GetName(), "base.lua");

    log.Clear();
    EXPECT_FALSE(s.mgr.LoadFileInto(script, "bad.lua", true));
    // The error must name bad.lua with its second line, although the script it joins is called
    // base.lua.
    EXPECT_NE(log.Text().find("bad.lua:2:"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Script [bad.lua] loaded error: invalid script\n"), std::string::npos);
    EXPECT_FALSE(s.mgr.LoadFileInto(script, "none.lua", true));
    EXPECT_FALSE(s.mgr.LoadFileInto(nullptr, "more.lua", true));
    EXPECT_EQ(Number(*script, "a"), 1);   // the script stays usable
    EXPECT_EQ(s.mgr.GetScriptCount(), 1);
}

TEST(QvScriptMgr, RefusesToUnloadAScriptItDoesNotHold) {
    RootLog log;
    Started s(true);
    QvLuaScript* own = s.mgr.LoadScriptFromBuffer("x = 1", 5, true);
    ASSERT_NE(own, nullptr);
    // Lives on the stack, so a manager that deleted it would corrupt memory instead of merely
    // miscounting.
    QvLuaScript foreign;
    foreign.SetName("foreign");
    s.mgr.UnloadScript(&foreign);
    EXPECT_EQ(s.mgr.GetScriptCount(), 1);
    EXPECT_NE(log.Text().find("Script [foreign] UnLoad refused"), std::string::npos);
    // Scripts still loaded when the manager goes are deleted with it (the sanitizer sees any leak).
}

TEST(QvScriptMgr, IncludeResolvesThroughTheEngineFileSystem) {
    MemoryFileSystem fs;
    // The question mark in LUA_PATH is replaced by the included name, giving script/lib/util.lua.
    // Its Twice(21) then makes total 42.
    fs.files["script/main.lua"] = "LUA_PATH = 'script/?.lua' include('lib/util') total = Twice(21)";
    fs.files["script/lib/util.lua"] = "function Twice(x) return x * 2 end";
    Started s(false);
    QvLuaScript* script = s.mgr.LoadScript("script/main.lua", true);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(Number(*script, "total"), 42);
    int out = 0;
    // The format passes one integer and takes one back: 8 goes in, 16 comes out. A null result
    // means the call succeeded.
    EXPECT_EQ(script->CallFunction("Twice", "i:i", 8, &out), nullptr);
    EXPECT_EQ(out, 16);
}

// The client's file system: a pack with a plain directory in front of it.
TEST(QvScriptMgr, PlainFilesOverridePackEntries) {
    pack_test::ScratchDir dir;
    // The client runs inside its data directory.
    struct InDir {
        // Declared after dir and so destroyed first: the old working directory is back before the
        // scratch directory goes.
        std::filesystem::path old = std::filesystem::current_path();
        explicit InDir(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
        ~InDir() { std::filesystem::current_path(old); }
    } inDir(dir.Path());
    {
        // The block ends the registry's life after the pack is closed, before the pack manager
        // opens the same file for reading.
        CPackRegistry registry;
        ASSERT_TRUE(registry.RegisterDefaults());
        ASSERT_TRUE(registry.CreatePack({"data.qvp", false, 0}));
        CPack* pack = registry.FindPack("data.qvp");
        CCompress* compressor = registry.FindCompressor(PACK_MODE_STORED, 0);
        ASSERT_NE(compressor, nullptr);
        const std::pair<const char*, std::string> entries[] = {
            {"script\\config.lua", "source = 'pack'"},
            {"script\\lib\\util.lua", "function Tag() return 'pack util' end"},
            {"script\\packonly.lua", "source = 'pack only'"},
        };
        for (const auto& [name, text] : entries)
            ASSERT_TRUE(pack->AddBuffer(name, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), *compressor, 0, true));
        ASSERT_TRUE(registry.ClosePack("data.qvp"));
    }
    // The same script exists in the pack with source = 'pack', while Tag exists in the pack alone.
    // The result "disk pack util" therefore proves both that the plain file wins and that its
    // include falls through to the pack.
    pack_test::WriteFile(dir / "script/config.lua",
                         pack_test::Text("LUA_PATH = 'script/?.lua' include('lib/util') source = 'disk ' .. Tag()"));
    {
        auto packs = std::make_unique<CQvPackManager>();
        ASSERT_TRUE(packs->Open("data.qvp", false, false));
        CQvPackAndAnsiManager combined(std::move(packs), QvFileAnsi::GetInstance());
        // Puts the previous file system back on leaving the block. Being declared after combined,
        // it does so before combined is destroyed, so the engine is not left with a dangling
        // pointer.
        struct Adopted {
            QvFile* previous = qvGetEngineFileSystem();
            explicit Adopted(QvFile& fs) { qvSetEngineFileSystem(&fs); }
            ~Adopted() { qvSetEngineFileSystem(previous); }
        } adopted(combined);
        {
            Started s(false);
            QvLuaScript* fromDisk = s.mgr.LoadScript("script/config.lua", true);
            // The entry was stored with backslashes and in lower case; finding it by this spelling
            // shows that neither difference matters.
            QvLuaScript* fromPack = s.mgr.LoadScript("Script/PackOnly.lua", true);
            ASSERT_NE(fromDisk, nullptr);
            ASSERT_NE(fromPack, nullptr);
            EXPECT_EQ(fromDisk->GetGlobalValue("source").GetStringRef(), "disk pack util");
            EXPECT_EQ(fromPack->GetGlobalValue("source").GetStringRef(), "pack only");
        }
    }
}

TEST(QvScriptMgr, StartsAsAnEngineOfTheConfiguration) {
    RootLog log;
    QvIni good;
    ASSERT_TRUE(good.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
    QvEngineList engines;   // "local" items go to the class registry
    ASSERT_TRUE(engines.LoadItem("script", "local,QvScriptMgr", &good));
    auto* mgr = dynamic_cast<QvScriptMgr*>(engines.FindEngine("QvScriptMgr"));
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(mgr->NeedUpdate());
    ASSERT_NE(mgr->LoadScriptFromBuffer("x = 1", 5, true), nullptr);
    // The configuration has log = false, yet the shutdown line is expected, because Shutdown does
    // not consult the flag.
    engines.UnloadAll();   // shuts the manager down with its scripts
    EXPECT_NE(log.Text().find("script engine shutdown Ok\n"), std::string::npos);

    QvIni bad;
    ASSERT_TRUE(bad.LoadFromString("[script]\nlanguage = \"python\"\nlog = false\n"));
    // Init refuses the language, so LoadItem fails and no half-started manager may stay in the
    // list.
    EXPECT_FALSE(engines.LoadItem("script", "local,QvScriptMgr", &bad));
    EXPECT_EQ(engines.FindEngine("QvScriptMgr"), nullptr);
}
