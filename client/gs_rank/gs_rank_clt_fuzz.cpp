// Arbitrary bytes to the rank client's page handlers: the first byte picks the
// level page, the god level page, the main-trump group or the defend-equipment
// group (the rest is the page or group as the server's packet carries it), or
// the error code; a request of a line the bytes name follows, served from the
// group when it holds that line. The client must answer without a crash, an
// overrun or a hang, and keep its counts within their arrays.
#include "gs_harness.h"
#include "gs_rank_clt.h"

#include "gs_rank.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGSRankClt::s_classType};

void Quiet(const std::string&, uint32_t, uint32_t) {}

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_rank");
        made->m_cwd.emplace(made->m_pDir->Path());
        std::filesystem::create_directories("config");
        std::ofstream("config/rank.ini")
            << "[rank]\nmaxlevrank = 50\nmaxgodlevrank = 40\nmaxmaintrumprank = 100\nmaxdefendequiprank = 30\n";
        CGSRankClt::SetAnnounce(&Quiet);
        if (!made->Start("rank = CGSRankClt")) qv_fuzz::Fail("rank client fuzz", "the harness's world does not start");
        return made;
    }();
    return harness;
}

void CheckPage(const SRankLevPage& page) {
    if (page.nLineCount < 0 || page.nLineCount > RANK_PAGE_LINES)
        qv_fuzz::Fail("rank client fuzz", "a level page past its lines");
}

void CheckGroup(const SRankEquipGroup& group) {
    if (group.nPageCount < 0 || group.nPageCount > RANK_GROUP_PAGES)
        qv_fuzz::Fail("rank client fuzz", "a group past its pages");
    for (int32_t i = 0; i < group.nPageCount; ++i)
        if (group.pages[i].nLineCount < 0 || group.pages[i].nLineCount > RANK_PAGE_LINES)
            qv_fuzz::Fail("rank client fuzz", "an equipment page past its lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    CFuzzHarness* harness = Harness();
    auto* rank = dynamic_cast<CGSRankClt*>(harness->System("rank"));
    if (rank == nullptr) qv_fuzz::Fail("rank client fuzz", "no rank client");
    const uint8_t pick = data[0];
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!packet.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;
    int32_t word = 0;
    std::memcpy(&word, data + 1, size - 1 < sizeof word ? size - 1 : sizeof word);
    switch (pick % 5) {
        case 0: rank->OnLevRankPageRet(&packet); break;
        case 1: rank->OnGodLevRankPageRet(&packet); break;
        case 2: rank->OnMainTrumpRankGroupRet(&packet); break;
        case 3: rank->OnDefendEquipRankGroupRet(&packet); break;
        default: rank->OnRankErrorCode(word); break;
    }
    CheckPage(rank->GetLevPage());
    CheckPage(rank->GetGodLevPage());
    for (int32_t group = 0; group < 2; ++group) {
        CheckGroup(rank->GetEquipGroup(group));
        const int32_t line = int32_t((pick >> 3) % 4) * RANK_PAGE_LINES + int32_t(size % RANK_PAGE_LINES);
        (void)(group == 0 ? rank->RequestMainTrumpRank(line, false) : rank->RequestDefendEquipRank(line, false));
        const SRankEquipPage& shown = rank->GetEquipPage(group);
        if (shown.nLineCount < 0 || shown.nLineCount > RANK_PAGE_LINES)
            qv_fuzz::Fail("rank client fuzz", "the page on show past its lines");
    }
    (void)rank->RequestLevRankPage(int32_t(size));
    return 0;
}
