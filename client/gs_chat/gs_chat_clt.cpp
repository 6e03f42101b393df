/*
 * Carries chat both ways between the player, the server and the chat window. An outgoing line is
 * read from the input box, passed through the current channel and the send chain, and leaves as a
 * remote event. An incoming line becomes a value list, which a freshly created channel builds with
 * a parse chain and renders into the window. Items travel beside the line in m_vecLineItems,
 * filled before the line is built and emptied after it. Init publishes this system to the global
 * hooks, the console and the event broadcast, and Shutdown takes those registrations back.
 */
#include "gs_chat_clt.h"

#include "client_popmenu.h"
#include "game_client.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_clt_ui.h"
#include "gs_chat_send.h"
#include "gs_friend.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "gs_value_list.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"

#include <utility>

// These events reach the handlers through the map alone. The local events are subscribed in Init
// instead, and have to be removed again by Unsubscribe.
QV_EVENT_MAP_BEGIN(CGameSystemChatClt)
QV_EVENT_HANDLER(g_evs2c_chat, &CGameSystemChatClt::OnRecvChat)
QV_EVENT_HANDLER(g_evs2c_system_chat, &CGameSystemChatClt::OnRecvSystemChat)
QV_EVENT_HANDLER(g_evs2c_system_chat_with_item, &CGameSystemChatClt::OnRecvSystemChatWithItem)
QV_EVENT_HANDLER(g_evs2c_system_chat_center, &CGameSystemChatClt::OnRecvSystemChatCenter)
QV_EVENT_HANDLER(g_evs2c_listen_chat, &CGameSystemChatClt::OnRecvListenChat)
QV_EVENT_HANDLER(g_evs2c_chat_with_item, &CGameSystemChatClt::OnRecvChatWithItem)
QV_EVENT_HANDLER(g_evs2c_next_msg_is_gm, &CGameSystemChatClt::OnRecvNextMsgIsGm)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemChatClt, CGameSystemChatShared, 0);

