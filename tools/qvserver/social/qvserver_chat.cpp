/*
 * Turns the shared chat system's messages into calls of a send function and moves its clock with
 * the caller's tick. QvsAddChatSystem hands the system to the world, points the chat helpers at
 * that world and then loads the settings of a named data folder. QvsAnnounce posts through those
 * helpers, so it fails until a chat system exists.
 */
#include "qvserver_chat.h"

#include "game_creature.h"
#include "game_world.h"
#include "qv_clock.h"
#include "qv_ini.h"

#include <memory>

void CQvChatSystem::SendSystemMsg(int32_t channel, const std::string& text, CGameCreature* to, CGameCreature*,
                                  SChatItemPacket*, int32_t) {
    if (m_send) m_send(to ? to->GetId() : 0, uint8_t(channel), text);
}

void CQvChatSystem::SendSystemMsgWithItemIds(int32_t channel, const std::string& text, intptr_t, intptr_t, int32_t,
                                             const int32_t*, int32_t) {
    if (m_send) m_send(0, uint8_t(channel), text);
}

// The first call only sets the starting points and ticks by 0. The unsigned difference survives a
// wrap of the clock: from 4294967290 to 4 is 10 ms.
void CQvChatSystem::Advance(uint32_t now) {
    if (!m_bStarted) {
        m_bStarted = true;
        m_dwStartTick = m_dwLastTick = now;
        m_iStartSeconds = qv_base::qvGetTime();
    }
    Tick(int32_t(now - m_dwLastTick));
    m_dwLastTick = now;
    // The server runs no engine tick: the announcements' throttle reads the
    // base clock's seconds, which follow the world's clock from here.
    qv_base::qvNowSeconds = uint32_t(m_iStartSeconds + int64_t((now - m_dwStartTick) / 1000));
}

CQvChatSystem* QvsAddChatSystem(CGameWorld& world, const std::string& dataDir, CQvChatSystem::Send send,
                                std::string& warning) {
    auto made = std::make_unique<CQvChatSystem>(std::move(send));
    // The world takes ownership below, so this plain pointer is valid only while the world keeps
    // the system.
    CQvChatSystem* chat = made.get();
    if (!world.AddGameSystem("chat", std::move(made))) return nullptr;
    SetChatWorld(&world);
    if (dataDir.empty()) return chat;
    std::string region = "cn";
    qv_base::QvIni locale;
    if (locale.LoadFromFile((dataDir + "/local/local_and_language.ini").c_str())) {
        const std::string path = locale.GetStringValue("path", "path");
        if (!path.empty()) region = path;
    }
    chat->SetConfigDirs(dataDir + "/local/" + region + "/", dataDir + "/local/common/");
    if (!chat->Init(nullptr))
        warning = "chat: " + dataDir + " has no chat settings (config/chat.lua): announcements pass unthrottled";
    return chat;
}

bool QvsAnnounce(const char* text, int32_t mediaId) {
    if (!text || mediaId < 0 || !GetChatSystem()) return false;
    SendMediaChat(text, 0, uint32_t(mediaId));
    return true;
}
