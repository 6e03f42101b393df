#pragma once
// QvCamera: a view matrix and a projection with everything derived from them
// (inverse orientation, world axes, eye, view-projection, the six planes of
// the view volume) and visibility tests against those planes. Four steering
// subclasses rebuild the view from a few scalar controls on every change.
// The view space is right-handed; the camera looks along its -z axis.
// Every camera class is a registered engine object, creatable by name through
// the class registry; a camera serialises nothing. Owned by whoever creates
// it; main thread only.
#include "qv_object.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

namespace qv_base {

class QvCamera : public QvObject {
    QV_OBJECT_DECLARE(QvCamera)
public:
    enum : int { PLANE_LEFT, PLANE_RIGHT, PLANE_TOP, PLANE_BOTTOM, PLANE_NEAR, PLANE_FAR, PLANE_COUNT };

    QvCamera();
    ~QvCamera() override = default;

    void SetProjection(float fovY, float aspect, float zNear, float zFar);
    void SetAspect(float aspect);
    void SetOrthographic(float left, float bottom, float right, float top, float zNear, float zFar);
    void SetOrthographicMode(bool on);
    void SetViewMatrix(const QvMatrix16& view);
    void SetWorldMatrix(const QvMatrix16& cameraToWorld);
    void LookAt(const QvVector3& eye, const QvVector3& target, const QvVector3& up);
    void ResetView() { m_matView.SetIdentity(); }
    void UpdateFrustum();
    void GetCenterRay(QvVector3& origin, QvVector3& direction) const;

    // A point on a plane counts as visible; the box test is conservative.
    bool IsPointVisible(float x, float y, float z) const;
    bool IsSphereVisible(float x, float y, float z, float radius) const;
    bool IsBoxVisible(const QvVector3& min, const QvVector3& max) const;
    // bounds: half size then centre; the placement's rotation is ignored.
    bool IsBoundsVisible(const float bounds[6], const QvMatrix16& placement) const;

    bool IsOrthographic() const { return m_bOrthographic; }
    const QvVector3& GetEye() const { return m_vEye; }
    const QvVector3& GetTarget() const { return m_vTarget; }
    const QvVector3& GetUp() const { return m_vUp; }
    const QvVector3& GetRight() const { return m_vRight; }
    const QvVector3& GetBack() const { return m_vBack; }
    // Six planes (a, b, c, d), normals of unit length pointing out of the volume.
    const float* GetPlanes() const { return &m_fPlanes[0][0]; }
    const float* GetPlane(int i) const { return m_fPlanes[i]; }
    float GetFovY() const { return m_fFovY; }
    float GetAspect() const { return m_fAspect; }
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }
    const QvMatrix16& GetView() const { return m_matView; }
    const QvMatrix16& GetOrientation() const { return m_matOrientation; }
    const QvMatrix16& GetProjection() const { return m_matProjection; }
    const QvMatrix16& GetViewProjection() const { return m_matViewProjection; }

protected:
    bool m_bOrthographic = false;
    QvVector3 m_vEye{0, 0, 0};
    QvVector3 m_vTarget{0, 0, 0};
    QvVector3 m_vUp{0, 0, 0};
    QvVector3 m_vRight{0, 0, 0};
    QvVector3 m_vBack{0, 0, 0};
    float m_fPlanes[PLANE_COUNT][4] = {};
    float m_fFovY = 0.0f;
    float m_fAspect = 0.0f;
    float m_fOrthoLeft = 0.0f;
    float m_fOrthoRight = 0.0f;
    float m_fOrthoTop = 0.0f;
    float m_fOrthoBottom = 0.0f;
    float m_fNear = 0.0f;
    float m_fFar = 0.0f;
    QvMatrix16 m_matView;
    QvMatrix16 m_matOrientation;
    QvMatrix16 m_matProjection;
    QvMatrix16 m_matViewProjection;
};

class QvCameraFPS : public QvCamera {
    QV_OBJECT_DECLARE(QvCameraFPS)
public:
    void SetPosition(const QvVector3& p);
    void AddPitch(float v);
    void AddRoll(float v);
    void AddYaw(float v);
    void Rebuild();
    float GetPitch() const { return m_fPitch; }
    float GetRoll() const { return m_fRoll; }
    float GetYaw() const { return m_fYaw; }
    const QvVector3* GetPosition() const { return &m_vPosition; }

private:
    QvVector3 m_vPosition{0, 0, 0};
    float m_fPitch = 0.0f;
    float m_fRoll = 0.0f;
    float m_fYaw = 0.0f;
};

class QvCameraEditor : public QvCamera {
    QV_OBJECT_DECLARE(QvCameraEditor)
public:
    void AddYaw(float v);
    void AddPitch(float v);
    void MoveForward(float v);
    void MoveRight(float v);
    void MoveUp(float v);
    void SetYaw(float v);
    void SetPitch(float v);
    void SetHeight(float v);
    void SetPosition(const QvVector3& p);
    void Rebuild();
    float GetPitch() const { return m_fPitch; }
    float GetRoll() const { return m_fRoll; }
    float GetYaw() const { return m_fYaw; }
    const QvVector3* GetPosition() const { return &m_vPosition; }

private:
    QvVector3 m_vPosition{0, 0, 0};
    float m_fRoll = 0.0f;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;
};

class QvCamera3DMax : public QvCamera {
    QV_OBJECT_DECLARE(QvCamera3DMax)
public:
    void AddYaw(float v);
    void AddPitch(float v);
    void MoveForward(float v);
    void MoveRight(float v);
    void MoveUp(float v);
    void SetYaw(float v);
    void SetPitch(float v);
    void SetHeight(float v);
    void SetPosition(const QvVector3& p);
    void Rebuild();
    float GetPitch() const { return m_fPitch; }
    float GetRoll() const { return m_fRoll; }
    float GetYaw() const { return m_fYaw; }
    const QvVector3* GetPosition() const { return &m_vPosition; }

private:
    QvVector3 m_vPosition{0, 0, 0};
    float m_fRoll = 0.0f;
    float m_fYaw = 0.0f;
    float m_fPitch = 60.0f * 0.0174532924f;
};

class QvCameraGame : public QvCamera {
    QV_OBJECT_DECLARE(QvCameraGame)
public:
    void AddYaw(float v);
    void AddPitch(float v);
    void AddDistance(float v);
    void SetDistance(float v);
    void SetYaw(float v);
    void SetPitch(float v);
    void MoveForward(float v);
    void MoveRight(float v);
    void SetLookAt(const QvVector3& p);
    // The look-at point's height offset; takes effect at the next rebuild.
    void SetHeight(float v) { m_fHeight = v; }
    void Rebuild();
    float GetPitch() const { return m_fPitch; }
    float GetRoll() const { return m_fRoll; }
    float GetYaw() const { return m_fYaw; }
    float GetDistance() const { return m_fDistance; }
    float GetHeight() const { return m_fHeight; }
    const QvVector3* GetPosition() const { return &m_vLookAt; }

private:
    QvVector3 m_vLookAt{0, 0, 0};
    float m_fRoll = 0.0f;
    float m_fYaw = 0.0f;
    float m_fPitch = 60.0f * 0.0174532924f;
    float m_fDistance = 200.0f;
    float m_fHeight = 30.0f;
};

}  // namespace qv_base