namespace {

// A key without a text comes back as itself, so a missing entry shows up on screen as its key and
// callers need no null check.
const char* MessageText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// The shared game logic's ChatSend on this side: a line of the player's own
// (no recipient, flags 0) goes to the server, anything else is a system line.
void DeliverChatSend(uint32_t channel, const char* text, int32_t recipientId, int32_t senderId, uint32_t flags) {
    CGameSystemChatClt* chat = GetChatClt();
    if (chat == nullptr) return;
    // The channel and the sender are dropped on this path, because SendChannelText posts on
    // CHAT_CHANNEL_SCRIPT whatever was asked for.
    if (recipientId == 0 && flags == 0) {
        chat->SendChannelText(text);
        return;
    }
    CGameWorld* world = chat->GetWorld();
    CGameCreature* to = nullptr;
    if (recipientId != 0) {
        to = world != nullptr ? world->FindCreature(recipientId) : nullptr;
        // A recipient that can't be found must end here: passed on as null, SendSystemMsg would
        // take the line as meant for the local player.
        if (to == nullptr) return;
    }
    // An unknown sender doesn't stop the line. SendSystemMsg then uses id 0 and an empty name.
    CGameCreature* from = senderId != 0 && world != nullptr ? world->FindCreature(senderId) : nullptr;
    chat->SendSystemMsg(int32_t(channel), text, to, from, nullptr, int32_t(flags));
}

// The console's "say TEXT": the text as typed into the input box, sent.
bool CmdSay(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameSystemChatClt* chat = GetChatClt();
    if (chat == nullptr) {
        if (output.Get()) output->Info("say: there is no chat in this world");
        return true;
    }
    std::string text = params != nullptr && params->count > 0 ? params->Join(0, -1, false) : "";
    // SendInput takes its text from the window, so the line has to be in the input box first. It
    // replaces what the box held, and the box is emptied afterwards.
    chat->GetUi().SetInputText(text);
    bool privateRefused = false;
    if (!chat->SendInput(privateRefused) && output.Get()) output->Info("say: nothing sent");
    chat->GetUi().SetInputText("");
    return true;
}

// The console's "whisper NAME TEXT": the text to that player on the private
// channel; the input box then goes back to the channel it was on.
bool CmdWhisper(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameSystemChatClt* chat = GetChatClt();
    if (chat == nullptr || params == nullptr || params->count < 2) {
        if (output.Get()) output->Info("whisper NAME TEXT");
        return true;
    }
    IChatCltUi& ui = chat->GetUi();
    // Taken before StartPrivateChat, which makes the private channel current. Read any later, this
    // would give the private channel and there would be nothing to go back to.
    CRefPtr<CChannel> before = ui.GetCurrentChannel();
    // The null test matters because a std::string can't be built from a null pointer. For "whisper
    // Bob hi", Bob is parameter 0 and the text is joined from parameter 1 on.
    chat->StartPrivateChat(params->params[0] ? params->params[0] : "");
    ui.SetInputText(params->Join(1, -1, false));
    bool privateRefused = false;
    if (!chat->SendInput(privateRefused) && output.Get()) output->Info("whisper: nothing sent");
    ui.SetInputText("");
    ui.SetCurrentChannel(before);
    return true;
}

// The console's "chatinput": the chat input opens with the focus, as the
// chat key does (for driving scripts and players without the binding).
bool CmdChatInput(qv_base::QvCommandParams*, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameSystemChatClt* chat = GetChatClt();
    if (chat == nullptr) {
        if (output.Get()) output->Info("chatinput: there is no chat in this world");
        return true;
    }
    chat->GetUi().ShowChatInput(true);
    return true;
}

constexpr const char* SAY_COMMAND = "say";
constexpr const char* CHAT_INPUT_COMMAND = "chatinput";
constexpr const char* WHISPER_COMMAND = "whisper";

// Looked up on each call, not stored, so Init and Shutdown both cope with an engine that isn't
// published.
qv_base::QvCommandMgr* Commands() {
    qv_base::QvBase* base = qv_base::QvBase::GetPublished();
    return base != nullptr ? base->GetCommandMgr() : nullptr;
}

}  // namespace

// The cast gives null both when there is no chat system and when the one there is of another
// class, so one null test covers both cases.
CGameSystemChatClt* GetChatClt() { return dynamic_cast<CGameSystemChatClt*>(GetChatSystem()); }

void SendChatLine(const std::string& text) {
    if (CGameSystemChatClt* chat = GetChatClt()) chat->SendChannelText(text);
}

// The logging window is made here so that m_pUi can be used before Init. The ration timer also
// starts now, not in Init.
CGameSystemChatClt::CGameSystemChatClt() : m_pUi(std::make_unique<CChatCltUiLog>()), m_Sender(this) {
    SetRemoteSender(&m_Sender);
    SetTimer(TIMER_RATION, RATION_PERIOD_MS);
}

// Repeats part of Shutdown for a system destroyed without it. The comparison with this keeps a
// late destructor from clearing another system's registration, and the info window pointer is
// reset because m_pUi is freed with the object.
CGameSystemChatClt::~CGameSystemChatClt() {
    if (GetSocialChat() == this) SetSocialChat(nullptr);
    Unsubscribe();
    SetChatSysInfoUi(nullptr);
}

void CGameSystemChatClt::Unsubscribe() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        // Listeners are bound to this object, so one left behind would be called after its
        // destruction. The list is emptied even without a broadcast, which lets a later Init
        // subscribe again.
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    }
    m_listeners.clear();
}

void CGameSystemChatClt::SetUi(std::unique_ptr<IChatCltUi> ui) {
    // Has to be read before the move below empties ui. Init replaces the window only while this
    // flag is true, so a window installed earlier by the caller is kept.
    m_bDefaultUi = ui == nullptr;
    m_pUi = ui != nullptr ? std::move(ui) : std::make_unique<CChatCltUiLog>();
    // The assignment above destroys the previous window, so the shared pointer to it must be
    // renewed here.
    SetChatSysInfoUi(m_pUi.get());
}

