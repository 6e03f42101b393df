/*
 * Keeps the view's orbit as a few numbers (yaw, pitch, distance, look-at point) and hands them to
 * the engine camera. Drags, the wheel, held keys, settings and self-driven turns change the
 * numbers; UpdateView then normalises the angles, passes them on, looks for obstacles and sets the
 * distance last. Two distances are kept: the one in use, which obstacles shorten, and the wanted
 * one, to which the view returns. Without the engine camera that Init supplies, the numbers still
 * change but no obstacle test runs.
 */
#include "present_camera.h"

#include "present.h"
#include "present_log.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qvg_device.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CCamera g_Camera;

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;
constexpr const char* kSection = "camera";
// Stands for no hit. It lies far beyond the orbit's limits, so when all probes miss, the closing
// comparison in _CollisionDetect leaves the distance alone.
constexpr float FAR_PICK = 1e10f;
constexpr uint32_t CAMERA_PICK_FLAGS = 0x88;
constexpr float PROBE = 16.0f;
// The camera keys act at most once per this many milliseconds.
constexpr int32_t KEY_STEP_MS = 32;

// The items the program fixes; old settings files may still hold them.
constexpr const char* kFixedItems[] = {"FOV",           "Aspect",         "Near",           "Far",
                                       "UpOffset",      "MinRotateX",     "MaxRotateX",     "LockMinRotateX",
                                       "LockMaxRotateX", "MinDistance",   "MaxDistance",    "DefaultYaw",
                                       "DefaultRoll",   "DefaultDistance", "MinRoll",       "MaxRoll"};

uint32_t EngineNow() { return qv_base::qvNowTick; }

}  // namespace

// Saving the settings and releasing the listeners are Shutdown's work; this body does neither.
CCamera::~CCamera() { m_pBroadcast = nullptr; }

// Takes off whole turns. The floor rounds downwards, so -1 becomes -1 + 360 = 359, and 725 becomes
// 725 - 720 = 5.
float CCamera::NormalizeAngle(float value) {
    if (value >= 0.0f && value < 360.0f) return value;
    float r = value - std::floor(value / 360.0f) * 360.0f;
    if (r >= 360.0f) r -= 360.0f;   // rounding of a value just below a multiple
    // Values too large for a float's precision (or not numbers) have no
    // meaningful remainder: they count as 0.
    return r >= 0.0f && r < 360.0f ? r : 0.0f;
}

uint32_t CCamera::Now() const { return m_pNow != nullptr ? m_pNow() : EngineNow(); }

bool CCamera::Init(CPresent* present, qv_base::QvCameraGame* camera, qv_base::QvEventBroadcast* broadcast) {
    static const char* const op = "CCamera::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(camera != nullptr, "m_pCamera", op)) return false;
    m_pPresent = present;
    m_pCamera = camera;
    // Without a running broadcast the camera still works, but key commands and settings events
    // must then be delivered by direct calls.
    if (broadcast != nullptr && broadcast->IsInitialized()) {
        m_pBroadcast = broadcast;
        broadcast->AddListener(&g_evCameraTurnLeft, this, &CCamera::Event_CameraTurnLeft);
        broadcast->AddListener(&g_evCameraTurnRight, this, &CCamera::Event_CameraTurnRight);
        broadcast->AddListener(&g_evCameraNear, this, &CCamera::Event_CameraNear);
        broadcast->AddListener(&g_evCameraFar, this, &CCamera::Event_CameraFar);
        broadcast->AddListener(&g_evSetUser, this, &CCamera::Event_SetUser);
        broadcast->AddListener(&g_evConfigChange, this, &CCamera::Event_ConfigChange);
    }
    return true;
}

