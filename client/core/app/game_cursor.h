#pragma once
// CGameCursor: the game's mouse cursor. It knows 21 cursor kinds, shows the
// picture of the current kind while the pointer is over the game window and,
// for the area kinds, puts a marker effect on the ground under the mouse. The
// pictures are colour cursors drawn by the program (game_cursor_images.h).
// The host (making, showing, the pointer's place) and the presentation (the
// ground marker) are passed in, so tests use fakes. Main thread only.
#include "qv_object.h"

#include <array>
#include <cstdint>
#include <memory>

class IClientPresent;

enum EGameCursorType : int32_t {
    game_cursor_none = 0,
    game_cursor_normal = 1,
    game_cursor_attack = 2,
    game_cursor_nonattack = 3,
    game_cursor_talk = 4,
    game_cursor_loot = 5,
    game_cursor_cannotmove = 6,
    game_cursor_aoe = 7,
    game_cursor_aoe_item = 8,
    game_cursor_cannotaoe = 9,
    game_cursor_plant = 10,
    game_cursor_box = 11,
    game_cursor_mine = 12,
    game_cursor_decompose = 13,
    game_cursor_skilloncre = 14,
    game_cursor_keep_walk = 15,
    game_cursor_cleartalent = 16,
    game_cursor_greentoblue = 17,
    game_cursor_gemmy = 18,
    game_cursor_gemmy_clear = 19,
    game_cursor_enchant_clear = 20,
    game_cursor_count = 21,
};

// The picture id of each kind (kinds may share one).
int32_t GetCursorResourceId(int32_t type);

// What the cursor needs of the host system.
class ICursorHost {
public:
    virtual ~ICursorHost() = default;
    // Makes the cursor of a picture id; false when it cannot be made.
    [[nodiscard]] virtual bool LoadCursor(int32_t resourceId) = 0;
    // Shows the cursor of a picture id made before.
    virtual void ShowCursor(int32_t resourceId) = 0;
    // The cursor shown before the game's (shown again at shut-down).
    virtual void ShowSystemCursor() = 0;
    // Whether the pointer is inside the game window's client area.
    virtual bool PointerInWindow() const = 0;
};

class CGameCursor final : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CGameCursor)
public:
    CGameCursor() = default;
    ~CGameCursor() override;

    // Makes the 21 cursors through the host, shows the normal one and keeps
    // the presentation (may be null). 0 when there is no host or a cursor
    // cannot be made (logged with its kind); nothing is kept then.
    int Init(IClientPresent* present);
    void SetHost(std::unique_ptr<ICursorHost> host);
    // Sets the kind; answers the kind that was current. A kind above 20, or
    // any kind before Init, changes nothing and answers the previous kind.
    // radius (may be null) is read for the ground-marker kinds 7, 8 and 9.
    int32_t SetCursor(int32_t type, const int* radius);
    // Shows the current kind's cursor again (the pointer came back).
    int Refresh();
    // The ground point under the mouse; false without a presentation.
    bool GetGroundPos(float& x, float& y, float& z) const;
    int Shutdown();

    int32_t GetCurrentType() const { return m_eCurType; }
    int32_t GetPrevType() const { return m_ePrevType; }
    int GetMarkerRadius() const { return m_iRadius; }
    bool IsReady() const { return m_bReady; }

private:
    std::unique_ptr<ICursorHost> m_pHost;
    std::array<bool, game_cursor_count> m_abLoaded{};
    int32_t m_ePrevType = game_cursor_normal;
    int32_t m_eCurType = game_cursor_normal;
    IClientPresent* m_pPresent = nullptr;
    int m_iRadius = 100;
    bool m_bReady = false;
};

// The host on the platform layer: colour cursors from the generated
// pictures, the pointer tested against the window (null: never inside).
std::unique_ptr<ICursorHost> MakePlatformCursorHost(struct QvSysWindow* window);