void CGameSystemChatClt::OnTimer(int32_t timerId) {
    // Each firing gives back one line of the allowance and stops at zero, so a quiet spell never
    // saves up more than RATION_BURST lines.
    if (timerId == TIMER_RATION && m_nRationCount > 0) --m_nRationCount;
    CGameSystemChatShared::OnTimer(timerId);
}

bool CGameSystemChatClt::Init(qv_base::QvIni*) {
    using C = CGameSystemChatClt;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // The empty test keeps a repeated Init from subscribing twice, which would run each handler
    // twice per event.
    if (broadcast != nullptr && m_listeners.empty()) {
        auto add = [&](qv_base::QvEventListener* listener) {
            if (listener != nullptr) m_listeners.push_back(listener);
        };
        add(broadcast->AddListener(&g_evBeginChat, this, &C::OnBeginChat));
        add(broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem));
        add(broadcast->AddListener(&g_evvuv_display_item_in_chat, this, &C::OnDisplayItemInChat));
        add(broadcast->AddListener(&g_evTargetCreature, this, &C::OnTargetCreature));
    }
    SetSocialChat(this);
    // Works on a copy so that m_Sources keeps what the caller set. Each empty folder is then
    // filled on its own, so a caller may override just one of them.
    SChatChainSources sources = m_Sources;
    if (sources.strCommonDir.empty()) sources.strCommonDir = GetCommonDir();
    if (sources.strLocaleDir.empty()) sources.strLocaleDir = GetLocalDir();
    if (sources.strLanguageDir.empty()) sources.strLanguageDir = GetLanguageDir();
    // Tests m_Sources and not the copy, whose folder has already been filled in. A caller who
    // names a common folder therefore keeps their own two flags, and the game's special settings
    // apply otherwise.
    if (m_Sources.strCommonDir.empty()) {
        const SGameSpecialSettings& special = GetGameSpecialSettings();
        sources.bUserChatColor = special.bUserChatColor;
        sources.bUserChatFlash = special.bUserChatFlash;
    }
    m_ResolvedSources = sources;
    // A failure here leaves the subscriptions and the social chat registration in place; Shutdown
    // or the destructor removes them.
    if (!m_Chains.Init(sources, this)) return false;
    (void)LoadChannelTable(sources.strCommonDir);
    // In the game the chat window replaces the logging stand-in once the
    // world layout with its frame is loaded.
    if (m_bDefaultUi) {
        // Without a running desktop, or without the frame in its layout, the logging window stays
        // and Init goes on.
        if (const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning()) {
            if (ui::QvUiWidget* frame = desktop->FindWidget("layWorld.frMove")) {
                (void)frame;
                auto window = std::make_unique<CChatCltUi>(*this);
                // Must come before SetUi, because the move leaves window empty.
                window->SetDesktop(desktop);
                SetUi(std::move(window));
            }
        }
    }
    // SetUi may not have run at all, and the constructor doesn't register the window it makes, so
    // the pointer is set here in either case.
    SetChatSysInfoUi(m_pUi.get());
    if (!m_pUi->Setup()) return false;
    // The helpers every other system posts through find this system, and the
    // shared logic's lines reach it.
    SetChatWorld(GetWorld());
    // The hook is a plain function with no object attached; it finds this system through
    // GetChatClt on each call.
    SetChatSendHook(&DeliverChatSend);
    if (qv_base::QvCommandMgr* commands = Commands()) {
        commands->AddCommand(SAY_COMMAND, &CmdSay, "\xCB\xB5\xBB\xB0", 0);
        commands->AddCommand(WHISPER_COMMAND, &CmdWhisper, "\xCB\xBD\xC1\xC4", 0);
        commands->AddCommand(CHAT_INPUT_COMMAND, &CmdChatInput, "chatinput", 0);
    }
    DebugRegisterChannel(1, "game_system", this, "chat", 1);
    return LoadBannedWordChain(sources.strLocaleDir);
}

