#pragma once
// Chat channels: one kind of chat line each (speech of a flavour, private
// speech, system text), made from the rows of "gs_chat/channel_info.csv".
// One prototype per row lives for the program's life; every piece of chat
// work takes a clone by id: the chat window's current channel parses typed
// text into its content, target and id, checks whether the player may send
// and writes the outgoing arguments; a fresh clone turns a received line into
// display controls and renders them into the chat window. The send checks'
// rate counters live with the channel id (process-wide), so a new clone or a
// channel shortcut does not start them afresh. Main thread only.
#include "gs_chat_control.h"
#include "gs_chat_frequency.h"
#include "gs_chat_world.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
class CParseChain;
class IChatCltUi;
namespace aide {
class CValueStdErr;
template <class Policy>
class CValueList;
}  // namespace aide
using CChatValueList = aide::CValueList<aide::CValueStdErr>;

// The local player the send checks ask (level, privilege, object id); the
// default is the world stage's. A null lookup restores the default.
using ChatUserLookup = CGameUser* (*)();
void SetChatUserLookup(ChatUserLookup lookup);
CGameUser* GetChatUser();

// One speaker's rate counter per speaker id; shared by every channel object
// of one channel id.
using ChatSpeakerMap = std::map<uint32_t, std::unique_ptr<CFrequencyByCount>>;

struct SChatSendCondition {
    // Longest content a privileged player (privilege level not 0) may send.
    static constexpr uint32_t PRIVILEGED_CONTENT_LIMIT = 1024;
    static constexpr int32_t DEFAULT_WINDOW = 10;

    uint8_t m_byFlag = 0;
    int32_t m_nContentLength = 0;   // bytes an ordinary player may send
    int32_t m_nMinLevel = 0;
    int32_t m_nMinTime = 0;         // seconds: the least mean gap between one speaker's tries
    int32_t m_nWindow = DEFAULT_WINDOW;
    std::shared_ptr<ChatSpeakerMap> m_pSpeakers = std::make_shared<ChatSpeakerMap>();

    // Up to the limit (1024 when privileged) passes; compared unsigned.
    bool CheckContentLength(const std::string& content, bool privileged) const;
    // Records the try, then passes while the mean gap of the speaker's recent
    // tries is above the minimum time, or while fewer than two are recorded.
    bool CheckFrequency(uint32_t speakerId);
    bool CheckLevel(int32_t level) const { return level >= m_nMinLevel; }
};

class CChannel {
public:
    CChannel() = default;
    explicit CChannel(int32_t id) : m_iId(id) {}
    virtual ~CChannel() = default;

    // Applies the controls of the chat window's input text (parsed with the
    // send chain) to this channel. Content and target are cleared first, so
    // a line that sets no content (an emote without a target) sends nothing
    // instead of the previous line; an id set by a shortcut stays.
    virtual void PrepareSend(IChatCltUi& window, const CParseChain& sendChain);
    // Builds the display controls of a received line from the values sender
    // id (uint32_t), sender name, content and game-master flag.
    virtual void BuildDisplay(CChatValueList& values, const CParseChain& displayChain);
    virtual void ShowSystemText(const std::string& text) = 0;
    // Appends id, target ("" here) and content; false with an empty content.
    virtual bool FillSendArgs(CChatValueList& values);
    // Every display control, in order, through the window's writer.
    virtual void Render(IChatCltUi& window);
    bool IsName(const std::string& name) const { return m_strName == name; }
    bool IsId(int32_t id) const { return m_iId == id; }
    // A new channel of the same class with every field copied; the display
    // controls are shared with this one.
    virtual CRefPtr<CChannel> Clone() const = 0;

    // The send checks in order: a local player and some content (silently),
    // the length, the rate (the try counts whatever follows), the level, the
    // world channel's price over the player's bags. A refusal shows its
    // message as a system line. The condition is that of
    // the channel the line goes out on (after a shortcut: the new id's).
    bool CanSend();

