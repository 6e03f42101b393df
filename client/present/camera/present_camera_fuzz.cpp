// Runs arbitrary text as the per-character settings and the user
// configuration of the game camera (both are files the player may edit):
// loading, a wheel turn, a drag, a tick and saving must keep the orbit
// finite and within its limits.
#include "present_camera.h"

#include "qv_ini.h"
#include "qvm_camera.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Require(bool ok, const char* what, const CCamera& camera) {
    if (ok) return;
    std::fprintf(stderr, "camera settings fuzz: %s (yaw %g pitch %g distance %g)\n", what, double(camera.GetYaw()),
                 double(camera.GetPitch()), double(camera.GetDistance()));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv_base::QvIni settings;
    if (!settings.LoadFromString(text.c_str())) return 0;
    qv_base::QvCameraGame engineCamera;
    CCamera camera;
    camera.SetSettings(&settings, &settings);
    camera.LoadSettings(4.0f / 3.0f);
    Require(camera.GetPitch() >= CCamera::MIN_PITCH && camera.GetPitch() <= CCamera::MAX_PITCH, "pitch", camera);
    Require(camera.GetDistance() >= CCamera::MIN_DISTANCE && camera.GetDistance() <= CCamera::MAX_DISTANCE,
            "distance", camera);
    Require(std::isfinite(camera.GetYaw()) && camera.GetYaw() >= 0.0f && camera.GetYaw() < 360.0f, "yaw", camera);
    camera.OnMouseWheel(size > 0 ? int32_t(data[0]) - 128 : 0);
    camera.OnDrag(0, 0, size > 1 ? int32_t(data[1]) - 128 : 0, size > 2 ? int32_t(data[2]) - 128 : 0);
    (void)camera.Tick(33, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
    Require(std::isfinite(camera.GetYaw()) && std::isfinite(camera.GetPitch()) && std::isfinite(camera.GetDistance()),
            "not finite after input", camera);
    (void)camera.SaveSettings();
    (void)camera.Event_ConfigChange("Graph");
    return 0;
}
