#pragma once
// CGameSystemChatClt: the client's "chat" game system. It owns the chat
// window (IChatCltUi; the logging stand-in until a window is installed) and
// the four parse chains, sends what the player types ("c2s_chat",
// "c2s_chat_with_item"), turns the server's chat events into displayed lines
// through a channel clone, gives SystemChat its client meaning (a line for
// the local player), rations channel 14 (ten lines a burst, one more every
// six seconds), keeps the block list out of chat, offers the popup entries
// of private chat and loads g_BannedWordChain. It makes its world the one the
// chat helpers post through while it runs. Main thread only.
#include "client_popmenu.h"
#include "client_social.h"
#include "gs_chat_chains.h"
#include "gs_chat_channel.h"
#include "gs_chat_system.h"
#include "gs_chat_ui.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CItemInstance;
namespace qv_base {
struct QvEventListener;
}

class CGameSystemChatClt : public CGameSystemChatShared, public IChatTalkTarget, public ISocialChat {
    QV_OBJECT_DECLARE(CGameSystemChatClt)

public:
    static constexpr int32_t TIMER_RATION = 101;
    static constexpr int32_t RATION_PERIOD_MS = 6000;
    static constexpr int32_t RATION_BURST = 10;
    // Items a line may carry.
    static constexpr int32_t MAX_LINE_ITEMS = 5;
    // Flag bit of SendSystemMsg that puts the text in the middle of the screen.
    static constexpr int32_t FLAG_CENTER = 1;
    // The block list's group of the friend data.
    static constexpr uint16_t BLOCK_GROUP = 2;

    CGameSystemChatClt();
    ~CGameSystemChatClt() override;

    void OnTimer(int32_t timerId) override;
    // Subscribes the local events, fills the chains from the chat tables (a
    // table missing fails), loads the channels, sets the window up and loads
    // g_BannedWordChain (its answer is Init's). The chat settings script is
    // not read on this side.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t ms) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // A line for the local player (a null `to` or the local player; anyone
    // else: nothing). Flag bit 0 puts it in the middle of the screen.
    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature* to, CGameCreature* from,
                       SChatItemPacket* items, int32_t flags) override;
    void SendSystemMsgWithItemIds(int32_t, const std::string&, intptr_t, intptr_t, int32_t, const int32_t*,
                                  int32_t) override {}

    // Sends the input box's line on the window's current channel. False when
    // nothing went out; privateRefused tells a refusal on the private channel.
    // The item ids to attach are cleared whatever happened.
    bool SendInput(bool& privateRefused);
    // "c2s_chat" on channel 1 with no target (scripts, popup entries, the
    // console's "ServerExec").
    void SendChannelText(const std::string& text);
    // The name becomes the private target, the private channel current and
    // the input box shows.
    void StartPrivateChat(const std::string& name) override;
    // The talk target for emotes; when none is selected the player is told
    // how to choose one and the answer is empty.
    std::string GetTalkTarget() override;
    const CParseChain& GetDisplayChain(uint32_t flags) const { return m_Chains.GetDisplayChain(flags); }
    const CChatParseChains& GetChains() const { return m_Chains; }

    // The server's events.
    void OnRecvChat(uint8_t channel, uint8_t flags, int32_t senderId, const char* senderName, const char* content);
    void OnRecvChatWithItem(uint8_t channel, uint8_t flags, int32_t senderId, const char* senderName,
                            const char* content, int32_t count, qv_base::QvMemPacket* packet);
    void OnRecvSystemChat(uint8_t channel, const char* text);
    void OnRecvSystemChatWithItem(uint8_t channel, const char* text, int32_t count, qv_base::QvMemPacket* packet);
    void OnRecvSystemChatCenter(uint8_t channel, const char* text);
    void OnRecvNextMsgIsGm();
    void OnRecvListenChat(uint8_t channel, uint8_t secondChannel, const char* firstText, const char* secondText,
                          const char* content);

    // The local events.
    bool OnBeginChat(int32_t kind);
    void OnPopmenuAddItem(void* target);
    void OnDisplayItemInChat(void* item);
    void OnTargetCreature(int32_t objectId);
    void OnPopmenu(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuCopyName(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    // The "CopyName" entry bound to OnPopmenuCopyName (the friend client adds
    // it among its own entries; installed from Init to Shutdown).
    void AddCopyNameItem(IUiPopmenu& menu, SPopmenuObject* target) override;

    IChatCltUi& GetUi() { return *m_pUi; }
    // Installs the chat window (a null one restores the logging stand-in).
    void SetUi(std::unique_ptr<IChatCltUi> ui);
    // Where the chat tables are read; empty folders are the loaded game's.
    void SetSources(const SChatChainSources& sources) { m_Sources = sources; }
    // The folders Init read the tables from (the loaded game's where none were set).
    const SChatChainSources& GetResolvedSources() const { return m_ResolvedSources; }
    std::vector<int32_t>& GetItemIdsToAttach() { return m_vecItemIds; }
    // The items of the line being built (the window keeps the ones a shown
    // line links; nothing else holds them).
    const std::vector<std::shared_ptr<CItemInstance>>& GetLineItems() const { return m_vecLineItems; }
    bool IsNextLineFromGm() const { return m_bNextIsGm; }
    int32_t GetRationCount() const { return m_nRationCount; }
    const std::string& GetTalkTargetName() const { return m_strTalkTarget; }

private:
    // Reads a line's items into the current line's items; false (nothing
    // kept) for more than five or one unreadable.
    bool ReadLineItems(int32_t count, qv_base::QvMemPacket* packet);
    // Whether one more channel-14 line may show now (counted when it may).
    bool TakeRation();
    // Builds and renders one line on a clone of the channel.
    void ShowLine(int32_t channel, CChatValueList& values, const CParseChain& chain);
    void Unsubscribe();

    std::vector<int32_t> m_vecItemIds;
    std::vector<std::shared_ptr<CItemInstance>> m_vecLineItems;
    std::unique_ptr<IChatCltUi> m_pUi;
    CChatParseChains m_Chains;
    SChatChainSources m_Sources;
    SChatChainSources m_ResolvedSources;
    CNetSysEventClient m_Sender;
    std::string m_strTalkTarget;
    bool m_bDefaultUi = true;   // the logging stand-in, made by the constructor
    bool m_bNextIsGm = false;
    int32_t m_nRationCount = 0;
    bool m_bLastBeginWasKind1 = false;
    std::vector<qv_base::QvEventListener*> m_listeners;
};

// The world's chat system as the client made it, or null.
CGameSystemChatClt* GetChatClt();
// SendChannelText through the chat system; nothing without one.
void SendChatLine(const std::string& text);
