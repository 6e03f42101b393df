// CPresent's mouse: position, buttons, the hover hit test, the ground under
// the mouse, the area-cursor marks and the camera's follow.
#include "present.h"

#include "game_creature.h"
#include "present_camera.h"
#include "present_log.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvg_device.h"
#include "qvm_camera.h"
#include "qvm_collision.h"

#include <cmath>

namespace {

// The hover segment's length from the eye.
constexpr float HIT_TEST_LENGTH = 2000.0f;
constexpr float GROUND_PICK_DISTANCE = 20000.0f;
// A right release this long after the press ends a camera drag, not a click.
constexpr uint32_t RIGHT_CLICK_MS = 500;

// The default look of a creature: a person-sized box standing on the game
// creature's position, drawn by nobody.
class CBoxCreatureView final : public IPresentCreatureView {
public:
    static constexpr float HALF_WIDTH = 20.0f;
    static constexpr float HALF_HEIGHT = 45.0f;
    bool HitTest(const CPresentCreature& cre, const qv_base::QvVector3& origin, const qv_base::QvVector3& direction,
                 float maxDistance, float* distance) const override {
        const CGameCreature* gameCre = cre.GetGameCreature();
        if (gameCre == nullptr) return false;
        const qv_base::QvVector3& p = gameCre->GetPos();
        const qv_base::QvVector3 lo(p.x - HALF_WIDTH, p.y - HALF_WIDTH, p.z);
        const qv_base::QvVector3 hi(p.x + HALF_WIDTH, p.y + HALF_WIDTH, p.z + 2.0f * HALF_HEIGHT);
        float enter = 0.0f, exit = 0.0f;
        if (!qv_base::qvmIntersectSegmentBox(origin, origin + direction * maxDistance, lo, hi, &enter, &exit))
            return false;
        *distance = enter * maxDistance;
        return true;
    }
    void Render(CPresentCreature& /*cre*/, qv_graph::QvgDevice& /*device*/, uint32_t /*flags*/) override {}
};

CBoxCreatureView s_boxView;

}  // namespace

const IPresentCreatureView& GetBoxCreatureView() { return s_boxView; }

void CPresent::SetCreatureView(IPresentCreatureView* view) { m_pCreatureView = view; }

uint32_t CPresent::Now() const { return m_pNow != nullptr ? m_pNow() : qv_base::qvNowTick; }

bool CPresent::IsMouseOverUi() const {
    return m_pInput != nullptr && m_pInput->GetWidgetUnderMouse(UI_BLOCKS_WORLD_MASK, s_pUnpickUiWidgetContainer);
}

int32_t CPresent::CursorShape() const { return m_pInput != nullptr ? m_pInput->GetCursorShape() : CURSOR_NORMAL; }

bool CPresent::SetMousePos(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    (void)dx;
    (void)dy;
    if (m_pInput != nullptr && m_pInput->IsRightButtonHeld()) return true;
    m_nMouseX = x;
    m_nMouseY = y;
    return true;
}

void CPresent::OnRightDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    // The window reports a right drag in relative mode: the position stays at
    // the press point and the motion is in dx, dy.
    if ((dx != 0 || dy != 0) && m_pCamera != nullptr) m_pCamera->OnDrag(x, y, dx, dy);
    // While the right button is held the position of the press is kept.
    (void)SetMousePos(x, y, dx, dy);
}

void CPresent::OnMouseWheel(int32_t delta, int32_t x, int32_t y) {
    (void)x;
    (void)y;
    if (m_pCamera != nullptr) m_pCamera->OnMouseWheel(delta);
}