void CGameSystemChatClt::Tick(int32_t ms) {
    CGameSystemChatShared::Tick(ms);
    m_pUi->Tick(ms);
}

// Undoes Init's registrations but keeps the window object, so GetUi still works afterwards. The
// line items are released before the window is shut down.
void CGameSystemChatClt::Shutdown() {
    m_vecLineItems.clear();
    m_pUi->Shutdown();
    if (qv_base::QvCommandMgr* commands = Commands()) {
        commands->RemoveCommand(SAY_COMMAND);
        commands->RemoveCommand(WHISPER_COMMAND);
        commands->RemoveCommand(CHAT_INPUT_COMMAND);
    }
    SetChatSendHook(nullptr);
    // Cleared only while this system is still the registered one, so shutting down an old world
    // doesn't unhook the chat of a newer one.
    if (GetChatSystem() == this) SetChatWorld(nullptr);
    if (GetSocialChat() == this) SetSocialChat(nullptr);
    Unsubscribe();
}

// ---- sending ----

bool CGameSystemChatClt::SendInput(bool& privateRefused) {
    // Reset first, so a caller never sees an old refusal when one of the early returns below is
    // taken.
    privateRefused = false;
    // The ids belong to this one line, sent or not.
    std::vector<int32_t> itemIds = std::move(m_vecItemIds);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. Otherwise ids
    // could stick to the next line.
    m_vecItemIds.clear();
    CRefPtr<CChannel> channel = m_pUi->GetCurrentChannel();
    if (!channel) return false;
    // The order is fixed: PrepareSend takes the input through the send chain, CanSend judges the
    // result, and FillSendArgs then hands out the values.
    channel->PrepareSend(*m_pUi, m_Chains.GetSendChain());
    if (!channel->CanSend()) {
        privateRefused = channel->IsId(CHAT_CHANNEL_PRIVATE);
        return false;
    }
    CChatValueList values;
    if (!channel->FillSendArgs(values)) return false;
    int id = 0;
    std::string target, content;
    // Read in the order FillSendArgs wrote them: channel id, target, content.
    values >> id >> target >> content;
    // Surplus items are cut and the line still goes out: with seven ids the first five are sent.
    // The receiving side differs and drops a line that claims more than five.
    if (itemIds.size() > size_t(MAX_LINE_ITEMS)) itemIds.resize(size_t(MAX_LINE_ITEMS));
    if (!itemIds.empty()) {
        // One static buffer serves every call, so BeginWrite has to restart it each time. This
        // relies on chat running on the main thread only.
        static qv_base::QvMemPacket ids(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        ids.BeginWrite();
        for (int32_t itemId : itemIds) ids.WriteValue(itemId);
        // The count is taken after the cut above, so it matches the ids in the packet.
        return SendRemoteEvent(0, &g_evc2s_chat_with_item, qv_base::QvArg::Int(id), target.c_str(),
                               qv_base::QvArg::Text(content.c_str()), qv_base::QvArg::Int(int32_t(itemIds.size())),
                               &ids);
    }
    return SendRemoteEvent(0, &g_evc2s_chat, qv_base::QvArg::Int(id), target.c_str(),
                           qv_base::QvArg::Text(content.c_str()));
}

// Goes straight to the server without a channel object, the send chain or CanSend, so none of
// their rules apply to this text. A failed send isn't reported to the caller.
void CGameSystemChatClt::SendChannelText(const std::string& text) {
    (void)SendRemoteEvent(0, &g_evc2s_chat, qv_base::QvArg::Int(CHAT_CHANNEL_SCRIPT), "",
                          qv_base::QvArg::Text(text.c_str()));
}

void CGameSystemChatClt::StartPrivateChat(const std::string& name) {
    m_pUi->SetPrivateTarget(name);
    // If the channel can't be created the current one stays, yet the target is set and the input
    // box still opens.
    if (CRefPtr<CChannel> channel = CreateChannel(CHAT_CHANNEL_PRIVATE)) m_pUi->SetCurrentChannel(channel);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        // Kind 3 is the one that opens the input box unconditionally. It goes through the
        // broadcast so that other listeners hear it too, and this system gets it back in
        // OnBeginChat.
        broadcast->SendEvent(&g_evBeginChat, int32_t(3));
    } else {
        OnBeginChat(3);
    }
}