    int32_t GetId() const { return m_iId; }
    // Overwrites the id (the channel-switch control).
    void SetId(int32_t id) { m_iId = id; }
    uint32_t GetColor() const { return m_dwColor; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetReceivePrefix() const { return m_strReceivePrefix; }
    const std::string& GetSendPrefix() const { return m_strSendPrefix; }
    const std::string& GetContent() const { return m_strContent; }
    void SetContent(const std::string& content) { m_strContent = content; }
    const std::string& GetTarget() const { return m_strTarget; }
    void SetTarget(const std::string& target) { m_strTarget = target; }
    SChatSendCondition& GetCondition() { return m_Condition; }
    const std::vector<CRefPtr<CControl>>& GetDisplayControls() const { return m_vecControls; }

    // The row's fields (the table loader; tests).
    void SetRow(const SChatSendCondition& condition, uint32_t color, std::string name, std::string receivePrefix,
                std::string sendPrefix);

protected:
    // The fields of `other` (the display controls shared).
    void CopyFrom(const CChannel& other);
    // Parses the send chain's controls of `text` into this channel.
    void ApplyText(const std::string& text, const CParseChain& sendChain);

    SChatSendCondition m_Condition;
    int32_t m_iId = 0;
    uint32_t m_dwColor = 0;
    std::string m_strName;
    std::string m_strReceivePrefix;
    std::string m_strSendPrefix;
    std::string m_strExtra;
    std::string m_strContent;
    std::string m_strTarget;
    std::vector<CRefPtr<CControl>> m_vecControls;
};

// Every channel id but the private and the system one.
class CNormalChannel final : public CChannel {
public:
    using CChannel::CChannel;
    void ShowSystemText(const std::string&) override {}
    CRefPtr<CChannel> Clone() const override;
};

// Id 5: the line goes to the chat window's private target.
class CPrivateChannel final : public CChannel {
public:
    using CChannel::CChannel;
    // Takes the window's private target first.
    void PrepareSend(IChatCltUi& window, const CParseChain& sendChain) override;
    // Appends id, target and content; false without a target or a content.
    bool FillSendArgs(CChatValueList& values) override;
    void ShowSystemText(const std::string&) override {}
    CRefPtr<CChannel> Clone() const override;
};

// Id 7: system text, written to the system-message pane of the window the
// channel was rendered with last (the one installed with SetChatSysInfoUi).
class CSysChannel final : public CChannel {
public:
    using CChannel::CChannel;
    // Takes one text from the values and shows it.
    void BuildDisplay(CChatValueList& values, const CParseChain& displayChain) override;
    // A rich-text document of one line in the channel's colour, into the pane.
    void ShowSystemText(const std::string& text) override;
    CRefPtr<CChannel> Clone() const override;
};

// The window whose system-message pane system channels write into (borrowed;
// null for none: system text is then logged).
void SetChatSysInfoUi(IChatCltUi* window);

constexpr const char* CHAT_CHANNEL_TABLE = "gs_chat/channel_info.csv";
constexpr int32_t CHAT_CHANNEL_PRIVATE = 5;
constexpr int32_t CHAT_CHANNEL_SYSTEM = 7;
constexpr int32_t CHAT_CHANNEL_RATIONED = 14;
constexpr int32_t CHAT_CHANNEL_SCRIPT = 1;

// Fills the prototypes from the common folder's channel table (with a
// separator at the end). False (logged), with the prototypes as they were,
// when the table cannot be read.
[[nodiscard]] bool LoadChannelTable(const std::string& commonDir);
// A clone of the first prototype with that id; empty for none.
CRefPtr<CChannel> CreateChannel(int32_t id);
// The first prototype with that id (not a clone), or null.
CChannel* FindChannelPrototype(int32_t id);
// The first prototype whose name matches, cloned; empty for none.
CRefPtr<CChannel> CreateChannelByName(const std::string& name);
const std::vector<CRefPtr<CChannel>>& GetChannelPrototypes();
// Drops the prototypes, every rate counter and the counts of world lines
// (program exit; tests).
void ReleaseChannelTable();

