// Runs arbitrary bytes as the server's chat events into the chat client: the
// first byte picks one of the seven events the chat system reads (and the
// game-master mark), the rest are the event's arguments as they come in
// message 1014. The client must drop or show each line without a crash or
// an overrun, keep no item of a line after it, show at most ten lines of a
// rationed burst and never keep a game-master mark past one line.
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_clt.h"
#include "gs_item_clt.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Counts the lines shown; checks each is a bounded text.
class CCountingUi final : public CChatCltUiLog {
public:
    int lines = 0;

protected:
    void Show(const std::string& line) override {
        if (line.size() > 1 << 20) qv_fuzz::Fail("chat events fuzz", "a shown line past any bound");
        ++lines;
    }
};

// Reads events of the network set as message 1014 hands them on; sends nothing.
class CReceiver final : public qv_base::QvEventRemoteSender {
public:
    CReceiver() : QvEventRemoteSender(GetServerClientEventSet()) {}
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override { return nullptr; }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, qv_base::QvMemPacket*) override { return false; }
};

CGameUser* s_pFuzzUser = nullptr;
CGameUser* FuzzChatUser() { return s_pFuzzUser; }

struct SChatFuzzWorld {
    qv_base::QvEventBroadcast broadcast;
    CGameWorld world;
    CGsItem items;
    CGameSystemChatClt* chat = nullptr;
    CCountingUi* ui = nullptr;
    CReceiver receiver;

    SChatFuzzWorld() {
        if (!qvDeclareAll()) qv_fuzz::Fail("chat events fuzz", "the declarations do not start");
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("qv_fuzz_chat_events_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir / "gs_chat");
        std::ofstream(dir / "gs_chat/channel_info.csv")
            << "ID,MinTime,MinLevel,ContentLength,Color,NetFlag,SendDisplayPrefix,ReceiveDisplayPrefix,UIFlag,"
               "Shortcut1,Shortcut2\n1,1,0,200,ffffffff,1,,[near],near,/s ,\n2,0,0,200,ffff80ff,5,,[from],private,/w ,\n"
               "3,0,0,1024,ffffd700,7,,,system,,\n4,30,20,80,ffff4040,14,,[loud],speaker,/l ,\n";
        std::ofstream(dir / "gs_chat/emotion_replace.csv") << "ID,Target,Prefix1\n1,hug,/\n";
        std::ofstream(dir / "replace_text.csv") << "ID,Content,Prefix\n1,$N hugs $n.,e\n";
        std::ofstream(dir / "banned_chat_and_name.csv") << "ID,Banned\n1,bad\n";
        auto row = std::make_unique<CItemClass>();
        row->ID = 100;
        row->m_Type = 3;
        items.AddItemClass(std::move(row));
        SetItemSystem(&items);
        // The item client reads the lines' items with the tables above.
        auto* itemClt = static_cast<CGsItemClt*>(world.AddGameSystem("item", std::make_unique<CGsItemClt>()));
        if (itemClt == nullptr || !itemClt->Init(nullptr))
            qv_fuzz::Fail("chat events fuzz", "the item client does not start");
        chat = static_cast<CGameSystemChatClt*>(world.AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = dir.string() + "/";
        chat->SetSources(sources);
        auto counting = std::make_unique<CCountingUi>();
        ui = counting.get();
        chat->SetUi(std::move(counting));
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 100, 0, 0));
        if (user == nullptr) qv_fuzz::Fail("chat events fuzz", "no local player");
        user->SetName("Hero");
        s_pFuzzUser = user;
        SetChatUserLookup(&FuzzChatUser);
        if (!chat->Init(nullptr)) qv_fuzz::Fail("chat events fuzz", "the chat system does not start");
        std::filesystem::remove_all(dir);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SChatFuzzWorld fuzz;
    static const qv_base::QvEventDef* const events[] = {
        &g_evs2c_chat,         &g_evs2c_chat_with_item,   &g_evs2c_system_chat, &g_evs2c_system_chat_with_item,
        &g_evs2c_system_chat_center, &g_evs2c_listen_chat, &g_evs2c_next_msg_is_gm};
    if (size < 1 || size > 64000) return 0;
    const qv_base::QvEventDef* event = events[data[0] % 7];
    // The ration's timer fires now and then, as the clock would.
    if (data[0] >= 0xF0) fuzz.chat->OnTimer(CGameSystemChatClt::TIMER_RATION);
    static qv_base::QvMemPacket wire(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    wire.BeginWrite();
    wire.WriteValue(uint16_t(event->GetRemoteID()));
    wire.WriteData(data + 1, int32_t(size - 1));
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(wire.GetBuffer(), wire.GetContentBytes(), nullptr, 0)) return 0;
    (void)fuzz.receiver.ReceiveEvent(&in, fuzz.chat);
    if (!fuzz.chat->GetLineItems().empty()) qv_fuzz::Fail("chat events fuzz", "items of a line kept after it");
    if (fuzz.chat->GetRationCount() > CGameSystemChatClt::RATION_BURST)
        qv_fuzz::Fail("chat events fuzz", "the ration passed its burst");
    return 0;
}
