#include "qvm_camera.h"

#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_object.h"
#include "qvm_view_frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace qv_base;

namespace {

void ExpectCameraVec(const QvVector3& v, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Makes c a perspective camera 100 units south of the origin looking north.
void AimNorth(QvCamera& c) {
    c.SetProjection(0.785f, 1.333f, 10, 5000);
    c.LookAt(QvVector3(0, -100, 0), QvVector3(0, 0, 0), QvVector3(0, 0, 1));
}

// The registry numbers its class tree, which derivation tests read, only
// while the object system runs.
struct CameraRegistryTest : testing::Test {
    void SetUp() override { qvObjectSystemInit(); }
    void TearDown() override { qvObjectSystemShutdown(); }
};

}  // namespace

TEST_F(CameraRegistryTest, EachCameraClassIsCreatedByNameUnderItsSuperClass) {
    struct Case {
        const char* name;
        const char* super;
        size_t size;
    };
    const Case cases[] = {
        {"QvCamera", "QvObject", sizeof(QvCamera)},
        {"QvCameraFPS", "QvCamera", sizeof(QvCameraFPS)},
        {"QvCameraEditor", "QvCamera", sizeof(QvCameraEditor)},
        {"QvCamera3DMax", "QvCamera", sizeof(QvCamera3DMax)},
        {"QvCameraGame", "QvCamera", sizeof(QvCameraGame)},
    };
    const int32_t live = QvObject::GetLiveObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvClassType* type = QvClassType::Find(c.name);
        ASSERT_NE(type, nullptr);
        ASSERT_NE(type->GetBase(), nullptr);
        EXPECT_STREQ(type->GetBase()->GetName(), c.super);
        EXPECT_EQ(type->GetClassTypeID(), 0);
        EXPECT_EQ(size_t(type->GetObjectSize()), c.size);
        EXPECT_TRUE(type->IsDerivedFrom(&QvObject::s_classType));

        QvObject* object = QvClassType::CreateObjectByName(c.name);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassType(), type);
        ASSERT_TRUE(object->IsKindOf(&QvCamera::s_classType));
        QvCamera& camera = *static_cast<QvCamera*>(object);
        AimNorth(camera);
        ExpectCameraVec(camera.GetEye(), 0, -100, 0);
        EXPECT_TRUE(camera.IsPointVisible(0, 0, 0));
        EXPECT_FALSE(camera.IsPointVisible(0, -120, 0));

        // A camera keeps nothing in an archive.
        QvMemPacket packet;
        packet.BeginWrite();
        QvMemPacketArchive out(packet, false);
        camera.Serialize(&out);
        EXPECT_EQ(packet.GetBytePos(), 0);
        delete object;
    }
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
}

TEST_F(CameraRegistryTest, SteeringClassesAreSiblingsAndKeepTheirDefaults) {
    const QvClassType* steering[] = {&QvCameraFPS::s_classType, &QvCameraEditor::s_classType,
                                     &QvCamera3DMax::s_classType, &QvCameraGame::s_classType};
    for (const QvClassType* a : steering) {
        EXPECT_TRUE(a->IsDerivedFrom(&QvCamera::s_classType)) << a->GetName();
        EXPECT_FALSE(QvCamera::s_classType.IsDerivedFrom(a)) << a->GetName();
        for (const QvClassType* b : steering)
            EXPECT_EQ(a->IsDerivedFrom(b), a == b) << a->GetName() << " / " << b->GetName();
    }

    // The factory constructs the class it names, with that class's controls.
    std::unique_ptr<QvObject> game(QvClassType::CreateObjectByName("QvCameraGame"));
    ASSERT_TRUE(game && game->IsKindOf(&QvCameraGame::s_classType));
    auto& g = static_cast<QvCameraGame&>(*game);
    EXPECT_FLOAT_EQ(g.GetDistance(), 200.0f);
    g.Rebuild();
    ExpectCameraVec(g.GetEye(), 0, -173.20508f, 130.0f, 1e-3f);
    std::unique_ptr<QvObject> max(QvClassType::CreateObjectByName("QvCamera3DMax"));
    ASSERT_TRUE(max && max->IsKindOf(&QvCamera3DMax::s_classType));
    EXPECT_FLOAT_EQ(static_cast<QvCamera3DMax&>(*max).GetPitch(), 60.0f * 0.0174532924f);
}

