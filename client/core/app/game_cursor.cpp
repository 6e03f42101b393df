/*
 * Maps each cursor kind to a picture id, has a host make the pictures and shows the one of the
 * current kind. SetHost must come before Init, and SetCursor changes nothing until Init has
 * succeeded. A change of kind goes to the host for the picture and, while there is a scene, to the
 * presentation for the ground marker. The platform host keeps its cursors by picture id, so kinds
 * with the same picture share one cursor.
 */
#include "game_cursor.h"

#include "client_hooks.h"
#include "game_cursor_images.h"
#include "qv_log.h"
#include "qv_sys_cursor.h"

#include <map>

QV_EVENT_MAP_NONE(CGameCursor)
QV_OBJECT_IMPLEMENT(CGameCursor, qv_base::QvObject, 0);

namespace {

// Indexed by kind, so the order must follow EGameCursorType: kind 2 (attack) and kind 7 (aoe) both
// give 148.
constexpr int32_t RESOURCE_IDS[game_cursor_count] = {162, 157, 148, 149, 154, 158, 156, 148, 148, 149, 159,
                                                     165, 161, 161, 166, 186, 161, 161, 161, 161, 161};
constexpr uint32_t GROUND_HIT_MASK = 257;
constexpr int MOUSE_EFFECT_VALUE = 50;

class CPlatformCursorHost final : public ICursorHost {
public:
    explicit CPlatformCursorHost(QvSysWindow* window) : m_pWindow(window) {}
    ~CPlatformCursorHost() override {
        // Taken off the screen first, so that no cursor is destroyed while it is shown.
        qvSysCursorShow(nullptr);
        for (auto& [id, cursor] : m_cursors) qvSysCursorDestroy(cursor);
    }
    bool LoadCursor(int32_t resourceId) override {
        // A display without a mouse cursor (headless) has nothing to show:
        // the cursor kinds still work, showing stays a no-op.
        if (!qvSysCursorsAvailable()) return true;
        // Kinds 2, 7 and 8 all ask for 148; making it again would overwrite the stored pointer and
        // leak the first cursor.
        if (m_cursors.count(resourceId)) return true;
        const SCursorImage image = MakeCursorImage(resourceId);
        QvSysCursor* cursor = qvSysCursorCreate(image.pixels.data(), CURSOR_IMAGE_SIZE, CURSOR_IMAGE_SIZE,
                                                image.hotX, image.hotY);
        if (!cursor) return false;
        m_cursors[resourceId] = cursor;
        return true;
    }
    void ShowCursor(int32_t resourceId) override {
        auto it = m_cursors.find(resourceId);
        if (it != m_cursors.end()) qvSysCursorShow(it->second);
    }
    void ShowSystemCursor() override { qvSysCursorShow(nullptr); }
    bool PointerInWindow() const override { return m_pWindow && qvSysPointerInWindow(m_pWindow); }

private:
    QvSysWindow* m_pWindow;
    std::map<int32_t, QvSysCursor*> m_cursors;
};

}  // namespace

int32_t GetCursorResourceId(int32_t type) {
    return type >= 0 && type < game_cursor_count ? RESOURCE_IDS[type] : 0;
}

std::unique_ptr<ICursorHost> MakePlatformCursorHost(QvSysWindow* window) {
    return std::make_unique<CPlatformCursorHost>(window);
}

CGameCursor::~CGameCursor() = default;

void CGameCursor::SetHost(std::unique_ptr<ICursorHost> host) {
    m_pHost = std::move(host);
    // The flags speak of the old host's cursors, so Init has to run again for the new one.
    m_abLoaded.fill(false);
    m_bReady = false;
}

int CGameCursor::Init(IClientPresent* present) {
    if (!m_pHost) return 0;
    for (int32_t type = 0; type < game_cursor_count; ++type) {
        if (!m_pHost->LoadCursor(RESOURCE_IDS[type])) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("cursor of kind %d (picture %d) cannot be made\n", type, RESOURCE_IDS[type]);
            // Kinds made before the failure are dropped too, so SetCursor refuses them all.
            m_abLoaded.fill(false);
            return 0;
        }
        m_abLoaded[size_t(type)] = true;
    }
    m_bReady = true;
    m_pPresent = present;
    m_pHost->ShowCursor(RESOURCE_IDS[game_cursor_normal]);
    return 1;
}

int32_t CGameCursor::SetCursor(int32_t type, const int* radius) {
    if (type < 0 || type >= game_cursor_count) return m_ePrevType;
    if (!m_bReady || !m_abLoaded[size_t(type)]) {
        // Setting a kind before the cursors exist is a caller's fault; it is
        // refused instead of showing nothing.
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("cursor kind %d set before the cursors exist\n", type);
        return m_ePrevType;
    }
    m_ePrevType = m_eCurType;
    // With the pointer outside, the kind is still recorded below and Refresh can show it later.
    if (m_pHost->PointerInWindow()) m_pHost->ShowCursor(RESOURCE_IDS[type]);
    m_eCurType = type;
    if (m_pPresent && m_pPresent->HasScene()) {
        // Only the normal kind removes the marker; going from aoe to attack leaves it on the
        // ground.
        if (type == game_cursor_normal) {
            m_pPresent->RemoveMouseEffect();
        } else if (type == game_cursor_aoe || type == game_cursor_aoe_item || type == game_cursor_cannotaoe) {
            // Without a radius the last one given is used again, at first 100.
            if (radius) m_iRadius = *radius;
            m_pPresent->AddMouseEffect(type == game_cursor_cannotaoe ? "eff_cursorground02" : "eff_cursorground01",
                                       m_iRadius, MOUSE_EFFECT_VALUE);
        }
    }
    return m_ePrevType;
}

int CGameCursor::Refresh() {
    if (m_bReady) m_pHost->ShowCursor(RESOURCE_IDS[m_eCurType]);
    return 1;
}

bool CGameCursor::GetGroundPos(float& x, float& y, float& z) const {
    if (!m_pPresent) return false;
    return m_pPresent->GetMouseGroundPos(x, y, z, GROUND_HIT_MASK);
}

int CGameCursor::Shutdown() {
    if (m_pHost && m_bReady) m_pHost->ShowSystemCursor();
    // From here on SetCursor leaves the marker alone and GetGroundPos answers false.
    m_pPresent = nullptr;
    return 1;
}
