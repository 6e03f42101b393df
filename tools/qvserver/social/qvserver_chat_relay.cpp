/*
 * Checks the chat lines that players send, passes them on as server events, and lets the scenario
 * script post lines of its own. A player's line goes through OnUserEvent: channel, length, rate,
 * payment for the world channel and items, then out to everyone or, when private, to the target
 * and the speaker. LoadChannels supplies the limits, and Register opens the script's way in. The
 * relay only refers to its host and user map, so both must outlive it. QvsHostileChat stands apart
 * and builds malformed events for the send function it is given.
 */
#include "qvserver_chat_relay.h"

#include "game_csv_table.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "gs_chat_world.h"
#include "gs_item_container.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qvserver_chat.h"
#include "qvserver_dungeon.h"
#include "qvserver_items.h"

#include <cstdlib>
#include <string>
#include <vector>

using qv_base::QvArg;
using qv_base::QvArgWord;
using qv_base::QvMemPacket;

namespace {

// The script functions are plain functions with no relay argument, so they find it here. Register
// sets it, and the last relay registered wins.
CQvChatRelay* g_pScenarioChat = nullptr;   // the relay the scenario's chat functions reach

// The texts must outlive the argument lists that point at them.
QvArg Text(const char* text) { return QvArg::Text(text); }
QvArg Text(const std::string& text) { return QvArg::Text(text.c_str()); }
QvArg Short(const char* text) { return QvArg('s', reinterpret_cast<QvArgWord>(text)); }
QvArg Short(const std::string& text) { return QvArg('s', reinterpret_cast<QvArgWord>(text.c_str())); }

// User 0 means everyone. The channel is cut to its low 8 bits, so 257 would go out as 1. The
// result is false without a relay or a text.
bool LuaChatSystem(int32_t user, int32_t channel, const char* text) {
    return g_pScenarioChat && text && g_pScenarioChat->SystemLine(user, uint8_t(channel), text);
}
bool LuaChatCenter(int32_t user, const char* text) {
    return g_pScenarioChat && text && g_pScenarioChat->CenterText(user, text);
}
bool LuaChatGm(int32_t user, const char* speaker, const char* text) {
    return g_pScenarioChat && speaker && text && g_pScenarioChat->GmLine(user, speaker, text);
}
bool LuaChatBurst(int32_t count, const char* text) {
    return g_pScenarioChat && text && g_pScenarioChat->Burst(count, text);
}

}  // namespace

CQvChatRelay::CQvChatRelay(IQvDungeonHost& host, const std::unordered_map<int32_t, QV_NetClientTcp*>& users)
    : m_host(host), m_users(users) {}

CQvChatRelay::~CQvChatRelay() {
    // Another relay may have registered since; its pointer must stay.
    if (g_pScenarioChat == this) g_pScenarioChat = nullptr;
}

void CQvChatRelay::LoadChannels(const std::string& dataDir) {
    // Cleared first, so an empty folder name or a failed load leaves no table at all, and Limits
    // then opens every channel.
    m_limits.clear();
    m_bHasTable = false;
    if (dataDir.empty()) return;
    CGameCsvTable table;
    if (!table.Load(dataDir + "/local/common/gs_chat/channel_info.csv", "ID", "")) return;
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        const int32_t id = table.GetInt(line, "NetFlag");
        if (id < 0 || id > 255 || m_limits.count(uint8_t(id))) continue;   // the first row of an id counts
        SLimits limits;
        // A negative length turns into a huge one, -1 into 4294967295, which in practice is no
        // limit.
        limits.contentLength = size_t(uint32_t(table.GetInt(line, "ContentLength")));
        limits.minTime = table.GetInt(line, "MinTime");
        m_limits[uint8_t(id)] = limits;
    }
    m_bHasTable = true;
}