TEST(QvCamera, LookAtDerivesAxesEyeAndRay) {
    QvCamera c;
    AimNorth(c);
    ExpectCameraVec(c.GetBack(), 0, -1, 0);
    ExpectCameraVec(c.GetRight(), 1, 0, 0);
    ExpectCameraVec(c.GetUp(), 0, 0, 1);
    ExpectCameraVec(c.GetEye(), 0, -100, 0);
    ExpectCameraVec(c.GetView().Translation(), 0, 0, -100);
    EXPECT_EQ(c.GetOrientation().Translation(), QvVector3(0, 0, 0));
    QvVector3 o, d;
    c.GetCenterRay(o, d);
    ExpectCameraVec(o, 0, -100, 0);
    ExpectCameraVec(d, 0, 1, 0);
    for (int i = 0; i < 6; ++i) {
        const float* p = c.GetPlane(i);
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f) << i;
    }
}

TEST(QvCamera, VisibilityTests) {
    QvCamera c;
    AimNorth(c);
    EXPECT_TRUE(c.IsPointVisible(0, 0, 0));
    EXPECT_FALSE(c.IsPointVisible(0, -120, 0));
    // The effective near plane lies 2 f n / (f + n) = 19.96 in front of the eye.
    EXPECT_FALSE(c.IsPointVisible(0, -85, 0));
    EXPECT_TRUE(c.IsPointVisible(0, -79, 0));
    EXPECT_FALSE(c.IsPointVisible(0, 5000, 0));

    // The left plane at distance 100 in front sits at x = -100 tan(fov/2) aspect.
    const float edge = -100.0f * std::tan(0.785f * 0.5f) * 1.333f;
    EXPECT_TRUE(c.IsSphereVisible(edge - 1.0f, 0, 0, 2.0f));
    EXPECT_FALSE(c.IsSphereVisible(edge - 10.0f, 0, 0, 2.0f));
    EXPECT_TRUE(c.IsBoxVisible(QvVector3(edge - 10, -1, -1), QvVector3(edge + 1, 1, 1)));
    EXPECT_FALSE(c.IsBoxVisible(QvVector3(edge - 20, -1, -1), QvVector3(edge - 10, 1, 1)));
    EXPECT_FALSE(c.IsBoxVisible(QvVector3(-1, -200, -1), QvVector3(1, -150, 1)));

    QvMatrix16 placement;
    placement.SetRotationZ(1.0f);
    placement.Translation().Set(edge - 5.0f, 0, 0);
    const float near[6] = {6, 0, 0, 0, 0, 0}, far[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(c.IsBoundsVisible(near, placement));
    EXPECT_FALSE(c.IsBoundsVisible(far, placement));
}

TEST(QvCamera, ModesAndAspect) {
    QvCamera c;
    AimNorth(c);
    c.SetOrthographic(-50, -50, 50, 50, 1, 500);
    EXPECT_TRUE(c.IsOrthographic());
    EXPECT_FLOAT_EQ(c.GetProjection().Get(0, 0), 0.02f);
    EXPECT_FLOAT_EQ(c.GetProjection().Get(2, 2), 1.0f / (1 - 500));
    const QvMatrix16 ortho = c.GetProjection();
    c.SetAspect(2.0f);
    EXPECT_EQ(c.GetProjection(), ortho);   // only the stored aspect changes
    EXPECT_EQ(c.GetAspect(), 2.0f);
    c.SetOrthographicMode(false);
    EXPECT_FALSE(c.IsOrthographic());
    QvMatrix16 expected;
    expected.SetIdentity();
    expected.SetPerspective(0.785f, 2.0f, 1, 500);
    EXPECT_EQ(c.GetProjection(), expected);
    c.SetOrthographicMode(true);
    EXPECT_EQ(c.GetProjection(), ortho);
}

TEST(QvCameraGame, DefaultRebuildOrbitsTheRaisedPoint) {
    QvCameraGame g;
    g.SetProjection(0.785f, 1.333f, 10, 5000);
    g.Rebuild();
    ExpectCameraVec(g.GetBack(), 0, -0.8660254f, 0.5f);
    ExpectCameraVec(g.GetEye(), 0, -173.20508f, 130.0f, 1e-3f);
    EXPECT_TRUE(g.IsPointVisible(0, 0, 30));
    g.SetYaw(QVM_HALF_PI);   // turn right: now looking along +X from the -X side
    ExpectCameraVec(g.GetEye(), -173.20508f, 0, 130.0f, 1e-3f);
    g.SetLookAt(QvVector3(10, 20, 0));
    ExpectCameraVec(g.GetEye(), 10 - 173.20508f, 20, 130.0f, 1e-3f);
    g.MoveRight(5);   // right is now -Y
    ExpectCameraVec(*g.GetPosition(), 10, 15, 0);
}

TEST(QvCameraSteering, EditorFpsAnd3DMax) {
    QvCameraEditor e;
    e.SetPosition(QvVector3(1, 2, 3));
    ExpectCameraVec(e.GetEye(), 1, 2, 3);
    ExpectCameraVec(e.GetBack(), 0, 0, 1);   // no pitch: looking straight down
    e.SetPitch(QVM_HALF_PI);           // level: looking along +Y
    ExpectCameraVec(e.GetBack(), 0, -1, 0);
    e.MoveForward(10);   // along right x (0, 0, 1), which is -Y here
    ExpectCameraVec(e.GetEye(), 1, -8, 3);
    e.MoveUp(2);
    e.SetHeight(7);
    EXPECT_FLOAT_EQ(e.GetEye().z, 7);

    QvCamera3DMax m;
    m.SetPosition(QvVector3(0, 0, 0));
    m.MoveForward(10);   // along -back
    const QvVector3 moved = *m.GetPosition();
    ExpectCameraVec(moved, 0, 10 * 0.8660254f, -10 * 0.5f);

    // A fresh first-person camera has no axes yet: its first rebuild starts from
    // the identity orientation instead of a singular matrix.
    QvCameraFPS f;
    f.SetPosition(QvVector3(4, 5, 6));
    ExpectCameraVec(f.GetEye(), 4, 5, 6);
    ExpectCameraVec(f.GetBack(), 0, 0, 1);
    f.AddPitch(-QVM_HALF_PI);   // pitch -= v
    const QvVector3 back1 = f.GetBack();
    ExpectCameraVec(back1, 0, -1, 0);
    // The previous view rotation enters every rebuild, so rebuilding with the
    // same controls does not give the same view again.
    f.AddPitch(0.0f);
    EXPECT_GT((f.GetBack() - back1).Length(), 0.5f);
}

TEST(QvViewFrustum, CopiesPlanesAndCullsConservatively) {
    QvCamera c;
    AimNorth(c);
    QvViewFrustum f;
    f.SetFromCamera(&c);
    EXPECT_EQ(std::memcmp(f.m_fPlanes, c.GetPlanes(), sizeof f.m_fPlanes), 0);
    QvViewFrustum copy;
    f.CopyTo(copy);
    EXPECT_EQ(std::memcmp(copy.m_fPlanes, f.m_fPlanes, sizeof f.m_fPlanes), 0);

    // Straddling the near plane inside the side planes.
    EXPECT_TRUE(f.IsBoxVisible(QvVector3(-1, -90, -1), QvVector3(1, -70, 1)));
    // A large box near a corner, outside but not wholly behind either side plane.
    EXPECT_TRUE(f.IsBoxVisible(QvVector3(-1000, 900, 500), QvVector3(-700, 2000, 2000)));
    EXPECT_FALSE(f.IsPointVisible(QvVector3(-850, 1500, 1200)));

    const QvVector3 points[] = {{0, 0, 0}, {0, -120, 0}, {0, -85, 0}, {300, 0, 0}, {0, 4000, 0}};
    for (const QvVector3& p : points) {
        EXPECT_EQ(f.IsBoxVisible(p, p), f.IsPointVisible(p)) << p.y;
        EXPECT_EQ(f.IsCubeVisible(p, 0.0f), f.IsPointVisible(p)) << p.y;
        EXPECT_EQ(f.IsSphereVisible(p, 0.0f), f.IsPointVisible(p)) << p.y;
    }

    // Planes crafted so that a box lies exactly on one of them.
    QvViewFrustum flat{};
    for (auto& p : flat.m_fPlanes) {
        p[0] = p[1] = 0;
        p[2] = -1;
        p[3] = -100;   // z >= -100 inside
    }
    flat.m_fPlanes[0][2] = 1;
    flat.m_fPlanes[0][3] = 0;   // plane 0: z <= 0 inside
    EXPECT_TRUE(flat.IsBoxVisible(QvVector3(-1, -1, 0), QvVector3(1, 1, 0)));
    EXPECT_FALSE(flat.IsBoxVisible(QvVector3(-1, -1, 0.5f), QvVector3(1, 1, 1)));
    EXPECT_FALSE(flat.IsSphereVisible(QvVector3(0, 0, 2.001f), 2.0f));
    EXPECT_TRUE(flat.IsSphereVisible(QvVector3(0, 0, 2.0f), 2.0f));

    bool threw = false;
    try {
        f.SetFromCamera(nullptr);
    } catch (char* text) {
        threw = std::strstr(text, "pCamera!=NULL") != nullptr;
    }
    EXPECT_TRUE(threw);
}