std::string CGameSystemChatClt::GetTalkTarget() {
    if (m_strTalkTarget.empty()) {
        SystemChat(MessageText("msg_not_private_target"), MEDIA_CHAT_FLAGS, CHAT_CHANNEL_SYSTEM, nullptr, nullptr);
        SystemChat(MessageText("msg_can_use_mouse_to_choice"), MEDIA_CHAT_FLAGS, CHAT_CHANNEL_SYSTEM, nullptr,
                   nullptr);
    }
    return m_strTalkTarget;
}

// ---- receiving ----

bool CGameSystemChatClt::TakeRation() {
    // After ten lines the count is 10 and the next line is refused. One timer firing brings it to
    // 9, which lets exactly one more through. Refused lines aren't counted.
    if (m_nRationCount >= RATION_BURST) return false;
    ++m_nRationCount;
    return true;
}

bool CGameSystemChatClt::ReadLineItems(int32_t count, qv_base::QvMemPacket* packet) {
    m_vecLineItems.clear();
    // Zero items is a valid line with nothing attached; a negative count is refused.
    if (count <= 0) return count == 0;
    if (count > MAX_LINE_ITEMS || packet == nullptr) return false;
    // The items are made by the world's item client, with its tables; a
    // world without one shows no line with items.
    CGsItemClt* items = GetItemClt(GetWorld());
    if (items == nullptr) return false;
    // Items gather in a local list and move over only once all have been read, so m_vecLineItems
    // never holds part of a line's items.
    std::vector<std::unique_ptr<CItemInstance>> read;
    // An unreadable item drops the line and every item read with it.
    if (!SChatItemPacket::ReadItems(*items, *packet, count, read)) return false;
    // Ownership becomes shared here, so the window can keep an item alive after the line's own
    // list is cleared.
    for (std::unique_ptr<CItemInstance>& item : read) m_vecLineItems.emplace_back(std::move(item));
    return true;
}

void CGameSystemChatClt::ShowLine(int32_t channelId, CChatValueList& values, const CParseChain& chain) {
    // An id for which no channel can be created drops the line without a message. Any items must
    // already be in m_vecLineItems at this point.
    CRefPtr<CChannel> channel = CreateChannel(channelId);
    if (!channel) return;
    channel->BuildDisplay(values, chain);
    channel->Render(*m_pUi);
}

void CGameSystemChatClt::OnRecvChat(uint8_t channelId, uint8_t flags, int32_t senderId, const char* senderName,
                                    const char* content) {
    // The flag belongs to this line whatever becomes of it.
    const bool gm = m_bNextIsGm;
    m_bNextIsGm = false;
    const std::string name = senderName != nullptr ? senderName : "";
    CGameUser* user = GetChatUser();
    // A line marked as from a game master passes both the block list and the ration. So does any
    // line while there is no local player.
    if (user != nullptr && !gm) {
        CFriendData* friends = GetUserFriendData(user);
        // Checked before the ration, so a blocked sender can't use up the allowance of others.
        if (friends != nullptr && friends->IsUserInGroup(BLOCK_GROUP, name)) return;
        if (channelId == CHAT_CHANNEL_RATIONED && !TakeRation()) return;
    }
    CRefPtr<CChannel> channel = CreateChannel(channelId);
    if (!channel) return;
    // A private line from Bob offers "/Bob" as a completion for answering. Blocked senders have
    // already been dropped by now.
    if (channel->IsId(CHAT_CHANNEL_PRIVATE)) m_pUi->AddTargetCompletion("/" + name);
    CChatValueList values;
    // The order is a contract with the channel's display code: sender id, sender name, content,
    // game-master mark.
    values << uint32_t(senderId) << name << std::string(content != nullptr ? content : "") << gm;
    channel->BuildDisplay(values, GetDisplayChain(flags));
    channel->Render(*m_pUi);
}

