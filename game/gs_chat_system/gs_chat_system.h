#pragma once
// The world's chat system ("chat") as every side shares it.
// CGameSystemChatShared loads the chat settings script, advances the chat
// clock of the rate counters and declares how a system message is posted;
// a concrete side (the client's chat, a server's) says what posting means.
// Beside it: the items a system message carries (SChatItemPacket) and the
// helpers any code posts through (SystemChat and its siblings), which find
// the chat system of the world installed with SetChatWorld. A helper called
// while there is none logs "System chat not exist!!!!!" and drops the message:
// they are reached from code the server feeds. Main thread only.
#include "game_system.h"
#include "qv_mem_packet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CGameWorld;
class CGsItem;
class CItemInstance;
namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

// Items attached to a system message: how many, and their network forms one
// after another.
struct SChatItemPacket {
    SChatItemPacket();
    void Reset();
    // Appends the item's network form; the count grows only when the whole
    // form was written (a failed write leaves the packet as it was).
    bool AddItem(CItemInstance* item);
    // Reads count items from a received packet (reading) through the item
    // system into out (replaced). False,
    // with out empty and a logged reason, when the count is out of range, an
    // item cannot be read or bytes are left over: a count that does not
    // match the bytes.
    [[nodiscard]] static bool ReadItems(CGsItem& items, qv_base::QvMemPacket& packet, int32_t count,
                                        std::vector<std::unique_ptr<CItemInstance>>& out);

    int32_t m_nCount = 0;
    qv_base::QvMemPacket m_packet;
};

class CGameSystemChatShared : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemChatShared)

public:
    static constexpr const char* SCRIPT_NAME = "config/chat.lua";

    CGameSystemChatShared();
    ~CGameSystemChatShared() override;

    // Loads "config/chat.lua" from the locale directory, else the common one,
    // and makes its "Frequency" table the frequency settings (entries that
    // are not numbers are skipped with a log line). False
    // (logged) when the script does not load or has no "Frequency"; false
    // silently when the settings are then empty.
    bool Init(qv_base::QvIni* ini) override;
    // Advances the chat clock by ms.
    void Tick(int32_t ms) override;
    // Unloads the script.
    void Shutdown() override;

    // Posts a system message on a channel. A null `to` addresses everyone
    // concerned, a null `from` gives no sender; items may be null.
    virtual void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature* to, CGameCreature* from,
                               SChatItemPacket* items, int32_t flags) = 0;
    // The same with item ids; a and b are passed through unchanged.
    virtual void SendSystemMsgWithItemIds(int32_t channel, const std::string& text, intptr_t b, intptr_t a,
                                          int32_t flags, const int32_t* itemIds, int32_t itemCount) = 0;

    // Where Init looks for the script: the locale and common directories
    // (each ending with a separator); empty ones are the loaded tables'.
    void SetConfigDirs(std::string localeDir, std::string commonDir);
    // The manager that loads the script (borrowed); without one the system
    // loads it through a manager of its own.
    void SetScriptMgr(qv_base::QvScriptMgr* mgr) { m_pScriptMgr = mgr; }
    qv_base::QvLuaScript* GetScript() const { return m_pScript; }

    // Shortest seconds between two announcements of media id k (entry k); a
    // negative entry switches the id off. Process-wide: they outlive the system.
    static const std::vector<int32_t>& GetFrequencySettings();

private:
    qv_base::QvScriptMgr* ScriptMgr();

    qv_base::QvLuaScript* m_pScript = nullptr;   // owned by the script manager
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;
    std::unique_ptr<qv_base::QvScriptMgr> m_pOwnScriptMgr;
    std::string m_strLocaleDir;
    std::string m_strCommonDir;
};

// The world whose "chat" system the helpers post through (borrowed; null for
// none). Its owner installs it when the world starts and takes it out before
// the world goes; a chat system that goes away is forgotten too.
void SetChatWorld(CGameWorld* world);
// The world's chat system, looked up once and cached; null without one.
CGameSystemChatShared* GetChatSystem();

// SendSystemMsg(channel, text, nobody, from, items, flags).
void SystemChat(std::string text, int32_t flags, int32_t channel, SChatItemPacket* items, CGameCreature* from);
// SendSystemMsgWithItemIds(channel, text, b, a, flags, none, 0).
void SystemChatEx(std::string text, int32_t flags, int32_t channel, intptr_t a, intptr_t b);
// SendSystemMsgWithItemIds with the ids copied into one process-wide scratch
// array that grows to the longest list and never shrinks. A list longer than
// SYSTEM_CHAT_MAX_ITEM_IDS is refused (logged), so no count grows it further.
constexpr size_t SYSTEM_CHAT_MAX_ITEM_IDS = 1024;
void SystemChatItemIds(const std::string& text, const std::vector<int32_t>& itemIds, int32_t flags, int32_t channel,
                       intptr_t a, intptr_t b);
// The same from a counted array: a negative or oversized count, or a
// missing array with a positive count, is refused (logged) before any copy.
void SystemChatItemIds(const std::string& text, const int32_t* itemIds, int32_t count, int32_t flags,
                       int32_t channel, intptr_t a, intptr_t b);

constexpr int32_t MEDIA_CHAT_CHANNEL = 14;
constexpr int32_t MEDIA_CHAT_FLAGS = 18;
// Announces text on channel 14 (SystemChatEx(text, 18, 14, a, 0)) at most
// once per frequency setting of its media id, in seconds of the engine's base
// clock; id 0 and ids past the settings always pass, a negative setting
// never. A call inside the wait is dropped and does not restart it.
void SendMediaChat(std::string text, intptr_t a, uint32_t mediaId);

// Accepts a system's registration for debugging and does nothing.
void DebugRegisterChannel(int32_t kind, const char* type, void* object, const char* systemName, int32_t flags);