bool CCamera::Shutdown() {
    // The settings object must still be alive here, since this writes through the pointer
    // SetSettings stored.
    SaveSettings();
    // Starts from the head of the list on each pass and relies on ReleaseRecord to unlink the
    // record. Stepping on from a released record would read one that may be gone.
    while (GetRegistrations().IsLinked()) {
        auto* record = static_cast<qv_base::QvEventListener*>(GetRegistrations().m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    m_pBroadcast = nullptr;
    m_pCamera = nullptr;
    m_pPresent = nullptr;
    // The object can be initialised again, and a key or turn left on would carry over.
    ReleaseKeys();
    m_bTurning = false;
    return true;
}

void CCamera::SetSettings(qv_base::QvIni* characterSettings, qv_base::QvIni* userConfig) {
    m_pCharacterSettings = characterSettings;
    m_pUserConfig = userConfig;
}

void CCamera::ReadCameraLock() {
    int32_t lock = 0;
    // A missing item leaves the lock as it was.
    if (m_pUserConfig != nullptr && m_pUserConfig->GetInt("Graph", "CameraLock", &lock)) m_bCameraLock = lock != 0;
}

bool CCamera::LoadSettings(float aspect) {
    if (m_pCharacterSettings != nullptr) {
        for (const char* item : kFixedItems) (void)m_pCharacterSettings->RemoveItem(kSection, item);
        float value = 0.0f;
        // Each missing item keeps the value the camera already has, 45 degrees of yaw in a fresh
        // one.
        if (m_pCharacterSettings->GetFloat(kSection, "RotateZ", &value)) m_fYaw = value;
        if (m_pCharacterSettings->GetFloat(kSection, "RotateX", &value)) m_fPitch = value;
        if (m_pCharacterSettings->GetFloat(kSection, "Distance", &value)) m_fDistance = value;
        int32_t free = 0;
        if (m_pCharacterSettings->GetInt(kSection, "FreeXXX", &free)) m_bFreeMode = free != 0;
    }
    // A user-edited file may hold anything: NaN and infinities fall back.
    if (!std::isfinite(m_fYaw)) m_fYaw = 45.0f;
    // This has to precede the clamps: comparisons with NaN are false, so std::clamp would let it
    // through.
    if (!std::isfinite(m_fPitch)) m_fPitch = 45.0f;
    if (!std::isfinite(m_fDistance)) m_fDistance = 300.0f;
    m_fPitch = std::clamp(m_fPitch, MIN_PITCH, MAX_PITCH);
    m_fDistance = std::clamp(m_fDistance, MIN_DISTANCE, MAX_DISTANCE);
    // The loaded distance is the one to come back to after an obstacle:
    // one left from before (the lock's far pose the start-up's first
    // configuration read sets) would carry the camera out on its own.
    m_fWantedDistance = m_fDistance;
    m_dwRestoreStart = 0;
    // Read directly, not through Event_ConfigChange, so a lock found on here does not replace the
    // loaded pitch and distance with the far pose.
    ReadCameraLock();
    if (aspect > 0.0f && std::isfinite(aspect)) m_fAspect = aspect;
    if (m_pCamera != nullptr) m_pCamera->SetProjection(FOV * DEG, m_fAspect, NEAR_PLANE, FAR_PLANE);
    UpdateView();
    if (m_pCamera != nullptr) m_pCamera->SetHeight(UP_OFFSET);
    return true;
}

bool CCamera::SaveSettings() {
    if (m_pCharacterSettings == nullptr) return true;
    (void)m_pCharacterSettings->SetFloat(kSection, "RotateZ", m_fYaw, false);
    (void)m_pCharacterSettings->SetFloat(kSection, "RotateX", m_fPitch, false);
    (void)m_pCharacterSettings->SetFloat(kSection, "Distance", m_fDistance, false);
    return true;
}

// The event only sets a flag; Tick moves the view while the flag stands. A state other than 1 or 2
// leaves the flag but still stores the step. Left and right share m_nTurnStep, so the latest event
// sets the step for both.
bool CCamera::Event_CameraTurnLeft(int32_t state, int32_t step) {
    if (state == 1) m_bKeyTurnLeft = true;
    else if (state == 2) m_bKeyTurnLeft = false;
    m_nTurnStep = step;
    return true;
}

bool CCamera::Event_CameraTurnRight(int32_t state, int32_t step) {
    if (state == 1) m_bKeyTurnRight = true;
    else if (state == 2) m_bKeyTurnRight = false;
    m_nTurnStep = step;
    return true;
}

// Tick passes the step to OnMouseWheel as a wheel delta, so 120 means 24 units. Near and far share
// it.
bool CCamera::Event_CameraNear(int32_t state, int32_t step) {
    if (state == 1) m_bKeyNear = true;
    else if (state == 2) m_bKeyNear = false;
    m_nZoomStep = step;
    return true;
}

bool CCamera::Event_CameraFar(int32_t state, int32_t step) {
    if (state == 1) m_bKeyFar = true;
    else if (state == 2) m_bKeyFar = false;
    m_nZoomStep = step;
    return true;
}

bool CCamera::Event_SetUser(void* user) {
    if (user == nullptr) return true;
    const qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    // A minimised window (height 0) keeps the aspect it had.
    const float aspect = device != nullptr && device->GetHeight() > 0
                             ? float(device->GetWidth()) / float(device->GetHeight())
                             : 0.0f;
    return LoadSettings(aspect);
}

void CCamera::ReleaseKeys() { m_bKeyTurnLeft = m_bKeyTurnRight = m_bKeyNear = m_bKeyFar = false; }

bool CCamera::Event_ConfigChange(const char* section) {
    if (section == nullptr) return true;
    // An empty section name passes this test and is treated like "Graph".
    if (section[0] != '\0' && strcmp(section, "Graph") != 0) return true;
    const bool wasLocked = m_bCameraLock;
    ReadCameraLock();
    // Only the change from off to on sets the pose, so later configuration events leave the
    // player's zoom alone. The pose is the far end of the wheel's coupling: 40 degrees at 450.
    if (!wasLocked && m_bCameraLock) {
        m_fPitch = LOCK_MIN_PITCH;
        m_fDistance = MAX_DISTANCE;
        m_fWantedDistance = MAX_DISTANCE;
    }
    return true;
}

void CCamera::OnMouseWheel(int32_t delta) {
    float change = float(delta) * 0.2f;
    m_fDistance -= change;
    if (!m_bFreeMode) {
        const float clamped = std::clamp(m_fDistance, MIN_DISTANCE, MAX_DISTANCE);
        // Takes off the part the clamp refused, so pitch follows only the distance really
        // travelled. From 160, a delta of 120 asks for 24 units and reaches 136; the clamp gives
        // 150, and change becomes 24 - 14 = 10.
        change -= clamped - m_fDistance;
        m_fDistance = clamped;
        if (m_bCameraLock && MAX_DISTANCE != MIN_DISTANCE) {
            // The 300 units of range map onto 20 degrees, so those 10 units raise the pitch by 10
            // * 20 / 300 = 0.67.
            m_fPitch += change * (LOCK_MAX_PITCH - LOCK_MIN_PITCH) / (MAX_DISTANCE - MIN_DISTANCE);
            m_fPitch = std::min(m_fPitch, LOCK_MAX_PITCH);
            m_fPitch = std::max(m_fPitch, LOCK_MIN_PITCH);
        }
    }
    // Without this, _CollisionDetect would ease the view back out after the player zoomed in.
    m_fWantedDistance = m_fDistance;
}

void CCamera::OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    (void)x;
    (void)y;
    m_fYaw += float(dx) / 5.0f;
    // Under the lock the pitch belongs to the wheel, unless free mode is on.
    if (!m_bCameraLock || m_bFreeMode) m_fPitch -= float(dy) / 5.0f;
    if (m_bFreeMode) return;
    m_fPitch = std::min(m_fPitch, MAX_PITCH);
    m_fPitch = std::max(m_fPitch, MIN_PITCH);
}

bool CCamera::TurnTo(float targetYaw, float speed) {
    m_fTargetYaw = NormalizeAngle(targetYaw);
    // The sign gives the direction of the turn, even when the other way is shorter; fmod keeps the
    // size below 360.
    m_fTurnSpeed = speed > 0.0f ? std::fmod(speed, 360.0f) : -std::fmod(-speed, 360.0f);
    m_bTurning = true;
    return true;
}

bool CCamera::SetWantedDistance(float distance) {
    // Only a value above the distance in use has an effect, as _CollisionDetect moves out towards
    // it but not in.
    m_fWantedDistance = distance;
    return true;
}

bool CCamera::TurnStep(int32_t ms) {
    if (!m_bTurning) return false;
    const uint32_t frames = static_cast<uint32_t>(ms) * 30u;
    // The speed is in degrees per thirtieth of a second: 33 ms at 12 gives 990 * 12 / 1000 = 11.88
    // degrees.
    const float step = float(frames) * m_fTurnSpeed / 1000.0f;
    // The way still to go in the turn's own direction.
    const float remaining = m_fTurnSpeed >= 0.0f ? NormalizeAngle(m_fTargetYaw - m_fYaw)
                                                 : NormalizeAngle(m_fYaw - m_fTargetYaw);
    // Landing on the target instead of stepping past it matters, because a heading just beyond it
    // would have almost a full turn left to go.
    if (std::fabs(step) >= remaining) {
        m_fYaw = m_fTargetYaw;
        m_bTurning = false;
        return true;
    }
    m_fYaw = NormalizeAngle(m_fYaw + step);
    return true;
}

bool CCamera::Tick(int32_t ms, const qv_base::QvVector3& point) {
    // A tick spent turning, including the one that ends the turn, skips both the keys and the
    // following.
    if (!TurnStep(ms)) {
        if (m_bKeyTurnLeft || m_bKeyTurnRight || m_bKeyNear || m_bKeyFar) {
            m_nKeyTimer += ms;
            if (m_nKeyTimer > KEY_STEP_MS) {
                // The excess is dropped, not carried over: two ticks of 20 ms make one step and
                // leave 0, not 8.
                m_nKeyTimer = 0;
                if (m_bKeyNear) OnMouseWheel(m_nZoomStep);
                else if (m_bKeyFar) OnMouseWheel(-m_nZoomStep);
                else if (m_bKeyTurnRight) m_fYaw -= float(m_nTurnStep) / 5.0f;
                else m_fYaw += float(m_nTurnStep) / 5.0f;
            }
        }
        const qv_base::QvVector3 d = point - m_vLookAt;
        if (std::fabs(d.x) >= 0.00001f || std::fabs(d.y) >= 0.00001f || std::fabs(d.z) >= 0.00001f) {
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // The fraction applies per tick, whatever ms is. A gap of 10 closes by 2, then by 1.6;
            // beyond 256 the view jumps.
            m_vLookAt = length > JUMP_DISTANCE ? point : m_vLookAt + d * FOLLOW_FRACTION;
            if (m_pCamera != nullptr) m_pCamera->SetLookAt(m_vLookAt);
        }
    }
    UpdateView();
    return true;
}

bool CCamera::UpdateView() {
    m_fYaw = NormalizeAngle(m_fYaw);
    m_fPitch = NormalizeAngle(m_fPitch);
    if (m_pCamera != nullptr) {
        m_pCamera->SetYaw(m_fYaw * DEG);
        m_pCamera->SetPitch(m_fPitch * DEG);
    }
    // Must follow SetYaw and SetPitch, because the probes run along the camera's back vector, and
    // precede SetDistance, because it may change the distance.
    _CollisionDetect();
    if (m_pCamera != nullptr) m_pCamera->SetDistance(m_fDistance);
    return true;
}

bool CCamera::_CollisionDetect() {
    if (!PRESENT_CHECK(m_pCamera != nullptr, "m_pCamera", "CCamera::_CollisionDetect")) return false;
    CPresentScene* scene = m_pPresent != nullptr ? m_pPresent->GetScene() : nullptr;
    if (scene == nullptr) return true;
    const qv_base::QvVector3 pivot = m_vLookAt + qv_base::QvVector3(0.0f, 0.0f, UP_OFFSET);
    const qv_base::QvVector3 back = m_pCamera->GetBack();
    const qv_base::QvVector3 side = back.Cross(qv_base::QvVector3(0.0f, 0.0f, 1.0f));
    qv_base::QvVector3 probes[5];
    // The cross product vanishes when back is vertical; the world's x and y axes then spread the
    // probes.
    if (side.x != 0.0f || side.y != 0.0f || side.z != 0.0f) {
        const qv_base::QvVector3 up = side.Cross(back);
        probes[0] = pivot + up * PROBE;
        probes[1] = pivot - up * PROBE;
        probes[2] = pivot + side * PROBE;
        probes[3] = pivot - side * PROBE;
    } else {
        probes[0] = pivot + qv_base::QvVector3(PROBE, 0, 0);
        probes[1] = pivot - qv_base::QvVector3(PROBE, 0, 0);
        probes[2] = pivot + qv_base::QvVector3(0, PROBE, 0);
        probes[3] = pivot - qv_base::QvVector3(0, PROBE, 0);
    }
    probes[4] = pivot;
    float nearest = FAR_PICK;
    bool hit = false;
    for (int i = 0; i < 5; ++i) {
        // Set anew for each probe, so one ray's result does not enter the next call.
        float distance = FAR_PICK;
        int32_t x = 0, y = 0;
        if (scene->PickRay(probes[i], back, &distance, &x, &y, CAMERA_PICK_FLAGS) == 0) continue;
        nearest = std::min(nearest, distance);
        // Only the centre ray decides between the blocked and the open case; the outer ones still
        // count towards nearest.
        if (i == 4) hit = true;
    }
    if (hit) {
        if (nearest < m_fDistance) {
            m_dwRestoreStart = 0;
            // Remembers how far out the view was before the obstacle pulled it in.
            if (m_fWantedDistance < m_fDistance) m_fWantedDistance = m_fDistance;
            m_fDistance = nearest;
        } else if (m_fDistance < m_fWantedDistance) {
            // While the centre ray is blocked, the view follows the obstacle outwards at once,
            // without easing.
            m_fDistance = std::min(m_fWantedDistance, nearest);
        }
    } else if (m_fDistance < m_fWantedDistance) {
        const uint32_t now = Now();
        // Zero means no return is running. The first open frame only records the start and the
        // gap.
        if (m_dwRestoreStart == 0) {
            m_dwRestoreStart = now;
            m_fRestoreGap = m_fWantedDistance - m_fDistance;
        } else {
            // Unsigned difference: right across the clock's wrap.
            const float t = float(now - m_dwRestoreStart) / float(RESTORE_MS);
            if (t >= 1.0f) {
                m_dwRestoreStart = 0;
                m_fDistance = m_fWantedDistance;
            } else {
                // The starting distance is the wanted one less the gap. From 150 to 300, halfway
                // through: 0.7071 * 150 + 150 = 256.07.
                m_fDistance = std::sin(t * PI / 2.0f) * m_fRestoreGap + (m_fWantedDistance - m_fRestoreGap);
            }
        }
    }
    // Holds the view in front of what an outer probe hit, even when the centre is open or the
    // easing has just moved it out.
    if (nearest < m_fDistance) m_fDistance = nearest;
    return true;
}