void CGameSystemChatClt::OnRecvChatWithItem(uint8_t channel, uint8_t flags, int32_t senderId, const char* senderName,
                                            const char* content, int32_t count, qv_base::QvMemPacket* packet) {
    // OnRecvChat, which normally uses up the game-master mark, isn't reached on this path. The
    // mark is cleared here, or it would pass to the next sender's line.
    if (count > MAX_LINE_ITEMS || !ReadLineItems(count, packet)) {
        m_bNextIsGm = false;
        m_vecLineItems.clear();
        return;
    }
    OnRecvChat(channel, flags, senderId, senderName, content);
    // Without this the items would still be listed when the next plain line is built.
    m_vecLineItems.clear();
}

void CGameSystemChatClt::OnRecvSystemChat(uint8_t channelId, const char* text) {
    CChatValueList values;
    const std::string line = text != nullptr ? text : "";
    // The system channel takes the text alone. Other channels expect the four values of a player
    // line, so the sender is filled in as id 0 with an empty name.
    if (channelId == CHAT_CHANNEL_SYSTEM) {
        values << line;
    } else {
        values << uint32_t(0) << std::string() << line << false;
    }
    ShowLine(channelId, values, m_Chains.GetSystemChain());
}

void CGameSystemChatClt::OnRecvSystemChatWithItem(uint8_t channel, const char* text, int32_t count,
                                                  qv_base::QvMemPacket* packet) {
    if (count > MAX_LINE_ITEMS || !ReadLineItems(count, packet)) {
        m_vecLineItems.clear();
        return;
    }
    OnRecvSystemChat(channel, text);
    m_vecLineItems.clear();
}

void CGameSystemChatClt::OnRecvSystemChatCenter(uint8_t, const char* text) {
    m_pUi->ShowCenterText(text != nullptr ? text : "");
}

// The mark comes as an event of its own ahead of the line it belongs to, and waits until the next
// player line takes it.
void CGameSystemChatClt::OnRecvNextMsgIsGm() { m_bNextIsGm = true; }

// A listened line shows as a system line read in the order it is built:
// the first text as the sender, then "@" the second text, then the content.
void CGameSystemChatClt::OnRecvListenChat(uint8_t channelId, uint8_t, const char* firstText, const char* secondText,
                                          const char* content) {
    // With the texts "Ann", "Bob" and "hi", the sender is Ann and the line reads "@Bob: hi".
    std::string line = "@";
    line += secondText != nullptr ? secondText : "";
    line += ": ";
    line += content != nullptr ? content : "";
    CChatValueList values;
    values << uint32_t(0) << std::string(firstText != nullptr ? firstText : "") << line << false;
    ShowLine(channelId, values, m_Chains.GetSystemChain());
}

