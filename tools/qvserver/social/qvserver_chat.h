#pragma once
// The scripted server's chat system: the world's "chat" system, derived from
// the shared one, whose system messages go to the users' clients as
// "s2c_system_chat" in message 1014. It reads the data folder's chat settings,
// so the scenario's announcements (`announce`) pass the same throttle as the
// game's, and it keeps the chat clock and the engine's base-clock seconds in
// step with the world's tick. Main thread only.
#include "gs_chat_system.h"

#include <cstdint>
#include <functional>
#include <string>

class CGameWorld;

// The chat system's id in the client's world, the system byte of the chat
// events in message 1014 (what the clients put in their own chat lines): its
// place in the game-system list the server and client share
// (data/client_game.ini).
constexpr uint8_t QVS_CHAT_SYSTEM_ID = 7;

class CQvChatSystem final : public CGameSystemChatShared {
public:
    // Sends a system line to one user's client (by user object id) or, with
    // id 0, to every user's; false when a send fails.
    using Send = std::function<bool(int32_t userId, uint8_t channel, const std::string& text)>;

    explicit CQvChatSystem(Send send) : m_send(std::move(send)) {}

    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature* to, CGameCreature* from,
                       SChatItemPacket* items, int32_t flags) override;
    // The item ids are not carried: the line goes to everyone as a plain one.
    void SendSystemMsgWithItemIds(int32_t channel, const std::string& text, intptr_t b, intptr_t a, int32_t flags,
                                  const int32_t* itemIds, int32_t itemCount) override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The world's tick at now (ms): the chat clock moves by the time since the
    // last, the base clock's seconds follow the world's clock from the first.
    void Advance(uint32_t now);

private:
    Send m_send;
    bool m_bStarted = false;
    uint32_t m_dwStartTick = 0;
    uint32_t m_dwLastTick = 0;
    int64_t m_iStartSeconds = 0;
};

// Adds the chat system to the world and makes the world the one the chat
// helpers post through. With a data folder it starts on the folder's chat
// settings (region from its local_and_language.ini); a start that fails
// leaves announcements unthrottled and says so in warning.
CQvChatSystem* QvsAddChatSystem(CGameWorld& world, const std::string& dataDir, CQvChatSystem::Send send,
                                std::string& warning);

// The scenario's announce(text, media id): SendMediaChat with that media id.
bool QvsAnnounce(const char* text, int32_t mediaId);