bool CPresent::_OnMouse(int32_t kind) {
    static const char* const op = "CPresent::_OnMouse";
    if (m_pScene == nullptr) return true;
    bool click = true;
    bool raise = true;
    if (kind == MOUSE_RDOWN) {
        m_dwRightPressTime = Now();
        // The ruling clock never reads 0, which marks "no press".
        if (m_dwRightPressTime == 0) m_dwRightPressTime = 1;
    } else if (kind == MOUSE_RUP) {
        const uint32_t press = m_dwRightPressTime;
        m_dwRightPressTime = 0;
        // Unsigned difference: a click across the clock's wrap still counts.
        click = press != 0 && Now() - press <= RIGHT_CLICK_MS;
        raise = click;
    }
    // Over a window the press or release is the interface's: the world gets
    // no target (a release there after a press in the world does not walk).
    if (raise && IsMouseOverUi()) raise = false;
    if (raise) {
        if (m_pMouseOnCre != nullptr) {
            CGameCreature* gameCre = m_pMouseOnCre->GetGameCreature();
            if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
            if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evMouse, kind, MOUSE_HIT_CREATURE, gameCre);
        } else {
            qv_base::QvVector3 point;
            if (GetMouseGroundPos(&point, GROUND_PICK_MASK)) {
                float xyz[3] = {point.x, point.y, point.z};
                if (m_pBroadcast != nullptr)
                    m_pBroadcast->SendEvent(&g_evMouse, kind, MOUSE_HIT_GROUND, static_cast<void*>(xyz));
            }
        }
    }
    if (kind == MOUSE_LUP || kind == MOUSE_RUP) {
        if (m_pInput != nullptr && m_pInput->GetCursorShape() != CURSOR_KEEP_WALK)
            m_pInput->SetCursorShape(CURSOR_NORMAL);
        // A listener of "Mouse" may have taken the hover away.
        if (click && m_pMouseOnCre != nullptr) {
            CGameCreature* gameCre = m_pMouseOnCre->GetGameCreature();
            if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
            if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evMouseMoveOnCre, gameCre);
        }
    } else if (kind == MOUSE_RDOWN) {
        if (m_pInput != nullptr) m_pInput->SetCursorShape(CURSOR_DRAG);
    }
    return true;
}

bool CPresent::Event_Mouse(int32_t kind, int32_t hitType, void* target) {
    const int32_t shape = CursorShape();
    if (shape == CURSOR_AREA || shape == CURSOR_AREA_ITEM || shape == CURSOR_CANNOT_AREA) return true;
    if (kind != MOUSE_LDOWN || hitType != MOUSE_HIT_GROUND) return true;
    if (!PRESENT_CHECK(target != nullptr, "pPos", "CPresent::Event_Mouse")) return false;
    const auto* xyz = static_cast<const float*>(target);
    const qv_base::QvVector3 point(xyz[0], xyz[1], xyz[2]);
    if (m_pScene == nullptr || !IsWalkable(point)) return true;
    if (m_pInput != nullptr && m_pInput->IsDraggingWidget()) return true;
    (void)m_pScene->AddEffect("eff_cursor", false, point.x, point.y, point.z, 0.0f, 1.0f, 0.0f, true);
    return true;
}

void CPresent::OnTimer(int32_t timerId, int32_t userValue, int32_t elapsedMs) {
    (void)timerId;
    (void)elapsedMs;
    switch (userValue) {
        case TIMER_HIT_TEST: (void)_HitTest(); break;
        case TIMER_MOUSE_WALKABLE: _UpdateCursorWalkable(); break;
        // The right drag runs in the window's relative mouse mode: the
        // cursor stays where the button went down without being put back.
        case TIMER_DRAG_MOUSE: break;
        default: break;
    }
}

bool CPresent::GetMouseGroundPos(qv_base::QvVector3* out, uint32_t mask) const {
    // Without a scene there is no ground: the answer says so, and the
    // caller's point is left as it was.
    if (m_pScene == nullptr || out == nullptr) return false;
    qv_graph::QvgDevice* device = m_pScene->GetDevice();
    if (device == nullptr || device->GetCamera() == nullptr) return false;
    qv_base::QvVector3 origin, direction;
    device->ScreenToRay(m_nMouseX, m_nMouseY, origin, direction);
    float distance = GROUND_PICK_DISTANCE;
    int32_t x = 0, y = 0;
    if (m_pScene->PickRay(origin, direction, &distance, &x, &y, mask) == 0 || !(distance > 0.0f)) return false;
    *out = origin + direction * distance;
    return true;
}

bool CPresent::IsWalkable(const qv_base::QvVector3& point) const {
    if (m_pScene == nullptr) return false;
    return m_pScene->IsWalkableAt(point.x, point.y, 255) == 1;
}

bool CPresent::IsInFrontOfCamera(const qv_base::QvVector3& point) const {
    const qv_graph::QvgDevice* device = m_pScene != nullptr ? m_pScene->GetDevice() : nullptr;
    const qv_base::QvCamera* camera = device != nullptr ? device->GetCamera() : nullptr;
    if (camera == nullptr) return true;
    const qv_base::QvVector3 d = point - camera->GetEye();
    const qv_base::QvVector3 view = -camera->GetBack();
    return d.x * view.x + d.y * view.y + d.z * view.z > 0.0f;
}