void CGameSystemChatClt::SendSystemMsg(int32_t channelId, const std::string& text, CGameCreature* to,
                                       CGameCreature* from, SChatItemPacket* items, int32_t flags) {
    // Without a local player, any line with a named recipient is dropped as well.
    if (to != nullptr && to != static_cast<CGameCreature*>(GetChatUser())) return;
    // Centred text leaves before the ration and the line building, so its channel, sender and
    // items are ignored.
    if (flags & FLAG_CENTER) {
        m_pUi->ShowCenterText(text);
        return;
    }
    if (channelId == CHAT_CHANNEL_RATIONED && !TakeRation()) return;
    const uint32_t senderId = from != nullptr ? uint32_t(from->GetId()) : 0;
    const std::string senderName = from != nullptr ? from->GetName() : std::string();
    // Cleared even when no items are passed, so the line can't pick up leftovers.
    m_vecLineItems.clear();
    if (items != nullptr && items->m_nCount > 0) {
        // The packet was written here: read it from its start.
        qv_base::QvMemPacket& packet = items->m_packet;
        // The packet still stands at the end of its writing, so these positions are the amounts
        // written.
        const int32_t bytes = packet.GetBytePos();
        const int32_t bits = packet.GetBitPos();
        // Reading from a copy starts at the beginning and leaves the caller's packet and its
        // positions untouched.
        qv_base::QvMemPacket copy(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (!copy.LoadData(packet.GetBuffer(), bytes, packet.GetBitBuffer(), bits) ||
            !ReadLineItems(items->m_nCount, &copy)) {
            m_vecLineItems.clear();
            return;
        }
    }
    CChatValueList values;
    // Same two layouts as in OnRecvSystemChat, here with the real sender where one was given.
    if (channelId == CHAT_CHANNEL_SYSTEM) {
        values << text;
    } else {
        values << senderId << senderName << text << false;
    }
    ShowLine(channelId, values, m_Chains.GetSystemChain());
    m_vecLineItems.clear();
}

// ---- local events ----

bool CGameSystemChatClt::OnBeginChat(int32_t kind) {
    // Kind 2 opens the box only directly after kind 1: the sequence 1, 2 opens it, while in 1, 2,
    // 2 the last one does nothing. The test has to come before the next line overwrites the
    // remembered kind.
    if (kind == 3 || (kind == 2 && m_bLastBeginWasKind1)) m_pUi->ShowChatInput(true);
    m_bLastBeginWasKind1 = kind == 1;
    return kind == 1;
}

void CGameSystemChatClt::OnTargetCreature(int32_t objectId) {
    CGameWorld* world = GetWorld();
    // Targeting something that isn't a player keeps the previous name, so the talk target is the
    // last player targeted.
    if (CGameUser* user = world != nullptr ? world->FindUser(objectId) : nullptr) m_strTalkTarget = user->GetName();
}

void CGameSystemChatClt::OnPopmenuAddItem(void* target) {
    // The event passes a bare pointer and the cast checks nothing, so the sender must really pass
    // an SPopmenuObject.
    auto* object = static_cast<SPopmenuObject*>(target);
    IUiPopmenu* menu = GetUiPopmenu();
    if (object == nullptr || menu == nullptr || object->nType != SPopmenuObject::TYPE_PLAYER) return;
    CGameUser* user = GetChatUser();
    // Players are compared by name here, which keeps the private chat entry off the local player's
    // own menu.
    if (user != nullptr && user->GetName() == object->strName) return;
    menu->AddItem<CGameSystemChatClt, &CGameSystemChatClt::OnPopmenu>(this, object, "ChatPrivate", "builtin", 100, 0, 0,
                                                                      "", "");
}

// As with the popup event, the cast is unchecked: the pointer has to be a CItemInstance.
void CGameSystemChatClt::OnDisplayItemInChat(void* item) { m_pUi->AddItemToInput(static_cast<CItemInstance*>(item)); }

void CGameSystemChatClt::OnPopmenu(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    // The menu also calls back in modes other than a click, and those must not open a chat.
    if (mode == IUiPopmenu::PM_CLICK && target != nullptr && target->nType == SPopmenuObject::TYPE_PLAYER)
        StartPrivateChat(target->strName);
}

// Adds the entry without looking at the target; OnPopmenuCopyName checks for null and for a player
// when it is clicked.
void CGameSystemChatClt::AddCopyNameItem(IUiPopmenu& menu, SPopmenuObject* target) {
    menu.AddItem<CGameSystemChatClt, &CGameSystemChatClt::OnPopmenuCopyName>(this, target, "CopyName", "builtin", 100, 0,
                                                                             0, "", "");
}

void CGameSystemChatClt::OnPopmenuCopyName(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (mode != IUiPopmenu::PM_CLICK || target == nullptr || target->nType != SPopmenuObject::TYPE_PLAYER) return;
    // The menu is looked up again at click time instead of being remembered from when the entry
    // was added.
    if (IUiPopmenu* menu = GetUiPopmenu()) (void)menu->CopyText(target->strName);
}
