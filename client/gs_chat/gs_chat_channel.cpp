/*
 * Carries chat both ways through channel objects cloned from a process-wide prototype list, which
 * must be loaded before a clone can be had. Outgoing, PrepareSend parses the typed line into
 * content, target and id, CanSend judges that result, and FillSendArgs writes it out. Incoming,
 * BuildDisplay turns received values into controls that Render replays, while system text goes
 * straight to its pane. Clones copy their row's fields but share rate counters through a map kept
 * per channel id. Refusals come back to the player as system chat.
 */
#include "gs_chat_channel.h"

#include "game_csv_table.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_frequency.h"
#include "gs_chat_parse.h"
#include "gs_chat_system.h"
#include "gs_chat_ui.h"
#include "gs_value_list.h"
#include "misc_rich_text.h"
#include "qv_log.h"
#include "res_language.h"

#include <cstdlib>
#include <utility>

namespace {

ChatUserLookup g_pUserLookup = &GetUser;
IChatCltUi* g_pSysInfoUi = nullptr;

// The list is a function-local static, so it is built on first use and does not depend on the
// order in which globals are initialised.
std::vector<CRefPtr<CChannel>>& Prototypes() {
    static std::vector<CRefPtr<CChannel>> prototypes;
    return prototypes;
}

// The rate counters of every channel id: channel objects of one id share them.
std::map<int32_t, std::shared_ptr<ChatSpeakerMap>>& SpeakersById() {
    static std::map<int32_t, std::shared_ptr<ChatSpeakerMap>> speakers;
    return speakers;
}

// Creates the map on the first request for an id and returns the same one afterwards. Two table
// rows with one id therefore count together, and loading the table again keeps the counts.
std::shared_ptr<ChatSpeakerMap> SpeakersOf(int32_t id) {
    std::shared_ptr<ChatSpeakerMap>& speakers = SpeakersById()[id];
    if (!speakers) speakers = std::make_shared<ChatSpeakerMap>();
    return speakers;
}

// A refusal as the player sees it: the language text of the key as a system line.
void Refuse(const char* key) {
    const char* text = GetMessageText(key);
    SystemChat(text != nullptr ? text : key, MEDIA_CHAT_FLAGS, CHAT_CHANNEL_SYSTEM, nullptr, nullptr);
}

}  // namespace

void SetChatUserLookup(ChatUserLookup lookup) { g_pUserLookup = lookup != nullptr ? lookup : &GetUser; }
CGameUser* GetChatUser() { return g_pUserLookup(); }
void SetChatSysInfoUi(IChatCltUi* window) { g_pSysInfoUi = window; }

// ---- SChatSendCondition ----

bool SChatSendCondition::CheckContentLength(const std::string& content, bool privileged) const {
    // The cast makes a negative length a huge limit: -1 becomes 4294967295. A length of 0 lets
    // only empty content pass.
    const size_t limit = privileged ? PRIVILEGED_CONTENT_LIMIT : size_t(uint32_t(m_nContentLength));
    return content.size() <= limit;
}

bool SChatSendCondition::CheckFrequency(uint32_t speakerId) {
    if (!m_pSpeakers) m_pSpeakers = std::make_shared<ChatSpeakerMap>();
    std::unique_ptr<CFrequencyByCount>& counter = (*m_pSpeakers)[speakerId];
    // The window is fixed when a speaker's counter is made; changing m_nWindow later does not
    // affect counters that already exist.
    if (!counter) counter = std::make_unique<CFrequencyByCount>(uint32_t(m_nWindow > 0 ? m_nWindow : DEFAULT_WINDOW));
    counter->AddSample();
    const float interval = counter->GetInterval();
    // A negative interval means there is no mean yet. The comparison is strict: with a minimum of
    // 3, tries at 0, 2, 5, 9 and 16 seconds give means of 2, 2.5, 3 and 4 after the first, so only
    // the first and the last pass.
    return interval < 0 || float(m_nMinTime) < interval;
}

// ---- CChannel ----

void CChannel::SetRow(const SChatSendCondition& condition, uint32_t color, std::string name, std::string receivePrefix,
                      std::string sendPrefix) {
    m_Condition = condition;
    m_dwColor = color;
    m_strName = std::move(name);
    m_strReceivePrefix = std::move(receivePrefix);
    m_strSendPrefix = std::move(sendPrefix);
}

