#pragma once
// The combat pet's bar as the pet client sees it: the carried pet's record
// goes to it whenever the pet list changes, and it shows while a pet is out.
// The interface implements it and installs it while the world layer exists;
// without one the pet client keeps its data alone. Main thread only.
#include <cstdint>

struct SPetRecord;

class IUiPetBar {
public:
    virtual ~IUiPetBar() = default;
    // The carried pet's record (null: none).
    virtual void SetPet(const SPetRecord* record) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The server's answer to an auto-release toggle.
    virtual void SetSkillAuto(int32_t skillId, bool on) = 0;
    // The mode buttons: 1 fight, 0 passive (a newly tamed pet fights).
    virtual void SetPetMode(int32_t /*mode*/) {}
};

// The installed bar (borrowed; null for none).
void SetUiPetBar(IUiPetBar* bar);
IUiPetBar* GetUiPetBar();
