// The mail list of command 1401 with 50 mails, each carrying an item and
// money, read into the mailbox and the receive list's page of rows built
// again from it. The goal is under 2 ms for the whole.
#include "gs_item_system.h"
#include "gs_mail.h"
#include "qv_mem_packet.h"
#include "ui_mail.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int32_t HERB = 100;

// Returns the one item system shared by the whole program. The lambda behind the static flag runs
// on the first call only, so SetItemSystem and the HERB row are in place before a mail asks for an
// item, and later calls just hand back the same object.
CGsItem& System() {
    static CGsItem system;
    static const bool ready = [] {
        SetItemSystem(&system);
        auto row = std::make_unique<CItemClass>();
        row->ID = HERB;
        row->Icon = "ic_1.bmp";
        row->m_bCountable = true;
        row->m_InitCount = 1;
        row->m_MaxCount = 20;
        row->m_bCanTrade = true;
        system.AddItemClass(std::move(row));
        return true;
    }();
    (void)ready;
    return system;
}

void BM_MailListOfFiftyWithItems(benchmark::State& state) {
    CGsItem& items = System();
    qv_base::QvMemPacket wire(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    {
        // The list is built and written once, before timing starts. The inner scope destroys the
        // source mails, so the timed part works from the bytes in wire alone.
        SUserMail source;
        for (uint64_t id = 1; id <= SUserMail::MAX_LIST; ++id) {
            SMail mail;
            mail.mailId = id;
            mail.senderName = "sender";
            mail.receiverName = "receiver";
            mail.title = "a title of the mail";
            mail.content = std::string(200, 'x');
            mail.hasAccessory = 1;
            mail.accessory.item = items.CreateItem(HERB);
            mail.accessory.money = 12345;
            mail.limitTime = 100000;
            (void)source.AddMail(std::move(mail));
        }
        wire.BeginWrite();
        if (!source.Serialize(&wire)) state.SkipWithError("the list does not write");
    }
    SUserMail box;
    std::array<SMailRow, CMailRecvForm::ROWS> rows{};
    // Each pass goes back to the start of the same bytes and reads them into the same box, so the
    // box is already filled from the second pass on.
    for (auto _ : state) {
        wire.BeginRead();
        if (!box.Unserialize(&wire)) state.SkipWithError("the list does not read");
        // The size test comes before the index, so rows beyond the end of the list are given a
        // null mail instead of an element that does not exist.
        for (size_t r = 0; r < rows.size(); ++r) rows[r].SetMail(r < box.GetMails().size() ? &box.GetMails()[r] : nullptr, 50);
        benchmark::DoNotOptimize(rows);
    }
    // The rate counts mails rather than passes: with 50 mails in the list, 10 passes count as 500
    // items.
    state.SetItemsProcessed(state.iterations() * int64_t(SUserMail::MAX_LIST));
}
BENCHMARK(BM_MailListOfFiftyWithItems)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