void CPresent::_UpdateCursorWalkable() {
    if (m_pScene == nullptr || m_pInput == nullptr) return;
    const int32_t shape = m_pInput->GetCursorShape();
    if (shape != CURSOR_NORMAL && shape != CURSOR_CANNOT_MOVE && shape != CURSOR_KEEP_WALK) return;
    if (IsMouseOverUi()) return;
    qv_base::QvVector3 point;
    if (!GetMouseGroundPos(&point, GROUND_PICK_MASK)) return;
    // Continuous walking belongs to the user operation; until it says so the
    // walkable ground shows the normal cursor.
    if (!IsWalkable(point)) m_pInput->SetCursorShape(CURSOR_CANNOT_MOVE);
    else if (shape != CURSOR_KEEP_WALK) m_pInput->SetCursorShape(CURSOR_NORMAL);
}

bool CPresent::_HitTest() {
    static const char* const op = "CPresent::_HitTest";
    CPresentCreature* found = nullptr;
    const int32_t shape = CursorShape();
    const bool skip = IsMouseOverUi() || shape == CURSOR_AREA ||
                      shape == CURSOR_AREA_ITEM || shape == CURSOR_CANNOT_AREA;
    qv_graph::QvgDevice* device = m_pScene != nullptr ? m_pScene->GetDevice() : nullptr;
    if (!skip && device != nullptr && device->GetCamera() != nullptr) {
        qv_base::QvVector3 origin, direction;
        device->ScreenToRay(m_nMouseX, m_nMouseY, origin, direction);
        const IPresentCreatureView& view = m_pCreatureView != nullptr ? *m_pCreatureView : s_boxView;
        // Mesh and box hits are both world distances along the ray, so the
        // nearer creature wins; on a tie the lower id (first in the map).
        float best = HIT_TEST_LENGTH;
        for (auto& [id, cre] : m_mapPresentCre) {
            if (!cre->IsActive()) continue;
            float distance = 0.0f;
            if (view.HitTest(*cre, origin, direction, HIT_TEST_LENGTH, &distance) && distance < best) {
                best = distance;
                found = cre.get();
            }
        }
    }
    if (found == m_pMouseOnCre) return true;
    if (m_pMouseOnCre != nullptr) {
        g_setPointCreId.erase(m_pMouseOnCre->m_dwCreatureId);
        m_pMouseOnCre->RemoveEffect("eff_point", 0);
        CGameCreature* gameCre = m_pMouseOnCre->GetGameCreature();
        if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
        if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evMouseMoveLeaveCre, gameCre);
        m_pMouseOnCre = nullptr;
    }
    if (found != nullptr) {
        CGameCreature* gameCre = found->GetGameCreature();
        if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
        (void)found->AddEffect("eff_point", true, "root", 0, true);
        if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evMouseMoveOnCre, gameCre);
    }
    m_pMouseOnCre = found;
    return true;
}

void CPresent::_UpdatePointMarks() {
    const int32_t shape = CursorShape();
    if (shape == CURSOR_AREA || shape == CURSOR_AREA_ITEM) {
        // Without a point the last one stays.
        qv_base::QvVector3 ground;
        if (GetMouseGroundPos(&ground, GROUND_PICK_MASK)) m_vPointMarkGround = ground;
        const int32_t radius = m_pInput != nullptr ? m_pInput->GetCursorRadius() : 0;
        for (auto& [id, cre] : m_mapPresentCre) {
            CGameCreature* gameCre = cre->GetGameCreature();
            if (!cre->IsActive() || gameCre == nullptr) continue;
            const float dx = gameCre->GetPos().x - m_vPointMarkGround.x;
            const float dy = gameCre->GetPos().y - m_vPointMarkGround.y;
            const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
            // The distance truncates: 100.9 is inside a radius of 100.
            if (double(radius) < std::trunc(d)) {
                if (g_setPointCreId.erase(id) != 0) cre->RemoveEffect("eff_point", 0);
            } else if (g_setPointCreId.insert(id).second) {
                (void)cre->AddEffect("eff_point", true, "root", 0, true);
            }
        }
        return;
    }
    for (uint32_t id : g_setPointCreId) {
        CPresentCreature* cre = GetPresentCreature(id);
        if (cre != nullptr && cre != m_pMouseOnCre) cre->RemoveEffect("eff_point", 0);
    }
    g_setPointCreId.clear();
}

bool CPresent::_CameraTick(int32_t ms) {
    if (!PRESENT_CHECK(m_pScene != nullptr, "m_pScene", "CPresent::_CameraTick")) return false;
    if (m_pUser == nullptr) return true;
    qv_base::QvVector3 point(m_pUser->GetPos().x, m_pUser->GetPos().y, 0.0f);
    m_pScene->SetViewPosition(point);
    // Over no ground the camera keeps its place this frame.
    if (!m_pScene->GetGroundHeight(point.x, point.y, &point.z)) return false;
    if (m_pCamera != nullptr) m_pCamera->Tick(ms, point);
    m_pScene->UpdateListener(point);
    return true;
}
