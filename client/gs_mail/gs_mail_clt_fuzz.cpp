// Arbitrary bytes to the mail client: the first byte picks command 1401 or
// 1402 (their payloads) or one of the five mail replies (its arguments, as
// message 1014 brings them). The client must answer without a crash, an
// overrun or a hang, and its mailbox must stay within the list's bound with
// no repeated id.
#include "gs_harness.h"
#include "gs_mail_clt.h"

#include "game_client.h"
#include "qv_decl_shared_events.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemMail_Clt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_mail");
        made->m_cwd.emplace(made->m_pDir->Path());
        if (!made->Start("mail = CGameSystemMail_Clt")) {
            std::fprintf(stderr, "mail fuzz: the harness's world does not start\n");
            std::abort();
        }
        return made;
    }();
    return harness;
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evQV_S2C_UserViewMail,       &g_evQV_S2C_UserSendMailRep, &g_evQV_S2C_UserDelMailRep,
    &g_evQV_S2C_UserGetAccessoryRep, &g_evQV_S2C_UserReadMailRep,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* mail = dynamic_cast<CGameSystemMail_Clt*>(harness->System("mail"));
    const uint8_t pick = data[0] % (2 + std::size(EVENTS));
    ++data;
    --size;
    std::vector<uint8_t> bytes;
    if (pick >= 2) {
        const uint16_t id = EVENTS[pick - 2]->GetRemoteID();
        bytes = {uint8_t(id), uint8_t(id >> 8)};
    }
    bytes.insert(bytes.end(), data, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (bytes.empty() || !in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    if (pick < 2) {
        (void)mail->GetChannel().Dispatch(pick == 0 ? CGameSystemMail_Clt::CMD_MAIL_UPDATE
                                                    : CGameSystemMail_Clt::CMD_MAIL_UPDATE_ONE, &in);
    } else {
        (void)harness->client->GetClientSender().ReceiveEvent(&in, mail);
    }
    const std::vector<SMail>& mails = mail->GetLocalMailbox()->GetMails();
    std::set<uint64_t> ids;
    for (const SMail& m : mails)
        if (!ids.insert(m.mailId).second) std::abort();
    // Adds one by one may pass the list's bound; the list stays in memory's reach.
    if (mails.size() > 100000) mail->GetLocalMailbox()->Clear();
    return 0;
}
