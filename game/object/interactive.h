#pragma once
// The dialogue page of an NPC: CInteractive holds the offers (entries) one
// creature makes, builds the rich-text document for a user, answers which
// kinds of interaction it offers and travels in the creature's messages. On
// the client the document read from the server replaces the entries. Entry
// texts are rich-text fragments with hyperlinks "String:system:op?a=b&c=d".
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CGameCreature;

class CInteractive {
public:
    static constexpr int32_t TEXT_SIZE = 5120;

    class CEntry {
    public:
        CEntry(std::string name, bool owned) : m_nOwned(owned ? 1 : 0), m_strName(std::move(name)) {}
        CEntry(const CEntry&) = delete;
        CEntry& operator=(const CEntry&) = delete;
        virtual ~CEntry() = default;
        // Writes this entry's fragment for the user; false when it does not fit.
        virtual bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) = 0;
        virtual bool CanAutoSelect() { return false; }
        virtual bool IsSpecial() { return false; }
        virtual uint8_t GetEntryFlags(CGameCreature*, int32_t) { return 1; }

        bool IsOwned() const { return m_nOwned != 0; }
        const std::string& GetName() const { return m_strName; }
        // The NPC's set-up names each entry after the keyword that made it.
        void SetName(std::string name) { m_strName = std::move(name); }

    private:
        int32_t m_nOwned;
        std::string m_strName;
    };

    explicit CInteractive(CGameCreature* owner) : m_pOwner(owner) {}
    CInteractive(const CInteractive&) = delete;
    CInteractive& operator=(const CInteractive&) = delete;
    ~CInteractive();

    // False (logged, the entry stays with the caller) for a duplicate name.
    bool AddEntry(CEntry* entry);
    bool AddEntry(const std::string& name, const std::string& text, bool autoSelect);
    void AppendEntry(CEntry* entry);
    bool HasEntry(const std::string& name) const;
    bool RemoveEntry(const std::string& name);
    void Clear();
    bool GetText(int32_t userId, char* buffer, int32_t size);
    uint8_t GetFlags(int32_t userId);
    void Refresh();
    bool Serialize(qv_base::QvMemPacket* packet, int32_t userId, bool flagsOnly);
    bool GetAutoCommand(int32_t userId, std::string& command);

    bool IsFixed() const { return m_bFixed; }
    bool IsEmpty() const { return m_bEmpty; }
    bool IsAutoSelect() const { return m_bAutoSelect; }
    bool IsAnySpecial() const { return m_bAnySpecial; }
    int32_t GetEntryCount() const { return int32_t(m_Entries.size()); }

private:
    bool m_bFixed = false;
    bool m_bAnySpecial = false;
    bool m_bEmpty = true;
    bool m_bAutoSelect = false;
    CGameCreature* m_pOwner;
    std::vector<CEntry*> m_Entries;
    uint8_t m_cFixedFlags = 0;
    std::string m_strFixedText;
};

namespace NInteractive {

// An entry with a fixed fragment.
class CStringEntry : public CInteractive::CEntry {
public:
    CStringEntry(std::string name, std::string text, bool autoSelect)
        : CEntry(std::move(name), true), m_strText(std::move(text)), m_bAutoSelect(autoSelect) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return m_bAutoSelect; }

private:
    std::string m_strText;
    bool m_bAutoSelect;
};

// The text with the markup characters & < > " ' written as entities, so a
// name or message text cannot break out of an attribute value.
std::string EscapeMarkup(const std::string& text);
// One line holding one text item with a hyperlink command
// ("system:op?args"): both values escaped.
std::string LinkLine(const std::string& text, const std::string& command);

// A hyperlink command taken apart: "system:op?name=value&name=value".
struct SLinkCommand {
    std::string m_strSystem;
    std::string m_strOperation;
    std::vector<std::pair<std::string, std::string>> m_Args;
    // The value of an argument, empty when absent.
    std::string Arg(const std::string& name) const;
};
// Accepts the command with or without its "String:" prefix; false for a
// text without a system, an operation or with an argument lacking "=".
bool ParseLinkCommand(const std::string& text, SLinkCommand* out);

}  // namespace NInteractive
