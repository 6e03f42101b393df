#pragma once
// CHud: the head-up display of one presentation creature (name, level and
// blood over its head). The creature kinds make the display that fits them,
// tick it every frame, hide it when the creature leaves and exit and delete
// it at shut-down. Main thread only.
#include <cstdint>

class CPresentCreature;

class CHud {
public:
    enum class EKind : int32_t { Npc, Pet, User };

    explicit CHud(EKind kind) : m_eKind(kind) {}
    virtual ~CHud() = default;
    CHud(const CHud&) = delete;
    CHud& operator=(const CHud&) = delete;

    // False without a creature.
    virtual bool Init(CPresentCreature* creature, int32_t flags);
    virtual void Exit(int32_t flags);
    virtual void Tick(int32_t ms);
    void Hide() { m_bVisible = false; }
    void Show() { m_bVisible = true; }
    bool IsVisible() const { return m_bVisible; }
    EKind GetKind() const { return m_eKind; }
    CPresentCreature* GetCreature() const { return m_pCreature; }

protected:
    EKind m_eKind;
    CPresentCreature* m_pCreature = nullptr;
    bool m_bVisible = false;
};

class CHudNpc final : public CHud {
public:
    CHudNpc() : CHud(EKind::Npc) {}
};
class CHudPet final : public CHud {
public:
    CHudPet() : CHud(EKind::Pet) {}
};
class CHudUser final : public CHud {
public:
    CHudUser() : CHud(EKind::User) {}
};
