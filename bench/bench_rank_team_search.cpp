// Two answers of the rank and team-search clients, each read and shown on the
// sample interface: a team-search list of 3,000 entries (the records read,
// kept and put into the result list box, the count line formatted), and an
// equipment-ranking group of 10 pages of 22 lines, each line carrying its
// registered item (the group read with its items, the page on show put into
// the rank window's list). The goal for each is 2 ms. The list's 3,000
// records with names need about 90 KB, more than one message carries, so the
// packet here is made large enough to hold them: what is measured is the
// reading and showing, not the transport.
#include "bench_gs_harness.h"
#include "gs_rank_clt.h"
#include "gs_rank_clt_ui.h"
#include "gs_team_build_clt.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "gs_item_system.h"
#include "qv_mem_packet.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using qv_base::QvMemPacket;

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemTeamBuildClt::s_classType,
                                                             &CGSRankClt::s_classType};

constexpr int32_t TEAM_ENTRIES = 3000;
constexpr int32_t BIG_PACKET_BYTES = QvMemPacket::MAX_BYTES;
constexpr uint16_t RANK_SWORD = 2001;

using bench_gs::CBenchHarness;

CGameUser* s_pUser = nullptr;
CGameUser* BenchUser() { return s_pUser; }

// The rank lines' items come from the item system's tables: one class.
CGsItem& Lender() {
    static CGsItem* lender = [] {
        auto* made = new CGsItem();   // kept to the process's end
        auto row = std::make_unique<CItemClass>();
        row->ID = RANK_SWORD;
        row->Name = "Dragon Sword";
        row->m_InitCount = 1;
        row->m_MaxCount = 1;
        (void)made->AddItemClass(std::move(row));
        return made;
    }();
    return *lender;
}

// One world with both clients on the sample interface, as the player sees it.
CBenchHarness* Harness() {
    static CBenchHarness* harness = [] {
        auto* made = new CBenchHarness("rank bench");   // kept to the process's end
        made->StartDesktopOrAbort(QV_DATA_DIR);
        for (const char* layer : {"layLogin", "laySelectChar", "layCreateChar"})
            if (ui::QvUiWidget* widget = made->Widget(layer)) widget->Hide();
        made->Widget("layWorld")->Show();
        std::filesystem::create_directories("config");
        std::ofstream("config/rank.ini") << "[rank]\nmaxlevrank = 1000\nmaxgodlevrank = 1000\n"
                                            "maxmaintrumprank = 1000\nmaxdefendequiprank = 1000\n";
        SetItemSystem(&Lender());
        made->StartOrAbort("team_build = CGameSystemTeamBuildClt\nrank = CGSRankClt");
        s_pUser = made->user;
        made->user->SetName("Hero");
        CGameSystemTeamBuildClt::SetUserLookup(&BenchUser);
        CGSRankCltUI::SetUserLookup(&BenchUser);
        return made;
    }();
    return harness;
}

// The written bytes as the client receives them.
std::unique_ptr<QvMemPacket> Reread(const QvMemPacket& written) {
    auto in = std::make_unique<QvMemPacket>(BIG_PACKET_BYTES, QvMemPacket::MAX_BITS);
    if (!in->LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(), written.GetContentBits()))
        std::abort();
    return in;
}

// Records until the message is full or `count` are written; how many were.
int32_t WriteTeamList(QvMemPacket& out, int32_t count, bool named) {
    out.BeginWrite();
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = named ? "Player" + std::to_string(i) : std::string();
        const std::string area = !named ? std::string() : i % 2 == 0 ? "Eastern Hills" : "River Town";
        const bool ok = out.WriteValue(uint32_t(1000 + i)) && out.WriteValue(int64_t(0)) &&
                        out.WriteString(name.c_str()) && out.WriteString(area.c_str()) &&
                        out.WriteValue(int16_t(1 + i % 90)) && out.WriteValue(uint8_t(1 + i % 5));
        if (!ok) break;
        written = i + 1;
    }
    return written;
}

