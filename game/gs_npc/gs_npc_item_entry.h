#pragma once
// The dialogue entries through which an NPC offers the item operations:
// identification, smithing, enchanting and setting the home point. Each
// writes one rich-text line whose hyperlink opens the operation; the home
// point link names the owner's NPC row. Main thread only.
#include "gs_item_system.h"
#include "interactive.h"

#include <cstdint>
#include <string>

// Shared body: the text of one item operation entry.
class CItemEntryBase : public CInteractive::CEntry {
public:
    CItemEntryBase(std::string name, EItemEntry kind) : CEntry(std::move(name), true), m_Kind(kind) {}
    // Copies the entry's line into the buffer; false (nothing written) when
    // it does not fit whole, so a page never holds a cut-off element.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;

protected:
    // The text for this owner; the fixed entries keep theirs after the first call.
    virtual const std::string& EntryText(CGameCreature* owner);
    EItemEntry Kind() const { return m_Kind; }

private:
    EItemEntry m_Kind;
    std::string m_strText;
};

class CItemIdentifyEntry final : public CItemEntryBase {
public:
    CItemIdentifyEntry() : CItemEntryBase("identify", EItemEntry::Identify) {}
};

class CItemSmithingEntry final : public CItemEntryBase {
public:
    CItemSmithingEntry() : CItemEntryBase("smithing", EItemEntry::Smithing) {}
};

// Built at every call: the text follows the language table of the moment.
class CItemEnchantEntry final : public CItemEntryBase {
public:
    CItemEnchantEntry() : CItemEntryBase("enchant", EItemEntry::Enchant) {}

protected:
    const std::string& EntryText(CGameCreature* owner) override;

private:
    std::string m_strScratch;
};

// Built at every call: links the owner's NPC row (0 without an owner).
class CItemHomeStoneEntry final : public CItemEntryBase {
public:
    CItemHomeStoneEntry() : CItemEntryBase("sethome", EItemEntry::HomeStone) {}

protected:
    const std::string& EntryText(CGameCreature* owner) override;

private:
    std::string m_strScratch;
};