void CQvChatRelay::Register(qv_base::QvLuaScript* scenario) {
    if (!scenario) return;
    g_pScenarioChat = this;
    scenario->RegisterFunction("chat_system", &LuaChatSystem);
    scenario->RegisterFunction("chat_center", &LuaChatCenter);
    scenario->RegisterFunction("chat_gm", &LuaChatGm);
    scenario->RegisterFunction("chat_burst", &LuaChatBurst);
}

// Without a table every channel gets the default limits. With one, a listed channel gets its row
// and an unlisted one null, which OnUserEvent refuses.
const CQvChatRelay::SLimits* CQvChatRelay::Limits(uint8_t channel) const {
    static const SLimits open;
    if (!m_bHasTable) return &open;
    auto found = m_limits.find(channel);
    return found != m_limits.end() ? &found->second : nullptr;
}

// Compares the exact name against each connected user in turn. 0 means that nobody has it.
int32_t CQvChatRelay::FindUserByName(const std::string& name) const {
    for (const auto& [id, connection] : m_users) {
        CGameUser* user = m_host.FindUser(id);
        if (user && user->GetName() == name) return id;
    }
    return 0;
}

bool CQvChatRelay::Send(int32_t userId, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    return m_host.SendSysEvent(userId, QVS_CHAT_SYSTEM_ID, event, count, args);
}

bool CQvChatRelay::SendToAll(const qv_base::QvEventDef& event, int count, const QvArg* args) {
    bool ok = true;
    // Send stands before ok, so one failed user does not stop the line from reaching the rest.
    // With no users the result is true.
    for (const auto& [id, connection] : m_users) ok = Send(id, event, count, args) && ok;
    return ok;
}

bool CQvChatRelay::SystemLine(int32_t userId, uint8_t channel, const std::string& text) {
    const QvArg args[] = {QvArg(channel), Text(text)};
    return userId == 0 ? SendToAll(g_evs2c_system_chat, 2, args) : Send(userId, g_evs2c_system_chat, 2, args);
}

bool CQvChatRelay::CenterText(int32_t userId, const std::string& text) {
    const QvArg args[] = {QvArg(SYSTEM_CHANNEL), Text(text)};
    return userId == 0 ? SendToAll(g_evs2c_system_chat_center, 2, args)
                       : Send(userId, g_evs2c_system_chat_center, 2, args);
}

bool CQvChatRelay::GmLine(int32_t userId, const std::string& speaker, const std::string& text) {
    const QvArg line[] = {QvArg(uint8_t(1)), QvArg(uint8_t(0)), QvArg(int32_t(0)), Short(speaker), Text(text)};
    // The marker must reach a client before the line it marks; if the marker fails, that client's
    // line is not sent.
    if (userId != 0) return Send(userId, g_evs2c_next_msg_is_gm, 0, nullptr) && Send(userId, g_evs2c_chat, 5, line);
    bool ok = true;
    for (const auto& [id, connection] : m_users)
        ok = Send(id, g_evs2c_next_msg_is_gm, 0, nullptr) && Send(id, g_evs2c_chat, 5, line) && ok;
    return ok;
}

bool CQvChatRelay::Burst(int32_t count, const std::string& text) {
    // A count of 0 succeeds and sends nothing; the upper bound keeps a script from flooding the
    // clients with one call.
    if (count < 0 || count > 100) return false;
    const QvArg line[] = {QvArg(RATIONED_CHANNEL), QvArg(uint8_t(0x10)), QvArg(int32_t(0)), Short(""),
                          Text(text)};
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) ok = SendToAll(g_evs2c_chat, 5, line) && ok;
    return ok;
}

// Returns true because a refused line has still been handled; OnUserEvent passes this straight
// back to its caller.
bool CQvChatRelay::Refuse(int32_t userId, const std::string& why) {
    SystemLine(userId, SYSTEM_CHANNEL, why);
    return true;
}