// Copying the condition copies its shared pointer, so the clone counts into the same speaker map.
// The control list is a vector of its own, so rebuilding one channel's display leaves the other's
// intact.
void CChannel::CopyFrom(const CChannel& other) {
    m_Condition = other.m_Condition;
    m_iId = other.m_iId;
    m_dwColor = other.m_dwColor;
    m_strName = other.m_strName;
    m_strReceivePrefix = other.m_strReceivePrefix;
    m_strSendPrefix = other.m_strSendPrefix;
    m_strExtra = other.m_strExtra;
    m_strContent = other.m_strContent;
    m_strTarget = other.m_strTarget;
    m_vecControls = other.m_vecControls;
}

void CChannel::ApplyText(const std::string& text, const CParseChain& sendChain) {
    std::vector<CRefPtr<CControl>> list;
    sendChain.Parse(list, text);
    for (const CRefPtr<CControl>& control : list) {
        if (control) control->ApplyToChannel(this);
    }
}

void CChannel::PrepareSend(IChatCltUi& window, const CParseChain& sendChain) {
    m_strContent.clear();
    m_strTarget.clear();
    ApplyText(window.GetInputText(), sendChain);
}

void CPrivateChannel::PrepareSend(IChatCltUi& window, const CParseChain& sendChain) {
    m_strContent.clear();
    // Set before the text is applied, so that a control in the line can still replace the window's
    // target.
    m_strTarget = window.GetPrivateTarget();
    ApplyText(window.GetInputText(), sendChain);
}

bool CChannel::CanSend() {
    CGameUser* user = GetChatUser();
    if (user == nullptr || m_strContent.empty()) return false;
    // A shortcut may have switched the line to another channel: that
    // channel's conditions and counters apply.
    CChannel* prototype = FindChannelPrototype(m_iId);
    // Bound by reference to the prototype's condition; the channel's own is used only when no
    // prototype has the current id.
    SChatSendCondition& condition = prototype != nullptr ? prototype->m_Condition : m_Condition;
    if (!condition.CheckContentLength(m_strContent, user->GetPrivLevel() != 0)) {
        Refuse("msg_chat_content_too_long");
        return false;
    }
    // An overlong line has already returned and costs no try, whereas a line refused below for its
    // level has been counted.
    if (!condition.CheckFrequency(uint32_t(user->GetId()))) {
        Refuse("msg_chat_speak_too_quick");
        return false;
    }
    // The level is read as a signed 16-bit number: a stored 65533 counts as -3 and fails a minimum
    // of 0.
    if (!condition.CheckLevel(int32_t(int16_t(user->GetAttr().Level)))) {
        Refuse("msg_chat_level_too_low");
        return false;
    }
    // The world channel's price (an item of the bags past the free lines) is
    // the server's to ask and take: the client sends and hears the refusal.
    return true;
}

bool CChannel::FillSendArgs(CChatValueList& values) {
    if (m_strContent.empty()) return false;
    // The empty string holds the target's place, so the values have the same three-part layout as
    // a private line. The check comes first, so a false return appends nothing.
    values << int(m_iId) << std::string() << m_strContent;
    return true;
}

bool CPrivateChannel::FillSendArgs(CChatValueList& values) {
    if (m_strTarget.empty() || m_strContent.empty()) return false;
    values << int(m_iId) << m_strTarget << m_strContent;
    return true;
}

void CChannel::BuildDisplay(CChatValueList& values, const CParseChain& displayChain) {
    uint32_t senderId = 0;
    std::string senderName, content;
    bool gm = false;
    values >> senderId >> senderName >> content >> gm;
    // Drops the controls of an earlier line, or those shared from the channel this one was cloned
    // from, which Render would otherwise draw again.
    m_vecControls.clear();
    uint32_t color = m_dwColor;
    if (gm) {
        // Without a system channel a game master's line keeps this channel's colour.
        if (const CChannel* system = FindChannelPrototype(CHAT_CHANNEL_SYSTEM)) color = system->GetColor();
    }
    // The default style goes first because the sender and the text after it are drawn in that
    // style.
    m_vecControls.push_back(std::make_shared<CSetDefaultControl>(int32_t(color), 0, 0));
    m_vecControls.push_back(
        std::make_shared<CSenderControl>(m_strName, m_strReceivePrefix, senderName, int32_t(senderId), gm ? 1 : 0));
    // Parse appends to the list, so the content lands between the sender and the paragraph end.
    displayChain.Parse(m_vecControls, content);
    m_vecControls.push_back(std::make_shared<CEndParagraphControl>());
}

