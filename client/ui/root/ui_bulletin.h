#pragma once
// CBulletinManager: the server's bulletins, one line at a time scrolling from
// the right edge of the screen to the left at 60 pixels a second. Bulletins
// queue in arrival order; the first runs its passes, then leaves for the
// next. The root ticks it every frame and draws it inside its drawing batch.
// Main thread only.
#include "game_object.h"

#include <cstdint>
#include <deque>
#include <string>

namespace ui {
class QvUiDesktop;
}

struct SBulletin {
    std::string strText;
    uint32_t dwColor = 0;
    int32_t nPlaysDone = 0;
    int32_t nPlaysWanted = 0;
    float fX = 0.0f;
    float fY = 0.0f;
    int32_t nRemaining = -1;   // ms left in the current pass; negative while waiting
};

class CBulletinManager final : public CGameObject {
    QV_OBJECT_DECLARE(CBulletinManager)
public:
    static constexpr int32_t MAX_PLAYS = 5;
    static constexpr uint32_t DEFAULT_COLOR = 0xffeef329;
    static constexpr float RUN_Y = 170.0f;
    static constexpr int32_t FONT_SIZE = 20;

    // On the running desktop.
    CBulletinManager();
    // On the given desktop (borrowed; null: nothing is measured or drawn).
    explicit CBulletinManager(ui::QvUiDesktop* desktop) : m_pDesktop(desktop) {}

    // Plays are kept from 1 to 5: a bulletin asking for none still runs once,
    // so it can never hold the queue for the rest of the session.
    void AddBulletin(const char* text, int32_t plays, uint32_t color);
    void Tick(int32_t ms);
    void Render();

    const std::deque<SBulletin>& GetQueue() const { return m_queue; }
    // The length of a pass of the text, ms.
    int32_t PassLength(const std::string& text) const;

private:
    void StartPass(SBulletin& bulletin) const;

    ui::QvUiDesktop* m_pDesktop = nullptr;
    std::deque<SBulletin> m_queue;
};