bool CQvChatRelay::PayWorldLine(CGameUser& speaker, uint8_t channel) {
    if (channel != CHAT_WORLD_CHANNEL) return true;   // no search through the bags for other lines
    CItemContainer* bags = speaker.GetItems();
    SItemPos pos;
    // The position is looked up before paying, since a used item can no longer be found
    // afterwards.
    if (bags != nullptr) pos = bags->FindItemPosByType(CHAT_WORLD_ITEM_TYPE);
    bool used = false;
    if (!PayWorldChannel(speaker, m_worldLines[speaker.GetId()], channel, &used)) return false;
    // The item's cell is empty now: the speaker's client hears it as any removal.
    if (used) {
        const QvArg args[] = {QvArg(int8_t(pos.bag)), QvArg(int8_t(pos.row)), QvArg(int8_t(pos.column))};
        (void)m_host.SendSysEvent(speaker.GetId(), QVS_ITEM_SYSTEM_ID, g_evdaz_bag_item_removed, 3, args);
    }
    return true;
}

// False means only that the event is not a chat line. Refused lines, empty lines and lines of
// unknown users return true. The words hold the channel, target and content, and with items also
// their count and a packet of ids.
bool CQvChatRelay::OnUserEvent(int32_t userId, const qv_base::QvEventDef* event, const QvArgWord* words) {
    const bool withItems = event == &g_evc2s_chat_with_item;
    if (event != &g_evc2s_chat && !withItems) return false;
    CGameUser* speaker = m_host.FindUser(userId);
    if (!speaker) return true;
    const int32_t channelWord = int32_t(words[0]);
    const char* targetText = reinterpret_cast<const char*>(words[1]);
    const char* contentText = reinterpret_cast<const char*>(words[2]);
    const std::string target = targetText ? targetText : "";
    const std::string content = contentText ? contentText : "";
    // Checked before narrowing to a byte, or channel 257 would pass as channel 1.
    if (channelWord < 0 || channelWord > 255) return Refuse(userId, "chat: no such channel");
    const uint8_t channel = uint8_t(channelWord);
    const SLimits* limits = Limits(channel);
    // The system channel is refused even when the table lists it, so players cannot speak in the
    // server's place.
    if (!limits || channel == SYSTEM_CHANNEL) return Refuse(userId, "chat: no such channel");
    if (content.empty()) return true;
    // The limit counts bytes, so a character of several bytes uses up more of it.
    const size_t limit = speaker->GetPrivLevel() != 0 ? PRIVILEGED_LIMIT : limits->contentLength;
    if (content.size() > limit)
        return Refuse(userId, "chat: the line is longer than " + std::to_string(limit) + " bytes");
    // Each user has a separate rate for each channel. A line that is too long never gets here, but
    // one refused as too quick has already been counted.
    std::unique_ptr<CFrequencyByCount>& rate = m_rates[{userId, channel}];
    if (!rate) rate = std::make_unique<CFrequencyByCount>(uint32_t(RATE_WINDOW));
    rate->AddSample();
    const float interval = rate->GetInterval();
    // A channel without a minimum time takes lines at any rate, even two in one tick.
    if (limits->minTime > 0 && interval >= 0 && !(float(limits->minTime) < interval))
        return Refuse(userId, "chat: speaking too quickly");
    // Payment comes after the channel, length and rate checks, so a line that these refuse costs
    // nothing.
    if (!PayWorldLine(*speaker, channel))
        return Refuse(userId, "chat: the world channel needs an item you do not have");

    // The items the speaker holds, in the order asked; other ids are dropped.
    static SChatItemPacket items;
    // The packet is static and kept between calls, so it must be emptied even for a line without
    // items.
    items.Reset();
    if (withItems) {
        const int32_t count = int32_t(words[3]);
        auto* ids = reinterpret_cast<QvMemPacket*>(words[4]);
        if (count < 0 || count > MAX_ITEMS || !ids) return Refuse(userId, "chat: too many items");
        for (int32_t i = 0; i < count; ++i) {
            uint32_t runtimeId = 0;
            // A packet that runs out early ends the loop, and the items found so far are kept.
            if (!ids->ReadValue(runtimeId)) break;
            CItemContainer* bags = speaker->GetItems();
            if (CItemInstance* item = bags ? bags->FindItem(runtimeId) : nullptr) (void)items.AddItem(item);
        }
    }
    const std::string& name = speaker->GetName();
    const QvArg args[] = {QvArg(channel),        QvArg(uint8_t(0)),  QvArg(int32_t(userId)),  Short(name),
                          Text(content),         QvArg::Int(items.m_nCount), QvArg(&items.m_packet)};
    const qv_base::QvEventDef& out = withItems ? g_evs2c_chat_with_item : g_evs2c_chat;
    // Both events share the argument list; a plain line uses the first five and leaves out the
    // item count and packet.
    const int count = withItems ? 7 : 5;
    if (channel != PRIVATE_CHANNEL) return SendToAll(out, count, args), true;
    const int32_t targetId = FindUserByName(target);
    if (targetId == 0) return Refuse(userId, "chat: " + target + " is not in the world");
    Send(targetId, out, count, args);
    // A player who writes to himself gets the line only once.
    if (targetId != userId) Send(userId, out, count, args);
    return true;
}

