#include "recording_actors.h"

#include <cstdio>

namespace present_harness {

namespace {
std::string Fmt3(const char* what, const float v[3]) {
    char text[128];
    snprintf(text, sizeof(text), "%s %g %g %g", what, double(v[0]), double(v[1]), double(v[2]));
    return text;
}
}  // namespace

CRecordingActor::CRecordingActor(CRecordingActors& owner, std::string name)
    : m_Owner(owner), m_strName(std::move(name)) {
    m_Owner.m_setLive.insert(this);
}

CRecordingActor::~CRecordingActor() {
    m_Owner.m_setLive.erase(this);
    m_Owner.lines.push_back("release " + m_strName);
}

bool CRecordingActor::Build() { return m_Owner.m_setBuildFails.count(m_strName) == 0; }

bool CRecordingActor::PlayPose(const char* pose, bool loop, float speed) {
    (void)speed;
    const std::string old = m_strPose;
    m_strPose = pose != nullptr ? pose : "";
    m_bLoop = loop;
    m_dwPoseMs = 0;
    m_Owner.lines.push_back("pose " + m_strName + " " + m_strPose + (loop ? " loop" : ""));
    if (m_pNotify != nullptr) {
        if (!old.empty()) m_pNotify->OnPoseChange(old.c_str(), m_strPose.c_str());
        m_pNotify->OnPoseBegin(m_strPose.c_str());
    }
    return true;
}

void CRecordingActor::Start() {
    m_bEnding = true;
    m_dwEndingMs = 0;
    m_Owner.lines.push_back("end " + m_strName);
}

bool CRecordingActor::IsFinished() const {
    return m_bEnding && (m_dwEndingMs >= m_Owner.m_dwEndingLength || m_dwEndingMs > 15000);
}

void CRecordingActor::SetPlacement(const float pos[3], const float target[3]) {
    (void)target;
    for (int i = 0; i < 3; ++i) m_afPos[i] = pos[i];
}

void CRecordingActor::SetScale(float x, float y, float z) {
    m_afScale[0] = x;
    m_afScale[1] = y;
    m_afScale[2] = z;
    m_Owner.lines.push_back(Fmt3(("scale " + m_strName).c_str(), m_afScale));
}

void CRecordingActor::Render(uint32_t renderFlags) {
    m_Owner.lines.push_back("draw " + m_strName + " flags " + std::to_string(renderFlags));
}

void CRecordingActor::Advance(uint32_t ms) {
    if (m_bEnding) m_dwEndingMs += ms;
    if (m_strPose.empty()) return;
    m_dwPoseMs += ms;
    auto it = m_Owner.m_mapPoseLength.find(m_strName + ":" + m_strPose);
    const uint32_t length = it != m_Owner.m_mapPoseLength.end() ? it->second : 1000;
    if (m_bLoop || length == 0 || m_dwPoseMs < length) return;
    const std::string pose = m_strPose;
    m_strPose.clear();
    if (m_pNotify != nullptr) m_pNotify->OnPoseFinished(pose.c_str());
}

std::unique_ptr<IPresentActor> CRecordingActors::CreateInstance(const char* name) {
    if (name == nullptr || m_setMissing.count(name) != 0) {
        lines.push_back(std::string("missing ") + (name != nullptr ? name : "(null)"));
        return nullptr;
    }
    lines.push_back(std::string("create ") + name);
    return std::make_unique<CRecordingActor>(*this, name);
}

uint32_t CRecordingActors::LoadData(int32_t kind, const char* name) {
    if (name == nullptr || m_setMissing.count(name) != 0) return 0;
    const uint32_t handle = m_dwNextData++;
    m_mapData.emplace(handle, std::to_string(kind) + ":" + name);
    return handle;
}

void CRecordingActors::ReleaseData(uint32_t handle) {
    if (m_mapData.erase(handle) == 0) lines.push_back("release of unknown data " + std::to_string(handle));
}

void CRecordingActors::Advance(uint32_t ms) {
    // Copy: a notification may release instances.
    const std::vector<CRecordingActor*> live(m_setLive.begin(), m_setLive.end());
    for (CRecordingActor* actor : live) {
        if (m_setLive.count(actor) != 0) actor->Advance(ms);
    }
}

CRecordingActor* CRecordingActors::FindLive(const std::string& name) const {
    for (CRecordingActor* actor : m_setLive) {
        if (actor->GetName() == name) return actor;
    }
    return nullptr;
}

bool CRecordingGround::GetGroundHeight(float x, float y, float* z) const {
    if (x < 0 || y < 0 || x >= m_fSize || y >= m_fSize) return false;
    *z = m_fHeight;
    return true;
}

void CRecordingGround::DrawBox(const float centre[3], const float halfExtent[3]) {
    lines.push_back(Fmt3("box", centre) + Fmt3(" half", halfExtent));
}

}  // namespace present_harness
