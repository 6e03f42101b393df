/*
 * Implements the actor system and the ground without graphics: calls that matter to a test become
 * text lines, and time moves only through Advance. CreateInstance hands the caller an actor that
 * enters the owner's live set when constructed and leaves it when destroyed, so Advance and
 * FindLive work on the instances that exist. Actors hold a reference to their CRecordingActors and
 * log into its lines, so it must outlive them. A pose begins in PlayPose, runs on in Advance and
 * reports through the notify object. The ground keeps a separate list of lines.
 */
#include "recording_actors.h"

#include <cmath>
#include <cstdio>

namespace present_harness {

namespace {
// %g drops trailing zeros, so 1.5, 1.5, 1 is logged as "1.5 1.5 1"; expected texts must be written
// the same way.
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

// Leaving the live set here is what lets CRecordingActors::Advance skip an actor that was released
// during its loop.
CRecordingActor::~CRecordingActor() {
    m_Owner.m_setLive.erase(this);
    m_Owner.lines.push_back("release " + m_strName);
}

bool CRecordingActor::Build() { return m_Owner.m_setBuildFails.count(m_strName) == 0; }

// Answers true even for a pose that HasPose denies. A null pose is stored as the empty string,
// which counts as no pose. The new state is complete before the notifications go out, and
// OnPoseChange is sent only if a pose was still playing.
bool CRecordingActor::PlayPose(const char* pose, bool loop, float speed) {
    (void)speed;
    const std::string old = m_strPose;
    m_strPose = pose != nullptr ? pose : "";
    m_bLoop = loop;
    m_dwPoseMs = 0;
    m_dwTimedLength = 0;
    m_Owner.lines.push_back("pose " + m_strName + " " + m_strPose + (loop ? " loop" : ""));
    if (m_pNotify != nullptr) {
        if (!old.empty()) m_pNotify->OnPoseChange(old.c_str(), m_strPose.c_str());
        m_pNotify->OnPoseBegin(m_strPose.c_str());
    }
    return true;
}

// Starts the ending, not a pose. A second call begins the ending time again from 0.
void CRecordingActor::Start() {
    m_bEnding = true;
    m_dwEndingMs = 0;
    m_Owner.lines.push_back("end " + m_strName);
}

// False until Start was called. With the default length of 300 an ending of 299 ms is unfinished
// and one of 300 ms is finished; a configured length above 15000 is cut short once 15000 ms are
// passed.
bool CRecordingActor::IsFinished() const {
    return m_bEnding && (m_dwEndingMs >= m_Owner.m_dwEndingLength || m_dwEndingMs > 15000);
}

// Moves the position only and leaves m_afMatrix as it was. GetBoneMatrix therefore takes its
// translation from m_afPos.
void CRecordingActor::SetPlacement(const float pos[3], const float target[3]) {
    (void)target;
    for (int i = 0; i < 3; ++i) m_afPos[i] = pos[i];
}

// The scale starts at 1 1 1, so setting that on a new actor logs nothing.
void CRecordingActor::SetScale(float x, float y, float z) {
    // Only changes are recorded: the creatures set their scale every frame.
    if (m_afScale[0] == x && m_afScale[1] == y && m_afScale[2] == z) return;
    m_afScale[0] = x;
    m_afScale[1] = y;
    m_afScale[2] = z;
    m_Owner.lines.push_back(Fmt3(("scale " + m_strName).c_str(), m_afScale));
}

void CRecordingActor::Render(uint32_t renderFlags) {
    m_Owner.lines.push_back("draw " + m_strName + " flags " + std::to_string(renderFlags));
}

uint32_t CRecordingActor::PoseLength(const std::string& pose) const {
    auto it = m_Owner.m_mapPoseLength.find(m_strName + ":" + pose);
    return it != m_Owner.m_mapPoseLength.end() ? it->second : 1000;
}

bool CRecordingActor::HasPose(const char* pose) const {
    if (pose == nullptr) return false;
    auto it = m_Owner.m_mapPoses.find(m_strName);
    return it == m_Owner.m_mapPoses.end() || it->second.count(pose) != 0;
}

// Frames count at 30 per second, rounded down: 1000 ms gives last = 30 and 50 ms gives 1. Both
// outputs stay untouched when the pose is unknown.
bool CRecordingActor::GetPoseFrames(const char* pose, int32_t* first, int32_t* last) const {
    if (!HasPose(pose)) return false;
    *first = 0;
    *last = int32_t(PoseLength(pose) * 30 / 1000);
    return true;
}

bool CRecordingActor::PlayPoseInTime(const char* pose, uint32_t durationMs, bool loop) {
    // The notifications inside PlayPose may log lines of their own, so the index of the pose line
    // is kept instead of taking the last line afterwards.
    const size_t at = m_Owner.lines.size();
    const bool ok = PlayPose(pose, loop, 1.0f);
    if (at < m_Owner.lines.size()) m_Owner.lines[at] += " in " + std::to_string(durationMs) + " ms";
    // Set after PlayPose, which clears it. A duration of 0 means no timed length, and Advance
    // falls back to PoseLength.
    m_dwTimedLength = durationMs;
    return ok;
}

// Sends no notification, unlike a pose that runs out in Advance.
void CRecordingActor::StopPose() {
    m_Owner.lines.push_back("stop " + m_strName + " " + m_strPose);
    m_strPose.clear();
}

const char* CRecordingActor::GetSkinName(int32_t index) const {
    return index >= 0 && size_t(index) < m_vecSkin.size() ? m_vecSkin[size_t(index)].c_str() : nullptr;
}

// The same name may be added twice; the list then holds it twice and RemoveSkin takes out the
// first one only.
bool CRecordingActor::AddSkin(const char* name) {
    if (name == nullptr || m_Owner.m_setMissing.count(name) != 0) {
        m_Owner.lines.push_back("skin " + m_strName + " missing " + (name != nullptr ? name : "(null)"));
        return false;
    }
    m_vecSkin.push_back(name);
    m_Owner.lines.push_back("skin " + m_strName + " + " + name);
    return true;
}

bool CRecordingActor::RemoveSkin(const char* name) {
    for (auto it = m_vecSkin.begin(); it != m_vecSkin.end(); ++it) {
        if (*it != name) continue;
        // Logged before the erase because name may be the pointer GetSkinName returned, which
        // points into the string about to be destroyed.
        m_Owner.lines.push_back("skin " + m_strName + " - " + name);
        m_vecSkin.erase(it);
        return true;
    }
    return false;
}

bool CRecordingActor::SetSkinMaterial(int32_t index, const char* materialLibrary) {
    if (GetSkinName(index) == nullptr) return false;
    m_Owner.lines.push_back("material " + m_strName + " " + std::to_string(index) + " " + materialLibrary);
    return true;
}

// Keeps the parent's name and no pointer, so the parent may be released first. Attaching again
// replaces the old parent without a detach line.
bool CRecordingActor::AttachTo(IPresentActor* parent, const char* bone) {
    if (parent == nullptr || bone == nullptr || m_Owner.m_setMissingBones.count(bone) != 0) return false;
    // The cast requires a parent that is itself a CRecordingActor.
    m_strParent = static_cast<CRecordingActor*>(parent)->GetName();
    m_strBone = bone;
    m_Owner.lines.push_back("attach " + m_strName + " to " + m_strParent + " at " + m_strBone);
    return true;
}

void CRecordingActor::Detach() {
    if (m_strParent.empty()) return;
    m_Owner.lines.push_back("detach " + m_strName + " from " + m_strParent);
    m_strParent.clear();
    m_strBone.clear();
}

void CRecordingActor::SetMatrix(const float m[16]) {
    for (int i = 0; i < 16; ++i) m_afMatrix[i] = m[i];
    // Elements 12 to 14 hold the translation; copying them keeps GetPos and GetBoneMatrix in step
    // with the matrix.
    for (int i = 0; i < 3; ++i) m_afPos[i] = m[12 + i];
}

void CRecordingActor::GetMatrix(float m[16]) const {
    for (int i = 0; i < 16; ++i) m[i] = m_afMatrix[i];
}

void CRecordingActor::GetScale(float out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = m_afScale[i];
}

bool CRecordingActor::GetBoneMatrix(const char* bone, float m[16]) const {
    if (bone == nullptr || m_Owner.m_setMissingBones.count(bone) != 0) return false;
    std::array<float, 3> offset = {0.0f, 0.0f, 0.0f};
    auto it = m_Owner.m_mapBoneOffsets.find(m_strName + ":" + bone);
    if (it != m_Owner.m_mapBoneOffsets.end()) offset = it->second;
    for (int i = 0; i < 16; ++i) m[i] = m_afMatrix[i];
    // The axis rows are scaled before the offset goes through them, so the offset grows with the
    // actor. With an identity matrix, scale 2, position x = 10 and bone offset x = 1, the bone
    // lands at 10 + 1 * 2 = 12.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m[row * 4 + column] *= m_afScale[row];
    for (int column = 0; column < 3; ++column) {
        m[12 + column] = m_afPos[column];
        for (int row = 0; row < 3; ++row) m[12 + column] += offset[size_t(row)] * m[row * 4 + column];
    }
    return true;
}

// The box comes from the owner as it stands: the actor's position and scale do not change it.
bool CRecordingActor::GetBox(bool actorData, float centre[3], float half[3]) const {
    (void)actorData;
    for (int i = 0; i < 3; ++i) {
        centre[i] = m_Owner.m_afBoxCentre[i];
        half[i] = m_Owner.m_afBoxHalf[i];
    }
    return true;
}

void CRecordingActor::SetColor(float r, float g, float b) {
    m_afColor[0] = r;
    m_afColor[1] = g;
    m_afColor[2] = b;
}

void CRecordingActor::RenderPass(int32_t pass, uint32_t renderFlags) {
    char text[160];
    snprintf(text, sizeof(text), " pass %d flags %u alpha %g colour %g %g %g", int(pass), unsigned(renderFlags),
             double(m_fAlpha), double(m_afColor[0]), double(m_afColor[1]), double(m_afColor[2]));
    m_Owner.lines.push_back("draw " + m_strName + text);
}

void CRecordingActor::RenderSilhouette() { m_Owner.lines.push_back("silhouette " + m_strName); }

// Adds no vertices or indices to the caller's lists and logs the same line as RenderSilhouette.
void CRecordingActor::AppendSilhouette(std::vector<float>&, std::vector<uint32_t>&) {
    m_Owner.lines.push_back("silhouette " + m_strName);
}

void CRecordingActor::Advance(uint32_t ms) {
    // Comes before the check for an empty pose, so an ending runs on without one.
    if (m_bEnding) m_dwEndingMs += ms;
    if (m_strPose.empty()) return;
    m_dwPoseMs += ms;
    const uint32_t length = m_dwTimedLength != 0 ? m_dwTimedLength : PoseLength(m_strPose);
    // A pose of 1000 ms is finished at exactly 1000. Looping poses and those of length 0 run on
    // until they are replaced or stopped.
    if (m_bLoop || length == 0 || m_dwPoseMs < length) return;
    const std::string pose = m_strPose;
    // Cleared before the notification so that a handler can start the next pose without having it
    // wiped. Nothing here touches the actor after the call, which may release it.
    m_strPose.clear();
    if (m_pNotify != nullptr) m_pNotify->OnPoseFinished(pose.c_str());
}

std::unique_ptr<IPresentActor> CRecordingActors::CreateInstance(const char* name) {
    if (name == nullptr || m_setMissing.count(name) != 0) {
        lines.push_back(std::string("missing ") + (name != nullptr ? name : "(null)"));
        return nullptr;
    }
    lines.push_back(std::string("create ") + name);
    auto actor = std::make_unique<CRecordingActor>(*this, name);
    auto skins = m_mapSkins.find(name);
    // Starting skins are set directly and log no "skin" lines.
    if (skins != m_mapSkins.end()) actor->m_vecSkin = skins->second;
    return actor;
}

// Handles count up from 1, since 0 is the answer for a missing name. Such a failure is not logged
// here.
uint32_t CRecordingActors::LoadByName(int32_t kind, const char* name) {
    if (name == nullptr || m_setMissing.count(name) != 0) return 0;
    const uint32_t handle = m_dwNextData++;
    m_mapData.emplace(handle, std::to_string(kind) + ":" + name);
    return handle;
}

void CRecordingActors::ReleaseData(uint32_t handle) {
    // Only an unknown or already released handle leaves a line.
    if (m_mapData.erase(handle) == 0) lines.push_back("release of unknown data " + std::to_string(handle));
}

void CRecordingActors::Advance(uint32_t ms) {
    // Copy: a notification may release instances.
    const std::vector<CRecordingActor*> live(m_setLive.begin(), m_setLive.end());
    // The set is ordered by address, so the order in which actors advance can differ between runs.
    for (CRecordingActor* actor : live) {
        if (m_setLive.count(actor) != 0) actor->Advance(ms);
    }
}

// With several live actors of one name, the one at the lowest address is returned.
CRecordingActor* CRecordingActors::FindLive(const std::string& name) const {
    for (CRecordingActor* actor : m_setLive) {
        if (actor->GetName() == name) return actor;
    }
    return nullptr;
}

bool CRecordingGround::GetGroundHeight(float x, float y, float* z) const {
    // The upper edge is outside: with m_fSize 1000, x = 0 has ground and x = 1000 has none, and
    // then z is not written.
    if (x < 0 || y < 0 || x >= m_fSize || y >= m_fSize) return false;
    *z = m_fHeight + m_fSlopeX * x;
    return true;
}

bool CRecordingGround::GetGroundNormal(float x, float y, float normal[3]) const {
    float z = 0.0f;
    const bool ground = GetGroundHeight(x, y, &z);
    // The normal of the slope is (-slope, 0, 1) divided by its length: slope 0.75 gives 1.25 and
    // so (-0.6, 0, 0.8). Without ground it points straight up and the answer is false.
    const float len = std::sqrt(m_fSlopeX * m_fSlopeX + 1.0f);
    normal[0] = ground ? -m_fSlopeX / len : 0.0f;
    normal[1] = 0.0f;
    normal[2] = ground ? 1.0f / len : 1.0f;
    return ground;
}

bool CRecordingGround::GetTerrainColor(float x, float y, float rgb[3]) const {
    float z = 0.0f;
    if (!m_bColour || !GetGroundHeight(x, y, &z)) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = m_afColour[i];
    return true;
}

bool CRecordingGround::GetTrianglesInBox(const float centre[3], const float half[3], float* vertices,
                                         int32_t maxVertices, uint16_t* indices, int32_t maxIndices,
                                         int32_t* vertexCount, int32_t* indexCount) const {
    *vertexCount = 0;
    *indexCount = 0;
    // Too little room for the whole quad fails with both counts at 0; no part of it is written.
    if (!m_bTriangles || maxVertices < 4 || maxIndices < 6) return false;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const float x = centre[0] + corners[i][0] * half[0];
        const float y = centre[1] + corners[i][1] * half[1];
        float z = 0.0f;
        (void)GetGroundHeight(x, y, &z);
        // The box's own height is ignored. A corner outside the ground keeps z = 0.
        vertices[i * 3 + 0] = x;
        vertices[i * 3 + 1] = y;
        vertices[i * 3 + 2] = z;
    }
    // Both triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise seen
    // from above.
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) indices[i] = quad[i];
    *vertexCount = 4;
    *indexCount = 6;
    return true;
}

void CRecordingGround::DrawBox(const float centre[3], const float halfExtent[3]) {
    lines.push_back(Fmt3("box", centre) + Fmt3(" half", halfExtent));
}

}  // namespace present_harness