void QvsHostileChat(const QvsChatEventSend& send) {
    const std::string bad = "Mallory";
    // Six items (the count alone drops it), and two that do not read.
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03};
    QvMemPacket six(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    six.BeginWrite();
    six.WriteData(junk, int32_t(sizeof junk));
    const QvArg sixItems[] = {QvArg(uint8_t(1)), QvArg(uint8_t(0)), QvArg(int32_t(1)), Short(bad), Text("six items"),
                              QvArg::Int(6), QvArg(&six)};
    send(g_evs2c_chat_with_item, 7, sixItems);
    QvMemPacket unreadable(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    unreadable.BeginWrite();
    // Only the first three bytes go in, all 0xFF, while the events claim two items. The system
    // event below uses the same packet again.
    unreadable.WriteData(junk, 3);
    const QvArg twoItems[] = {QvArg(uint8_t(1)), QvArg(uint8_t(0)), QvArg(int32_t(1)), Short(bad),
                              Text("unreadable items"), QvArg::Int(2), QvArg(&unreadable)};
    send(g_evs2c_chat_with_item, 7, twoItems);
    const QvArg systemItems[] = {QvArg(uint8_t(7)), Text("unreadable system items"), QvArg::Int(2),
                                 QvArg(&unreadable)};
    send(g_evs2c_system_chat_with_item, 4, systemItems);
    // Channels no table has.
    const QvArg unknown[] = {QvArg(uint8_t(201)), QvArg(uint8_t(0)), QvArg(int32_t(1)), Short(bad),
                             Text("no channel")};
    send(g_evs2c_chat, 5, unknown);
    const QvArg unknownSystem[] = {QvArg(uint8_t(202)), Text("no channel")};
    send(g_evs2c_system_chat, 2, unknownSystem);
    // 60,000 bytes of markup in one line.
    std::string huge;
    // Three pieces make 7 bytes, so 8571 rounds give 59,997; "#r" and "#12" then bring the line to
    // 60,002.
    for (size_t i = 0; huge.size() < 60000; ++i) huge += (i % 3 == 0) ? "#r" : (i % 3 == 1) ? "#12" : "ab";
    const QvArg hugeLine[] = {QvArg(uint8_t(1)), QvArg(uint8_t(0x10)), QvArg(int32_t(1)), Short(bad), Text(huge)};
    send(g_evs2c_chat, 5, hugeLine);
    // A listened line.
    const QvArg listen[] = {QvArg(uint8_t(1)), QvArg(uint8_t(5)), Short(bad), Short("Bob"), Text("listened")};
    send(g_evs2c_listen_chat, 5, listen);
}