void CChannel::Render(IChatCltUi& window) {
    for (const CRefPtr<CControl>& control : m_vecControls) {
        if (control) control->Render(window);
    }
}

// Shows the text at once and stores no controls, so a later Render of a system channel draws
// nothing.
void CSysChannel::BuildDisplay(CChatValueList& values, const CParseChain&) {
    std::string text;
    values >> text;
    ShowSystemText(text);
}

void CSysChannel::ShowSystemText(const std::string& text) {
    std::string rich;
    RichTextBegin(rich);
    RichTextAddColorLine(rich, text, m_dwColor);
    RichTextEnd(rich);
    if (g_pSysInfoUi != nullptr) {
        g_pSysInfoUi->AddSysInfo(rich);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        // The log gets the plain text, not the rich document, and as an argument, so a percent
        // sign in it is not read as a format.
        log->Info("chat system: %s\n", text.c_str());
    }
}

// Starts from a default channel with id 0; CopyFrom then brings over the id along with the other
// fields.
CRefPtr<CChannel> CNormalChannel::Clone() const {
    auto made = std::make_shared<CNormalChannel>();
    made->CopyFrom(*this);
    return made;
}

CRefPtr<CChannel> CPrivateChannel::Clone() const {
    auto made = std::make_shared<CPrivateChannel>();
    made->CopyFrom(*this);
    return made;
}

CRefPtr<CChannel> CSysChannel::Clone() const {
    auto made = std::make_shared<CSysChannel>();
    made->CopyFrom(*this);
    return made;
}

// ---- the prototypes ----

bool LoadChannelTable(const std::string& commonDir) {
    CGameCsvTable table;
    const std::string path = commonDir + CHAT_CHANNEL_TABLE;
    if (!table.Load(path, "ID", "table")) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("chat: cannot read the channel table %s\n", path.c_str());
        return false;
    }
    // Rows are gathered in a local list and moved into place at the end, so lookups never see a
    // half-filled table.
    std::vector<CRefPtr<CChannel>> prototypes;
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        SChatSendCondition condition;
        condition.m_nMinTime = table.GetInt(line, "MinTime");
        condition.m_nMinLevel = table.GetInt(line, "MinLevel");
        condition.m_nContentLength = table.GetInt(line, "ContentLength");
        const uint32_t color = uint32_t(std::strtoul(table.GetCell(line, "Color"), nullptr, 16));
        // The channel id is the NetFlag column, not ID, which only keys the table: a row with ID 3
        // and NetFlag 5 becomes the private channel.
        const int32_t id = table.GetInt(line, "NetFlag");
        // Replaces the private map each new condition starts with by the one shared under this id.
        condition.m_pSpeakers = SpeakersOf(id);
        CRefPtr<CChannel> channel;
        if (id == CHAT_CHANNEL_SYSTEM) {
            channel = std::make_shared<CSysChannel>(id);
        } else if (id == CHAT_CHANNEL_PRIVATE) {
            channel = std::make_shared<CPrivateChannel>(id);
        } else {
            channel = std::make_shared<CNormalChannel>(id);
        }
        // UIFlag becomes the name that CreateChannelByName matches.
        channel->SetRow(condition, color, table.GetCell(line, "UIFlag"), table.GetCell(line, "ReceiveDisplayPrefix"),
                        table.GetCell(line, "SendDisplayPrefix"));
        prototypes.push_back(std::move(channel));
    }
    Prototypes() = std::move(prototypes);
    return true;
}

// The pointer is borrowed from the list: loading the table again or releasing it can leave it
// dangling, so use it at once and keep a clone instead.
CChannel* FindChannelPrototype(int32_t id) {
    for (const CRefPtr<CChannel>& prototype : Prototypes()) {
        if (prototype->IsId(id)) return prototype.get();
    }
    return nullptr;
}

CRefPtr<CChannel> CreateChannel(int32_t id) {
    CChannel* prototype = FindChannelPrototype(id);
    return prototype != nullptr ? prototype->Clone() : CRefPtr<CChannel>();
}

CRefPtr<CChannel> CreateChannelByName(const std::string& name) {
    for (const CRefPtr<CChannel>& prototype : Prototypes()) {
        if (prototype->IsName(name)) return prototype->Clone();
    }
    return {};
}

const std::vector<CRefPtr<CChannel>>& GetChannelPrototypes() { return Prototypes(); }

// Channels still held keep their old counter maps alive, but a table loaded afterwards starts with
// new ones.
void ReleaseChannelTable() {
    Prototypes().clear();
    SpeakersById().clear();
}

