#pragma once
// The shared "bank" system and the bank NPC's dialogue entry. The warehouse
// itself (CItemBank) lives with the item bags; this system only gives the
// client's bank system its base. Main thread only.
#include "game_system.h"
#include "interactive.h"

#include <string>

class CGsBank : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGsBank)

public:
    static constexpr const char* SYSTEM_NAME = "bank";
    CGsBank();
    ~CGsBank() override;
    bool Init(qv_base::QvIni*) override;
    void Shutdown() override {}
};

// The world's "bank" system, found by name and kept; null, with one logged
// line per absence, while it has none.
CGsBank* GetBankSystem(const CGameWorld* world);
// The same in the program's world (GetMainGameWorld).
CGsBank* GetBankSystem();

class CNpcBankEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "bank";
    CNpcBankEntry() : CEntry(KEYWORD, true) {}
    // The "open" and "set password" links; false (buffer untouched) when the
    // text does not fit whole.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    // The text, built once and kept while it is not empty.
    static const std::string& GetText();
    // Forgets the kept text (a language change).
    static void ResetText();
};

// Files the "bank" keyword in the NPC entry registry.
void RegisterBankEntry();