void TeamSearchListReadAndShown(benchmark::State& state, bool named) {
    CBenchHarness* harness = Harness();
    auto* system = dynamic_cast<CGameSystemTeamBuildClt*>(harness->System("team_build"));
    ui::QvUiWidget* form = harness->Widget("layWorld.frmNewTeam");
    auto* list = dynamic_cast<ui::QvUiListBox*>(harness->Widget("layWorld.frmNewTeam.frmFindPlayer.lstNeed"));
    if (system == nullptr || form == nullptr || list == nullptr) std::abort();
    form->Show();
    QvMemPacket out(BIG_PACKET_BYTES, QvMemPacket::MAX_BITS);
    const int32_t entries = WriteTeamList(out, named ? TEAM_ENTRIES * 2 : TEAM_ENTRIES, named);
    std::unique_ptr<QvMemPacket> in = Reread(out);
    for (auto _ : state) {
        in->BeginRead();
        (void)system->OnRecvList(in.get());
    }
    state.counters["entries"] = double(entries);
    if (system->GetResults().size() != size_t(entries) || list->getLineCount() != entries) {
        const std::string why = "the list holds " + std::to_string(list->getLineCount()) + " lines of " +
                                std::to_string(system->GetResults().size()) + " entries read, " +
                                std::to_string(entries) + " sent";
        state.SkipWithError(why.c_str());
    }
    form->Hide();
}

// 3,000 records: the most one answer can carry.
void BM_TeamSearchList3000ReadAndShown(benchmark::State& state) { TeamSearchListReadAndShown(state, false); }
BENCHMARK(BM_TeamSearchList3000ReadAndShown)->Unit(benchmark::kMillisecond);

// A full answer of named records.
void BM_TeamSearchFullNamedListReadAndShown(benchmark::State& state) { TeamSearchListReadAndShown(state, true); }
BENCHMARK(BM_TeamSearchFullNamedListReadAndShown)->Unit(benchmark::kMillisecond);

void BM_RankEquipGroupOf10PagesReadAndShown(benchmark::State& state) {
    CBenchHarness* harness = Harness();
    CGSRankClt* rank = GetRankClient(&harness->world);
    if (rank == nullptr || rank->GetUi() == nullptr) std::abort();
    // The window open on the main-weapon tab, as when the player pages it.
    // (The benchmark runs this body more than once: open only when closed.)
    if (!rank->GetUi()->IsShown()) harness->broadcast.SendEvent(&g_evToggleRank, 4);
    if (!harness->Click("layWorld.frmRank.btMainTrump")) {
        std::fprintf(stderr, "rank bench: the window's main-weapon tab cannot be clicked\n%s", harness->logText.c_str());
        std::abort();
    }
    auto* list = dynamic_cast<ui::QvUiListBox*>(harness->Widget("layWorld.frmRank.frmRanklist.ltRank"));
    if (list == nullptr) std::abort();

    QvMemPacket out(BIG_PACKET_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    {
        SRankEquipGroup group;
        group.nPageCount = RANK_GROUP_PAGES;
        for (int32_t p = 0; p < RANK_GROUP_PAGES; ++p) {
            group.pages[p].nPageId = p;
            group.pages[p].nLineCount = RANK_PAGE_LINES;
            for (int32_t l = 0; l < RANK_PAGE_LINES; ++l) {
                SRankEquipLine& line = group.pages[p].lines[l];
                std::snprintf(line.szOwnerName, sizeof line.szOwnerName, "Owner%d", p * RANK_PAGE_LINES + l);
                line.nPoint = 9000 - p * RANK_PAGE_LINES - l;
                line.llValue = 123456789;
                line.pItemIns = Lender().CreateItem(RANK_SWORD);
            }
        }
        group.nOwnPageId = 0;
        if (group.Serialize(&out) != 1) std::abort();
    }
    // Page 0 is the one on show: every answer refills the list.
    std::unique_ptr<QvMemPacket> in = Reread(out);
    for (auto _ : state) {
        in->BeginRead();
        rank->OnMainTrumpRankGroupRet(in.get());
    }
    if (rank->GetEquipGroup(0).nPageCount != RANK_GROUP_PAGES || list->getLineCount() != RANK_PAGE_LINES)
        state.SkipWithError("the group was not read or its page not shown");
    harness->sent.clear();
}
BENCHMARK(BM_RankEquipGroupOf10PagesReadAndShown)->Unit(benchmark::kMillisecond);

}  // namespace
