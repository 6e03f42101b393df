#pragma once
// CCamera: the controller of the world view. It drives the client's engine
// camera (a QvCameraGame: look-at point, height offset, yaw, pitch, distance)
// so that it follows the controlled creature, turns and zooms on drags, the
// wheel and the four camera commands, couples pitch to distance while the
// camera lock is on, turns by itself to a heading asked for, and pulls in in
// front of scene geometry between the followed point and the eye, easing
// back out afterwards. Angles are kept in degrees. Main thread only; the
// engine camera and the presentation root are borrowed.
#include "qv_object.h"
#include "qvm_vertex.h"

#include <cstdint>

class CPresent;
namespace qv_base {
class QvCameraGame;
class QvEventBroadcast;
class QvIni;
}  // namespace qv_base

class CCamera : public qv_base::QvObject {
public:
    // The clock of the easing (the engine's millisecond tick by default).
    using NowFn = uint32_t (*)();

    static constexpr float FOV = 45.0f;
    static constexpr float NEAR_PLANE = 3.0f;
    static constexpr float FAR_PLANE = 5000.0f;
    static constexpr float MIN_PITCH = 30.0f;
    static constexpr float MAX_PITCH = 60.0f;
    static constexpr float LOCK_MIN_PITCH = 40.0f;
    static constexpr float LOCK_MAX_PITCH = 60.0f;
    static constexpr float MIN_DISTANCE = 150.0f;
    static constexpr float MAX_DISTANCE = 450.0f;
    static constexpr float UP_OFFSET = 20.0f;
    static constexpr uint32_t RESTORE_MS = 1500;
    static constexpr float JUMP_DISTANCE = 256.0f;
    static constexpr float FOLLOW_FRACTION = 0.2f;

    CCamera() = default;
    ~CCamera() override;
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // The presentation root (its scene is the obstacle), the engine camera,
    // and the broadcast whose camera commands and settings events it hears
    // (may be null). False, logged, without a root or a camera.
    bool Init(CPresent* present, qv_base::QvCameraGame* camera, qv_base::QvEventBroadcast* broadcast);
    // Saves the settings, then forgets the camera, the root and the listeners.
    bool Shutdown();
    // The per-character settings (section "camera") and the user
    // configuration ("Graph"/"CameraLock"); either may be null.
    void SetSettings(qv_base::QvIni* characterSettings, qv_base::QvIni* userConfig);
    void SetClock(NowFn now) { m_pNow = now; }

    // Reads and applies the settings; aspect is the device's width / height
    // (0 or less keeps the current one).
    bool LoadSettings(float aspect);
    // Writes yaw, pitch and distance over the items that exist already.
    bool SaveSettings();

    bool Tick(int32_t ms, const qv_base::QvVector3& point);
    void OnMouseWheel(int32_t delta);
    void OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy);
    bool TurnTo(float targetYaw, float speed);
    bool SetWantedDistance(float distance);
    bool UpdateView();

    // The camera commands (state 1 pressed, 2 released) and their listeners.
    bool Event_CameraTurnLeft(int32_t state, int32_t step);
    bool Event_CameraTurnRight(int32_t state, int32_t step);
    bool Event_CameraNear(int32_t state, int32_t step);
    bool Event_CameraFar(int32_t state, int32_t step);
    // Any key released: every camera key stops.
    void ReleaseKeys();
    bool Event_ConfigChange(const char* section);
    // The local player entered: its settings apply (aspect of the current device).
    bool Event_SetUser(void* user);

    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    float GetDistance() const { return m_fDistance; }
    float GetWantedDistance() const { return m_fWantedDistance; }
    const qv_base::QvVector3& GetLookAt() const { return m_vLookAt; }
    bool IsTurning() const { return m_bTurning; }
    bool IsLocked() const { return m_bCameraLock; }
    void SetFreeMode(bool on) { m_bFreeMode = on; }
    void SetOrbit(float yaw, float pitch, float distance) {
        m_fYaw = yaw;
        m_fPitch = pitch;
        m_fDistance = distance;
    }

    // A value brought into [0, 360).
    static float NormalizeAngle(float value);

    bool _CollisionDetect();

private:
    bool TurnStep(int32_t ms);
    uint32_t Now() const;
    void ReadCameraLock();

    qv_base::QvCameraGame* m_pCamera = nullptr;
    CPresent* m_pPresent = nullptr;
    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    qv_base::QvIni* m_pCharacterSettings = nullptr;
    qv_base::QvIni* m_pUserConfig = nullptr;
    NowFn m_pNow = nullptr;
    float m_fAspect = 1.33333f;
    int32_t m_nZoomStep = 120;
    int32_t m_nTurnStep = 1;
    bool m_bFreeMode = false;
    bool m_bCameraLock = false;
    qv_base::QvVector3 m_vLookAt{0, 0, 0};
    float m_fYaw = 45.0f;
    float m_fPitch = 45.0f;
    float m_fDistance = 300.0f;
    float m_fWantedDistance = 0.0f;
    uint32_t m_dwRestoreStart = 0;
    float m_fRestoreGap = 0.0f;
    bool m_bTurning = false;
    float m_fTargetYaw = 0.0f;
    float m_fTurnSpeed = 12.0f;
    bool m_bKeyTurnLeft = false;
    bool m_bKeyTurnRight = false;
    bool m_bKeyNear = false;
    bool m_bKeyFar = false;
    int32_t m_nKeyTimer = 0;
};

extern CCamera g_Camera;
