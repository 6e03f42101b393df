#include "gs_chat_system.h"

#include "game_world.h"
#include "gs_chat_frequency.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qv_script_value.h"
#include "res_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

QV_EVENT_MAP_NONE(CGameSystemChatShared);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemChatShared, CGameSystemImp, 0);

namespace {

CGameWorld* g_pChatWorld = nullptr;
CGameSystemChatShared* g_pChatSystem = nullptr;   // the cached answer of the world

std::vector<int32_t>& FrequencySettings() {
    static std::vector<int32_t> settings;
    return settings;
}

template <class... Args>
void ChatLogError(const char* format, Args... args) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, args...);
}

// The chat system, or null after logging that there is none.
CGameSystemChatShared* RequireChatSystem() {
    CGameSystemChatShared* chat = GetChatSystem();
    if (!chat) ChatLogError("%s", "System chat not exist!!!!!\n");
    return chat;
}

}  // namespace

// ---- SChatItemPacket ----

SChatItemPacket::SChatItemPacket() : m_packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS) {
    Reset();
}

void SChatItemPacket::Reset() {
    m_nCount = 0;
    m_packet.BeginWrite();
}

bool SChatItemPacket::AddItem(CItemInstance* item) {
    if (!item || m_packet.GetMode() != qv_base::QvMemPacket::MODE_WRITE || m_packet.IsError()) return false;
    // A form cut short by a full packet would leave half an item that the
    // count does not cover in front of every later one: the form is written
    // apart and appended only when the whole of it fits.
    static qv_base::QvMemPacket form(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (!item->SerializeNet(&form) || form.IsError()) return false;
    const int32_t bytes = form.GetContentBytes();
    const int32_t bits = form.GetContentBits();
    if (bytes > m_packet.GetByteLimit() - m_packet.GetBytePos() || bits > m_packet.GetBitLimit() - m_packet.GetBitPos())
        return false;
    m_packet.WriteData(form.GetBuffer(), bytes);
    for (int32_t bit = 0; bit < bits; ++bit) {
        uint32_t value = (form.GetBitBuffer()[bit / 8] >> (bit % 8)) & 1u;
        m_packet.SerializeBits(&value, 1);
    }
    if (m_packet.IsError()) return false;
    ++m_nCount;
    return true;
}

bool SChatItemPacket::ReadItems(CGsItem& system, qv_base::QvMemPacket& packet, int32_t count,
                                std::vector<std::unique_ptr<CItemInstance>>& out) {
    out.clear();
    // Every item takes at least one byte: a larger count cannot be true and
    // is refused before anything is allocated for it.
    const int32_t most = packet.GetContentBytes() - packet.GetBytePos();
    if (count < 0 || count > most) {
        ChatLogError("chat items: count %d outside 0..%d\n", count, most);
        return false;
    }
    std::vector<std::unique_ptr<CItemInstance>> items;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<CItemInstance> item = system.CreateItemFromPacket(&packet, false);
        if (!item || packet.IsError()) {
            ChatLogError("chat items: item %d of %d cannot be read\n", i + 1, count);
            return false;
        }
        items.push_back(std::move(item));
    }
    if (packet.GetBytePos() != packet.GetContentBytes() || packet.GetBitPos() != packet.GetContentBits()) {
        ChatLogError("chat items: %d bytes left after %d items\n", packet.GetContentBytes() - packet.GetBytePos(),
                     count);
        return false;
    }
    out = std::move(items);
    return true;
}

// ---- CGameSystemChatShared ----

CGameSystemChatShared::CGameSystemChatShared() = default;

CGameSystemChatShared::~CGameSystemChatShared() {
    // Nothing may keep posting to a chat system that is gone, nor ask its
    // world, which is shutting down, for another.
    if (g_pChatSystem == this) g_pChatSystem = nullptr;
    if (GetWorld() != nullptr && GetWorld() == g_pChatWorld) g_pChatWorld = nullptr;
    if (m_pScript) Shutdown();
}

void CGameSystemChatShared::SetConfigDirs(std::string localeDir, std::string commonDir) {
    m_strLocaleDir = std::move(localeDir);
    m_strCommonDir = std::move(commonDir);
}

qv_base::QvScriptMgr* CGameSystemChatShared::ScriptMgr() {
    if (m_pScriptMgr) return m_pScriptMgr;
    if (!m_pOwnScriptMgr) {
        auto mgr = std::make_unique<qv_base::QvScriptMgr>();
        qv_base::QvIni config;
        if (!config.LoadFromString("[script]\nlanguage = lua\nlog = 0\n") || !mgr->Init(&config)) return nullptr;
        m_pOwnScriptMgr = std::move(mgr);
    }
    return m_pOwnScriptMgr.get();
}

