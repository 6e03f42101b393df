#pragma once
// The scripted server's chat relay: what users say ("c2s_chat",
// "c2s_chat_with_item") goes out as "s2c_chat" / "s2c_chat_with_item" of the
// chat system (message 1014, system QVS_CHAT_SYSTEM_ID): an ordinary line to
// every user, the speaker too; a private line (channel 5) to its target and
// its speaker only, and a system line back when no user has that name; items
// only those the speaker holds (unknown ids dropped, at most five). The
// server enforces the channel table's content length (1024 bytes for a
// privileged user) and minimum time, and the world channel's price (an item
// of type 92 below level 10 or past the free lines, used up by the line),
// each refusal a system line to the speaker. The scenario gets chat
// commands, and the hostile mode "chat" sends lines the client must drop.
// Main thread only.
#include "gs_chat_frequency.h"
#include "qv_event_def.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

class CGameUser;
class IQvDungeonHost;
class QV_NetClientTcp;
namespace qv_base {
class QvLuaScript;
}

class CQvChatRelay {
public:
    static constexpr uint8_t PRIVATE_CHANNEL = 5;
    static constexpr uint8_t SYSTEM_CHANNEL = 7;
    static constexpr uint8_t RATIONED_CHANNEL = 14;
    static constexpr size_t PRIVILEGED_LIMIT = 1024;
    static constexpr int32_t MAX_ITEMS = 5;
    static constexpr int32_t RATE_WINDOW = 10;

    // users: the world's user ids and their connections (borrowed, kept up
    // to date by the world).
    CQvChatRelay(IQvDungeonHost& host, const std::unordered_map<int32_t, QV_NetClientTcp*>& users);
    ~CQvChatRelay();
    CQvChatRelay(const CQvChatRelay&) = delete;
    CQvChatRelay& operator=(const CQvChatRelay&) = delete;

    // The channels' limits from the data folder's channel table; without
    // one every channel takes up to 1024 bytes at any rate.
    void LoadChannels(const std::string& dataDir);
    // A user's chat event: true when it is one (relayed or refused with a
    // system line); false for another event.
    bool OnUserEvent(int32_t userId, const qv_base::QvEventDef* event, const qv_base::QvArgWord* words);
    // The scenario's chat functions: chat_system(user, channel, text),
    // chat_center(user, text), chat_gm(user, speaker, text) and
    // chat_burst(count, text) (user 0: everyone).
    void Register(qv_base::QvLuaScript* scenario);

    // A system line to one user (0: everyone).
    bool SystemLine(int32_t userId, uint8_t channel, const std::string& text);
    bool CenterText(int32_t userId, const std::string& text);
    // "s2c_next_msg_is_gm", then the line, from the named speaker.
    bool GmLine(int32_t userId, const std::string& speaker, const std::string& text);
    // count lines on the rationed channel to everyone.
    bool Burst(int32_t count, const std::string& text);

private:
    struct SLimits {
        size_t contentLength = PRIVILEGED_LIMIT;
        int32_t minTime = 0;
    };
    bool Send(int32_t userId, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    // Sends to every user, or to the ones the filter keeps.
    bool SendToAll(const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args);
    bool Refuse(int32_t userId, const std::string& why);
    const SLimits* Limits(uint8_t channel) const;
    int32_t FindUserByName(const std::string& name) const;
    // The world channel's price: false when the speaker may not say the line;
    // an item it costs is taken from his bags and his client told.
    bool PayWorldLine(CGameUser& speaker, uint8_t channel);

    IQvDungeonHost& m_host;
    const std::unordered_map<int32_t, QV_NetClientTcp*>& m_users;
    bool m_bHasTable = false;
    std::map<uint8_t, SLimits> m_limits;
    // The rate counters by user and channel.
    std::map<std::pair<int32_t, uint8_t>, std::unique_ptr<CFrequencyByCount>> m_rates;
    // Each user's count of world lines.
    std::map<int32_t, int32_t> m_worldLines;
};

// The hostile mode "chat": lines a client must drop without harm, each sent
// through `send` as the chat system's event (six items, unreadable items,
// unknown channels, 60,000 bytes of content, a listened line).
using QvsChatEventSend = std::function<bool(const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args)>;
void QvsHostileChat(const QvsChatEventSend& send);
