/*
 * Interrupts a pack update after 0, 1, 2 and more write calls and checks that reopening finds
 * either the complete old entries or the complete new ones. Each round loads the same starting
 * bytes into a file with a write budget, applies the same changes and opens what is left in a
 * second registry. The rounds stop once the update succeeds with budget to spare.
 */
#include "qv_pack.h"

#include "qv_pack_file.h"
#include "qv_pack_registry.h"
#include "qv_pack_test_util.h"

#include <gtest/gtest.h>

#include <map>

using namespace pack_test;

namespace {

// A pack held in memory whose writes stop for good after a budget of write
// calls, as if the process died there: what the file holds at that moment is
// what a restart finds.
class DyingPackFile final : public CMemoryPackFile {
public:
    explicit DyingPackFile(int writesLeft) : m_nWritesLeft(writesLeft) {}
    int32_t Write(const void* buffer, int32_t length) override {
        // A refused call changes nothing and an allowed one is passed on whole, so the cuts fall
        // between write calls, not inside one.
        if (m_nWritesLeft <= 0) return 0;
        --m_nWritesLeft;
        return CMemoryPackFile::Write(buffer, length);
    }
    Bytes Contents() const { return Bytes(m_data.begin(), m_data.begin() + ptrdiff_t(m_nSize)); }
    // Already true when the last allowed write has been used, even if no write was refused.
    bool Died() const { return m_nWritesLeft <= 0; }

private:
    int m_nWritesLeft;
};

using Contents = std::map<std::string, Bytes>;

Contents ReadAll(CPack& pack) {
    Contents all;
    for (const SPackEntry* entry : pack.ListEntries()) all[entry->m_strName] = ReadEntryBytes(pack, entry->m_strName);
    return all;
}

}  // namespace

TEST(CNormalPackCrash, FlushCutShortLeavesTheOldOrTheNewTable) {
    CPackRegistry base;
    base.RegisterDefaults();
    ASSERT_TRUE(base.CreatePack({"base.qvp", true, 0}));
    CPack& start = *base.FindPack("base.qvp");
    Contents before = {{"a", MakeContent(300, 1, false)},
                       {"b", MakeContent(4000, 2, true)},
                       {"c", MakeContent(5000, 3, true)},
                       {"d", MakeContent(100, 4, false)}};
    // The map iterates by name, so a is stored, b uses LZO, c zlib and d is stored.
    const uint32_t modes[] = {1, 2, 3, 1};
    int i = 0;
    for (const auto& [name, content] : before)
        ASSERT_TRUE(start.AddBuffer(name, content.data(), uint32_t(content.size()), *base.FindCompressor(modes[i++], 0), 0, false));
    ASSERT_TRUE(start.Flush());
    // A second generation, so that the file has free gaps and an old table.
    ASSERT_TRUE(start.DeleteEntry("d"));
    ASSERT_TRUE(start.AddBuffer("d", before["d"].data(), 100, *base.FindCompressor(1, 0), 0, false));
    ASSERT_TRUE(start.Flush());
    auto* startFile = static_cast<CMemoryPackFile*>(start.GetFile());
    const Bytes original(startFile->GetBuffer().begin(), startFile->GetBuffer().begin() + startFile->GetSize());

    Contents after = before;
    after["a"] = MakeContent(300, 11, false);   // same size: the tempting reuse
    after["c"] = MakeContent(7000, 13, true);
    after.erase("b");
    after["e"] = MakeContent(9000, 15, true);

    bool completed = false;
    int sawOld = 0, sawNew = 0;
    for (int budget = 0; budget < 200 && !completed; ++budget) {
        SCOPED_TRACE("writes allowed: " + std::to_string(budget));
        Bytes crashed;
        {
            CPackRegistry registry;
            registry.RegisterDefaults();
            auto file = std::make_unique<DyingPackFile>(budget);
            DyingPackFile* raw = file.get();
            ASSERT_TRUE(file->Create("dying.qvp"));
            // The qualified call bypasses the override, so placing the starting bytes costs no
            // budget.
            raw->CMemoryPackFile::Write(original.data(), int32_t(original.size()));
            raw->Seek(0, SEEK_SET);
            // Loading the pack writes nothing; the budget starts with the changes.
            ASSERT_TRUE(registry.AttachPackFile(std::move(file), 0));
            CPack& pack = *registry.FindPack("dying.qvp");
            bool ok = pack.AddBuffer("a", after["a"].data(), 300, *registry.FindCompressor(1, 0), 0, true);
            // The operation stands before "&& ok" so that it still runs after an earlier failure,
            // and later steps meet the dead file too.
            ok = pack.DeleteEntry("b") && ok;
            ok = pack.AddBuffer("c", after["c"].data(), 7000, *registry.FindCompressor(3, 0), 0, true) && ok;
            ok = pack.AddBuffer("e", after["e"].data(), 9000, *registry.FindCompressor(2, 0), 0, false) && ok;
            ok = pack.Flush() && ok;
            // A budget that is used up exactly still counts as died, so the loop goes on to a
            // round with at least one write left over.
            completed = ok && !raw->Died();
            crashed = raw->Contents();
        }
        // A fresh registry sees only the bytes, with nothing carried over from memory.
        CPackRegistry reopen;
        reopen.RegisterDefaults();
        ASSERT_TRUE(OpenBytes(reopen, crashed));
        CPack& pack = *reopen.GetOpenPacks()[0];
        EXPECT_TRUE(AllEntriesVerify(pack));
        const Contents found = ReadAll(pack);
        if (found == before)
            ++sawOld;
        else if (found == after)
            ++sawNew;
        else
            ADD_FAILURE() << "the pack holds neither the old nor the new entries";
    }
    EXPECT_TRUE(completed);
    // These counts keep the test from passing on one outcome alone: at least four cuts must leave
    // the old entries and at least one round the new.
    EXPECT_GT(sawOld, 3);
    EXPECT_GT(sawNew, 0);
}