bool CGameSystemChatShared::Init(qv_base::QvIni*) {
    const std::string localeDir = m_strLocaleDir.empty() ? GetLocalDir() : m_strLocaleDir;
    const std::string commonDir = m_strCommonDir.empty() ? GetCommonDir() : m_strCommonDir;
    std::string path = localeDir + SCRIPT_NAME;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (!fs || !fs->FileExists(path.c_str())) path = commonDir + SCRIPT_NAME;
    if (m_pScript) Shutdown();
    // A new start replaces the settings of an earlier one instead of
    // appending to them, which would throttle ids past the first list; a
    // failed start leaves none.
    FrequencySettings().clear();
    qv_base::QvScriptMgr* mgr = ScriptMgr();
    m_pScript = mgr ? mgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pScript) {
        ChatLogError("%s", "[CGameSystemChatShared::Init] Load chat.lua ERROR!\n");
        return false;
    }
    // The table is data: a script without it refuses the start with a reason
    // rather than stopping the program.
    qv_base::QvScriptValue frequency;
    if (m_pScript->GetGlobal("Frequency", &frequency) != 0) {
        ChatLogError("[CGameSystemChatShared::Init] %s has no \"Frequency\" table\n", path.c_str());
        return false;
    }
    std::vector<int32_t>& settings = FrequencySettings();
    // A value that is not a table counts as an empty one.
    for (const auto& [key, value] : frequency.GetTableRef()) {
        if (value.GetType() != qv_base::QvScriptValue::TYPE_NUMBER || !std::isfinite(value.GetNumber())) {
            ChatLogError("[CGameSystemChatShared::Init] %s: a \"Frequency\" entry is not a number, skipped\n",
                         path.c_str());
            continue;
        }
        const double seconds = std::trunc(value.GetNumber());
        settings.push_back(seconds > INT32_MAX ? INT32_MAX : seconds < INT32_MIN ? INT32_MIN : int32_t(seconds));
    }
    return !settings.empty();
}

void CGameSystemChatShared::Tick(int32_t ms) { AdvanceChatClock(uint32_t(ms)); }

void CGameSystemChatShared::Shutdown() {
    if (m_pScript) {
        if (qv_base::QvScriptMgr* mgr = ScriptMgr()) mgr->UnloadScript(m_pScript);
    }
    m_pScript = nullptr;
}

const std::vector<int32_t>& CGameSystemChatShared::GetFrequencySettings() { return FrequencySettings(); }

// ---- the helpers ----

void SetChatWorld(CGameWorld* world) {
    g_pChatWorld = world;
    g_pChatSystem = nullptr;
}

CGameSystemChatShared* GetChatSystem() {
    if (!g_pChatSystem && g_pChatWorld)
        g_pChatSystem = dynamic_cast<CGameSystemChatShared*>(g_pChatWorld->GetGameSystem("chat"));
    return g_pChatSystem;
}

void SystemChat(std::string text, int32_t flags, int32_t channel, SChatItemPacket* items, CGameCreature* from) {
    if (CGameSystemChatShared* chat = RequireChatSystem())
        chat->SendSystemMsg(channel, text, nullptr, from, items, flags);
}

void SystemChatEx(std::string text, int32_t flags, int32_t channel, intptr_t a, intptr_t b) {
    if (CGameSystemChatShared* chat = RequireChatSystem())
        chat->SendSystemMsgWithItemIds(channel, text, b, a, flags, nullptr, 0);
}

namespace {

// The one scratch array of item ids: it grows to the longest list and is never shrunk.
void PostItemIds(const std::string& text, const int32_t* itemIds, size_t count, int32_t flags, int32_t channel,
                 intptr_t a, intptr_t b) {
    static std::vector<int32_t> scratch;
    CGameSystemChatShared* chat = RequireChatSystem();
    if (!chat) return;
    if (scratch.size() < count) scratch.resize(count);
    std::copy(itemIds, itemIds + count, scratch.begin());
    chat->SendSystemMsgWithItemIds(channel, text, b, a, flags, scratch.data(), int32_t(count));
}

void RefuseItemIds(long long count) {
    ChatLogError("SystemChatItemIds: %lld item ids refused (at most %zu)\n", count, SYSTEM_CHAT_MAX_ITEM_IDS);
}

}  // namespace

void SystemChatItemIds(const std::string& text, const std::vector<int32_t>& itemIds, int32_t flags, int32_t channel,
                       intptr_t a, intptr_t b) {
    if (itemIds.size() > SYSTEM_CHAT_MAX_ITEM_IDS) return RefuseItemIds((long long)itemIds.size());
    PostItemIds(text, itemIds.data(), itemIds.size(), flags, channel, a, b);
}

void SystemChatItemIds(const std::string& text, const int32_t* itemIds, int32_t count, int32_t flags,
                       int32_t channel, intptr_t a, intptr_t b) {
    // A count from a packet or a script is checked before the scratch grows for it.
    if (count < 0 || size_t(count) > SYSTEM_CHAT_MAX_ITEM_IDS || (count > 0 && !itemIds)) return RefuseItemIds(count);
    PostItemIds(text, itemIds, size_t(count), flags, channel, a, b);
}

void SendMediaChat(std::string text, intptr_t a, uint32_t mediaId) {
    static std::map<uint32_t, uint32_t> lastAnnounced;   // media id -> base-clock second
    const std::vector<int32_t>& settings = FrequencySettings();
    if (mediaId != 0 && mediaId < settings.size()) {
        const int32_t wait = settings[mediaId];
        if (wait < 0) return;
        const uint32_t now = qv_base::qvNowSeconds;
        auto found = lastAnnounced.find(mediaId);
        if (found != lastAnnounced.end() && now < found->second + uint32_t(wait)) return;
        lastAnnounced[mediaId] = now;
    }
    SystemChatEx(std::move(text), MEDIA_CHAT_FLAGS, MEDIA_CHAT_CHANNEL, a, 0);
}

void DebugRegisterChannel(int32_t, const char*, void*, const char*, int32_t) {}
