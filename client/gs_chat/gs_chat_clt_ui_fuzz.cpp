// Runs arbitrary bytes into the chat window. The first byte picks what: a
// face table or a page table (the rest is the file), or a received line
// (channel, flags, the sender's name up to a zero byte, the content) that
// goes through the chat client's parse chains into the writers of a headless
// window with two tabs. Tables must load or refuse within their bounds; the
// tabs must never hold more than 512 lines and the window must keep no more
// sender names than its lines can link.
#include "game_world.h"
#include "gs_chat_clt.h"
#include "gs_chat_clt_ui.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_fuzz_fail.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Holds one chat client with its window for the whole run. The world owns the chat system and the
// chat system owns the window, so chat and window are plain pointers into them. The window works
// without a desktop: its tabs are added by hand instead of through SetupFromDesktop.
struct SWindowFuzz {
    qv_base::QvEventBroadcast broadcast;
    std::filesystem::path dir;
    CGameWorld world;
    ui::QvUiEditHarness harness;
    CGameSystemChatClt* chat = nullptr;
    CChatCltUi* window = nullptr;
    std::vector<ui::QvUiEditBox*> displays;

    SWindowFuzz() {
        if (!qvDeclareAll()) qv_fuzz::Fail("chat window fuzz", "the declarations do not start");
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        // The random number keeps runs going on at the same time out of each other's directories.
        dir = std::filesystem::temp_directory_path() / ("qv_fuzz_chat_window_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir / "gs_chat");
        // Each temporary stream closes at the end of its statement, so the tables are complete on
        // disk before Init.
        std::ofstream(dir / "gs_chat/channel_info.csv")
            << "ID,MinTime,MinLevel,ContentLength,Color,NetFlag,SendDisplayPrefix,ReceiveDisplayPrefix,UIFlag,"
               "Shortcut1,Shortcut2\n1,1,0,200,ffffffff,1,,[near],near,/s ,\n2,0,0,200,ffff80ff,5,,[from],private,/w ,\n"
               "3,0,0,1024,ffffd700,7,,,system,,\n4,0,0,200,ff7fd4ff,2,,[team],team,/t ,\n";
        std::ofstream(dir / "gs_chat/emotion_replace.csv") << "ID,Target,Prefix1\n1,hug,/\n";
        std::ofstream(dir / "replace_text.csv") << "ID,Content,Prefix\n1,$N hugs $n.,e\n";
        std::ofstream(dir / "banned_chat_and_name.csv") << "ID,Banned\n1,bad\n";
        chat = static_cast<CGameSystemChatClt*>(world.AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = dir.string() + "/";
        chat->SetSources(sources);
        // The raw pointer is taken first because SetUi below takes over the ownership.
        auto made = std::make_unique<CChatCltUi>(*chat);
        window = made.get();
        for (int i = 0; i < 2; ++i) {
            displays.push_back(harness.MakeBox({0, 0, 299, 149}));
            if (displays.back() == nullptr) qv_fuzz::Fail("chat window fuzz", "no display box");
            displays.back()->SetMultiLine(true);
            displays.back()->SetWordWrap(true);
        }
        // The first tab hides nothing and the second hides team, so a line of channel 4 goes
        // through both the written and the filtered path.
        window->AddPage(displays[0], nullptr, {}, {}, 1);
        window->AddPage(displays[1], nullptr, {"team"}, {}, 1);
        chat->SetUi(std::move(made));
        if (!chat->Init(nullptr)) qv_fuzz::Fail("chat window fuzz", "the chat system does not start");
    }
};

const std::filesystem::path& TableFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv_fuzz_chat_window_table_" + std::to_string(std::random_device{}()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept, so lines and sender names pile up over the inputs and the
    // bounds below are tested on a window that fills.
    static SWindowFuzz fuzz;
    // An empty input has no byte to pick by, and size - 1 would wrap around.
    if (size < 1 || size > 16384) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Remainders 2 and 3 both mean a received line, so a first byte of 6 or 7 goes there while 4
    // picks the face table.
    switch (data[0] % 4) {
        case 0: {
            std::ofstream(TableFile(), std::ios::binary | std::ios::trunc) << rest;
            std::vector<SChatFaceRow> rows;
            if (!ReadChatFaceTable(TableFile().string(), rows)) return 0;
            for (const SChatFaceRow& row : rows) {
                // The reader leaves out bad rows and still succeeds, so whatever it does return
                // has to meet the bounds.
                if (row.listFrames.empty() || row.listFrames.size() > SChatFaceRow::MAX_FRAMES)
                    qv_fuzz::Fail("chat window fuzz", "face frames");
                if (row.rcTarget.Width() > SChatFaceRow::MAX_SIDE || row.rcTarget.Height() > SChatFaceRow::MAX_SIDE)
                    qv_fuzz::Fail("chat window fuzz", "a face past its size bound");
            }
            return 0;
        }
        case 1: {
            std::ofstream(TableFile(), std::ios::binary | std::ios::trunc) << rest;
            std::vector<SChatPageRow> rows;
            if (ReadChatPageTable(TableFile().string(), rows) && rows.size() > SChatPageRow::MAX_PAGES)
                qv_fuzz::Fail("chat window fuzz", "pages past their bound");
            return 0;
        }
        default:
            break;
    }
    if (rest.size() < 2) return 0;
    // The search starts behind the channel and flags bytes, as either may be zero. Bytes 01 00 42
    // 6F 00 68 69 put the zero at 4 and give the name Bo and the content hi; with no zero the name
    // is empty and everything after the flags is content.
    const size_t zero = rest.find('\0', 2);
    const std::string name = rest.substr(2, zero == std::string::npos ? 0 : zero - 2);
    const std::string content = zero == std::string::npos ? rest.substr(2) : rest.substr(zero + 1);
    fuzz.chat->OnRecvChat(uint8_t(rest[0]), uint8_t(rest[1]), 42, name.c_str(), content.c_str());
    for (ui::QvUiEditBox* box : fuzz.displays)
        if (box->GetLineCount() > CChatLineWriter::MAX_LINES) qv_fuzz::Fail("chat window fuzz", "a tab past 512 lines");
    // Two tabs of at most MAX_LINES lines, each line linking at most one sender, give the bound.
    if (fuzz.window->GetSenderNames().size() > size_t(2 * CChatLineWriter::MAX_LINES))
        qv_fuzz::Fail("chat window fuzz", "sender names kept");
    return 0;
}
