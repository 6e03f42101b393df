/*
 * Keeps a camera's view, projection, their product and six frustum planes in step, and tests
 * points, spheres and boxes against those planes. New views go through SetViewMatrix, which
 * derives the axes and eye point, and both projection setters end in UpdateFrustum. The steering
 * cameras hold angles and a position or look-at point; each change rebuilds a camera-to-world
 * matrix and hands it to SetWorldMatrix, so a view set directly lasts only until the next steering
 * call. Vectors are rows, with translation in row 3.
 */
#include "qvm_camera.h"

#include <cmath>

namespace qv_base {

QV_EVENT_MAP_NONE(QvCamera)
QV_OBJECT_IMPLEMENT(QvCamera, QvObject, 0);
QV_EVENT_MAP_NONE(QvCameraFPS)
QV_OBJECT_IMPLEMENT(QvCameraFPS, QvCamera, 0);
QV_EVENT_MAP_NONE(QvCameraEditor)
QV_OBJECT_IMPLEMENT(QvCameraEditor, QvCamera, 0);
QV_EVENT_MAP_NONE(QvCamera3DMax)
QV_OBJECT_IMPLEMENT(QvCamera3DMax, QvCamera, 0);
QV_EVENT_MAP_NONE(QvCameraGame)
QV_OBJECT_IMPLEMENT(QvCameraGame, QvCamera, 0);

// UpdateFrustum is not run here, so set a projection and a view before asking for visibility.
QvCamera::QvCamera() {
    m_matView.SetIdentity();
    m_matOrientation.SetIdentity();
    m_matProjection.SetIdentity();
    m_matViewProjection.SetIdentity();
}

void QvCamera::SetProjection(float fovY, float aspect, float zNear, float zFar) {
    m_fFovY = fovY;
    m_fAspect = aspect;
    m_fNear = zNear;
    m_fFar = zFar;
    m_bOrthographic = false;
    m_matProjection.SetIdentity();
    m_matProjection.SetPerspective(fovY, aspect, zNear, zFar);
    UpdateFrustum();
}

// In orthographic mode the aspect is only stored; it takes effect when SetOrthographicMode(false)
// rebuilds the perspective from the stored values.
void QvCamera::SetAspect(float aspect) {
    m_fAspect = aspect;
    if (!m_bOrthographic) SetProjection(m_fFovY, m_fAspect, m_fNear, m_fFar);
}

// The argument order here is left, bottom, right, top, while the matrix call below takes left,
// right, top, bottom.
void QvCamera::SetOrthographic(float left, float bottom, float right, float top, float zNear, float zFar) {
    m_fOrthoLeft = left;
    m_fOrthoBottom = bottom;
    m_fOrthoRight = right;
    m_fOrthoTop = top;
    m_fNear = zNear;
    m_fFar = zFar;
    m_bOrthographic = true;
    m_matProjection.SetIdentity();
    m_matProjection.SetOrthographic(left, right, top, bottom, zNear, zFar, true);
    UpdateFrustum();
}

// Each mode keeps its own shape values, but near and far are shared: switching carries over
// whichever pair was set last.
void QvCamera::SetOrthographicMode(bool on) {
    if (on)
        SetOrthographic(m_fOrthoLeft, m_fOrthoBottom, m_fOrthoRight, m_fOrthoTop, m_fNear, m_fFar);
    else
        SetProjection(m_fFovY, m_fAspect, m_fNear, m_fFar);
}

void QvCamera::SetViewMatrix(const QvMatrix16& view) {
    m_matView = view;
    // The inverse of the view is camera-to-world, so its rows are the camera's right, up and back
    // axes and its eye point in world space.
    view.GetInverse(m_matOrientation);
    m_matOrientation.GetRow(0, m_vRight);
    m_matOrientation.GetRow(1, m_vUp);
    m_matOrientation.GetRow(2, m_vBack);
    m_matOrientation.GetRow(3, m_vEye);
    // Must follow the read of the eye from row 3; what remains is rotation only.
    m_matOrientation.SetRow(3, QvVector3(0, 0, 0));
    UpdateFrustum();
}

void QvCamera::SetWorldMatrix(const QvMatrix16& cameraToWorld) {
    QvMatrix16 view;
    cameraToWorld.GetInverse(view);
    SetViewMatrix(view);
}

// Builds the view from an orthonormal basis, with the camera looking along -back. For eye (0, 0,
// 5), target at the origin and up (0, 1, 0), back is (0, 0, 1), right is (1, 0, 0) and row 3 is
// (0, 0, -5), so the target lands 5 in front at z = -5. The eye must differ from the target, and
// up must not be parallel to the line between them, or there is no direction to normalize.
void QvCamera::LookAt(const QvVector3& eye, const QvVector3& target, const QvVector3& up) {
    m_vEye = eye;
    m_vTarget = target;
    QvVector3 back = eye - target;
    back.Normalize();
    QvVector3 right = up.Cross(back);
    right.Normalize();
    // Already unit length, as back and right are unit vectors at right angles.
    const QvVector3 camUp = back.Cross(right);
    QvMatrix16 v;
    v.SetIdentity();
    v.SetColumn(0, right);
    v.SetColumn(1, camUp);
    v.SetColumn(2, back);
    // Moves the eye to the origin of view space, measured along the new axes.
    v.SetRow(3, QvVector3(-right.Dot(eye), -camUp.Dot(eye), -back.Dot(eye)));
    SetViewMatrix(v);
}

void QvCamera::UpdateFrustum() {
    m_matView.Multiply(m_matViewProjection, m_matProjection);
    const float* m = m_matViewProjection.m;
    // Column j of the product yields clip coordinate j (x, y, z, w) of a row vector; k picks the
    // factor of x, y, z or the constant.
    auto col = [m](int j, int k) { return m[k * 4 + j]; };
    // A visible point has -w <= x <= w, -w <= y <= w and 0 <= z <= w. Each inequality becomes a
    // plane, negated so that positive means outside. Near uses the z column alone because clip
    // depth starts at 0, not at -w.
    for (int k = 0; k < 4; ++k) {
        m_fPlanes[PLANE_LEFT][k] = -(col(3, k) + col(0, k));
        m_fPlanes[PLANE_RIGHT][k] = -(col(3, k) - col(0, k));
        m_fPlanes[PLANE_TOP][k] = -(col(3, k) - col(1, k));
        m_fPlanes[PLANE_BOTTOM][k] = -(col(3, k) + col(1, k));
        m_fPlanes[PLANE_NEAR][k] = -col(2, k);
        m_fPlanes[PLANE_FAR][k] = -(col(3, k) - col(2, k));
    }
    // Scaling by the normal's length turns plane values into true distances, which the sphere test
    // needs to compare them with a radius. The constant is scaled along with the normal.
    for (float* p : m_fPlanes) {
        const float sq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        const float len = sq == 0.0f ? 0.0f : std::sqrt(sq);
        for (int k = 0; k < 4; ++k) p[k] /= len;
    }
}

void QvCamera::GetCenterRay(QvVector3& origin, QvVector3& direction) const {
    QvMatrix16 inv;
    m_matView.GetInverse(inv);
    inv.GetRow(3, origin);
    inv.GetRow(2, direction);
    // Row 2 is the back axis, so the viewing direction is its opposite.
    direction = -direction;
    direction.Normalize();
}

namespace {

float PlaneValue(const float* p, float x, float y, float z) { return p[0] * x + p[1] * y + p[2] * z + p[3]; }

}  // namespace

// A point exactly on a plane counts as visible.
bool QvCamera::IsPointVisible(float x, float y, float z) const {
    for (const float* p : m_fPlanes)
        if (PlaneValue(p, x, y, z) > 0.0f) return false;
    return true;
}

// Rejects a sphere only when it lies wholly beyond one plane: with radius 2, a centre 3 outside is
// rejected and one 2 outside is kept. Near a frustum edge a sphere that is outside can still pass.
bool QvCamera::IsSphereVisible(float x, float y, float z, float radius) const {
    for (const float* p : m_fPlanes)
        if (PlaneValue(p, x, y, z) > radius) return false;
    return true;
}

// Rejects a box only when all eight corners are outside the same plane, so a large box around the
// frustum is kept, and so may be one just past an edge.
bool QvCamera::IsBoxVisible(const QvVector3& mn, const QvVector3& mx) const {
    for (const float* p : m_fPlanes) {
        bool inside = false;
        for (int i = 0; i < 8 && !inside; ++i) {
            // The bits of i choose min or max per axis: i = 5 is (mx.x, mn.y, mx.z).
            const float x = (i & 1) ? mx.x : mn.x, y = (i & 2) ? mx.y : mn.y, z = (i & 4) ? mx.z : mn.z;
            inside = PlaneValue(p, x, y, z) <= 0.0f;
        }
        if (!inside) return false;
    }
    return true;
}

// The first three values are half sizes, the last three the centre. The test uses the sphere
// around the box, so half sizes (3, 4, 0) give radius 5. Only the translation of placement is
// read.
bool QvCamera::IsBoundsVisible(const float bounds[6], const QvMatrix16& placement) const {
    const QvVector3 half(bounds[0], bounds[1], bounds[2]);
    const QvVector3 c = QvVector3(bounds[3], bounds[4], bounds[5]) + placement.Translation();
    return IsSphereVisible(c.x, c.y, c.z, half.Length());
}

// ---- steering cameras ----

namespace {

QvMatrix16 PlacedAt(const QvVector3& p) {
    QvMatrix16 c;
    c.SetIdentity();
    c.SetRow(3, p);
    return c;
}

void ApplyWorld(QvCamera& camera, const QvMatrix16& c) { camera.SetWorldMatrix(c); }

}  // namespace

void QvCameraFPS::SetPosition(const QvVector3& p) {
    m_vPosition = p;
    Rebuild();
}
// Pitch and roll are subtracted while yaw is added; AddPitch in the other steering cameras adds.
void QvCameraFPS::AddPitch(float v) {
    m_fPitch -= v;
    Rebuild();
}
void QvCameraFPS::AddRoll(float v) {
    m_fRoll -= v;
    Rebuild();
}
void QvCameraFPS::AddYaw(float v) {
    m_fYaw += v;
    Rebuild();
}

// Combines the stored angles with the axes left by the last view, so unlike the other cameras the
// result depends on the current view too.
void QvCameraFPS::Rebuild() {
    QvMatrix16 a;
    a.SetIdentity();
    // Before any view was set the axes are all zero; starting from them would
    // make the camera matrix singular and the whole view NaN.
    const QvVector3 zero(0, 0, 0);
    if (m_vRight != zero || m_vUp != zero || m_vBack != zero) {
        a.SetColumn(0, m_vRight);
        a.SetColumn(1, m_vUp);
        a.SetColumn(2, m_vBack);
    }
    QvMatrix16 b;
    b.SetIdentity();
    b.RotateY(m_fRoll);
    b.RotateZ(-m_fYaw);
    b.RotateX(m_fPitch);
    // Set after the turns, so the position enters the matrix as it stands.
    b.SetRow(3, m_vPosition);
    QvMatrix16 c;
    a.Multiply(c, b);
    ApplyWorld(*this, c);
}

void QvCameraEditor::AddYaw(float v) {
    m_fYaw += v;
    Rebuild();
}
void QvCameraEditor::AddPitch(float v) {
    m_fPitch += v;
    Rebuild();
}
// The cross product with world z has no z part, so the step stays level whatever the pitch: right
// (1, 0, 0) gives (0, -1, 0). The axis comes from the last view; while it is still zero, nothing
// moves.
void QvCameraEditor::MoveForward(float v) {
    m_vPosition += m_vRight.Cross(QvVector3(0, 0, 1)) * v;
    Rebuild();
}
void QvCameraEditor::MoveRight(float v) {
    m_vPosition += m_vRight * v;
    Rebuild();
}
void QvCameraEditor::MoveUp(float v) {
    m_vPosition.z += v;
    Rebuild();
}
void QvCameraEditor::SetYaw(float v) {
    m_fYaw = v;
    Rebuild();
}
void QvCameraEditor::SetPitch(float v) {
    m_fPitch = v;
    Rebuild();
}
void QvCameraEditor::SetHeight(float v) {
    m_vPosition.z = v;
    Rebuild();
}
void QvCameraEditor::SetPosition(const QvVector3& p) {
    m_vPosition = p;
    Rebuild();
}
// Starts afresh from position, yaw and pitch, so no rounding builds up in the matrix between
// calls.
void QvCameraEditor::Rebuild() {
    QvMatrix16 c = PlacedAt(m_vPosition);
    c.RotateZ(-m_fYaw);
    c.RotateX(m_fPitch);
    ApplyWorld(*this, c);
}

void QvCamera3DMax::AddYaw(float v) {
    m_fYaw += v;
    Rebuild();
}
void QvCamera3DMax::AddPitch(float v) {
    m_fPitch += v;
    Rebuild();
}
// Follows the full viewing direction, pitch included, so moving while looking down also changes
// the height, unlike the level step of QvCameraEditor.
void QvCamera3DMax::MoveForward(float v) {
    m_vPosition -= m_vBack * v;
    Rebuild();
}
void QvCamera3DMax::MoveRight(float v) {
    m_vPosition += m_vRight * v;
    Rebuild();
}
void QvCamera3DMax::MoveUp(float v) {
    m_vPosition.z += v;
    Rebuild();
}
void QvCamera3DMax::SetYaw(float v) {
    m_fYaw = v;
    Rebuild();
}
void QvCamera3DMax::SetPitch(float v) {
    m_fPitch = v;
    Rebuild();
}
void QvCamera3DMax::SetHeight(float v) {
    m_vPosition.z = v;
    Rebuild();
}
void QvCamera3DMax::SetPosition(const QvVector3& p) {
    m_vPosition = p;
    Rebuild();
}
void QvCamera3DMax::Rebuild() {
    QvMatrix16 c = PlacedAt(m_vPosition);
    c.RotateY(m_fRoll);
    c.RotateZ(-m_fYaw);
    c.RotateX(m_fPitch);
    ApplyWorld(*this, c);
}

void QvCameraGame::AddYaw(float v) {
    m_fYaw += v;
    Rebuild();
}
void QvCameraGame::AddPitch(float v) {
    m_fPitch += v;
    Rebuild();
}
void QvCameraGame::AddDistance(float v) {
    m_fDistance += v;
    Rebuild();
}
void QvCameraGame::SetDistance(float v) {
    m_fDistance = v;
    Rebuild();
}
void QvCameraGame::SetYaw(float v) {
    m_fYaw = v;
    Rebuild();
}
void QvCameraGame::SetPitch(float v) {
    m_fPitch = v;
    Rebuild();
}
// Shifts the look-at point, not the eye; the eye is derived anew in Rebuild.
void QvCameraGame::MoveForward(float v) {
    m_vLookAt += m_vRight.Cross(QvVector3(0, 0, 1)) * v;
    Rebuild();
}
void QvCameraGame::MoveRight(float v) {
    m_vLookAt += m_vRight * v;
    Rebuild();
}
void QvCameraGame::SetLookAt(const QvVector3& p) {
    m_vLookAt = p;
    Rebuild();
}
void QvCameraGame::Rebuild() {
    QvMatrix16 c = PlacedAt(m_vLookAt);
    // Element 14 is z in the translation row, so the pivot is raised in world space while
    // m_vLookAt itself stays unchanged.
    c.m[14] += m_fHeight;
    c.RotateY(m_fRoll);
    c.RotateZ(-m_fYaw);
    c.RotateX(m_fPitch);
    c.TranslateZ(m_fDistance);
    ApplyWorld(*this, c);
}

}  // namespace qv_base
