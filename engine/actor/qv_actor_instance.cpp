#include "qv_actor_instance.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_engine_actor.h"
#include "qv_hardware.h"
#include "qv_log.h"

#include <cstdio>

namespace qv_base {

namespace {

QvPoseSoundPlayer g_pfnPoseSound = nullptr;
uint32_t g_uPoseRandSeed = 1;

}  // namespace

void qvSetPoseSoundPlayer(QvPoseSoundPlayer player) { g_pfnPoseSound = player; }

int32_t qvPoseRand() {
    g_uPoseRandSeed = g_uPoseRandSeed * 214013u + 2531011u;
    return int32_t((g_uPoseRandSeed >> 16) & 0x7FFFu);
}

void qvPoseSeedRand(uint32_t seed) { g_uPoseRandSeed = seed; }

QV_ActorInstance::~QV_ActorInstance() {
    while (m_pFirstChild != nullptr) delete m_pFirstChild;   // each child unlinks itself
    Unlink();
}

void QV_ActorInstance::LinkTo(QV_ActorInstance* parent) {
    Unlink();
    if (parent == nullptr || parent == this) return;
    // Never under one of its own descendants: that would make a cycle.
    for (QV_ActorInstance* up = parent; up != nullptr; up = up->m_pParent) {
        if (up == this) return;
    }
    m_pParent = parent;
    if (parent->m_pFirstChild == nullptr) {
        parent->m_pFirstChild = this;
        return;
    }
    QV_ActorInstance* last = parent->m_pFirstChild;
    while (last->m_pNextSibling != nullptr) last = last->m_pNextSibling;
    last->m_pNextSibling = this;
    m_pPrevSibling = last;
}

void QV_ActorInstance::Unlink() {
    if (m_pParent != nullptr && m_pParent->m_pFirstChild == this) m_pParent->m_pFirstChild = m_pNextSibling;
    if (m_pPrevSibling != nullptr) m_pPrevSibling->m_pNextSibling = m_pNextSibling;
    if (m_pNextSibling != nullptr) m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
    m_pParent = nullptr;
    m_pNextSibling = nullptr;
    m_pPrevSibling = nullptr;
}

void QV_ActorInstance::Update(int32_t ms) {
    if (ms < 0) ms = 0;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) engine->GetStatistics()->m_iActiveInstances += 1;
    if (m_uDelay > 0) {
        m_uDelay = uint32_t(ms) >= m_uDelay ? 0 : m_uDelay - uint32_t(ms);
    } else {
        if (m_bClockRunning) m_uElapsed += uint32_t(ms);
        AdvancePose(ms);
        if (GetActor() != nullptr) UpdateBones(m_fCurFrame);
    }
    for (QV_ActorInstance* child = m_pFirstChild; child != nullptr;) {
        QV_ActorInstance* next = child->m_pNextSibling;   // a child may relink itself
        child->Update(ms);
        child = next;
    }
}

void QV_ActorInstance::SetActive(bool active) {
    m_bActive = active;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr) return;
    if (m_pParent == nullptr || m_pParent == engine->GetActiveRoot() || m_pParent == engine->GetInactiveRoot()) {
        LinkTo(active ? engine->GetActiveRoot() : engine->GetInactiveRoot());
    }
}

QV_Actor* QV_ActorInstance::GetActor() const { return dynamic_cast<QV_Actor*>(m_pData); }

SPose* QV_ActorInstance::FindPose(const char* name) const {
    QV_Actor* actor = GetActor();
    return actor != nullptr && name != nullptr ? actor->FindPose(name) : nullptr;
}

float QV_ActorInstance::GetPoseSpeed() const {
    QV_Actor* actor = GetActor();
    return (actor != nullptr ? actor->m_fPoseSpeed : 1.0f) * m_fPoseSpeed;
}

bool QV_ActorInstance::PlayPose(const char* name, bool loop, float speed) {
    SPose* pose = FindPose(name);
    if (pose == nullptr) return false;
    if (m_pCurPose != nullptr && m_pPoseNotify != nullptr) m_pPoseNotify->OnPoseChange(m_pCurPose, pose);
    m_fPoseSpeed = speed;
    m_bLoop = loop;
    m_pCurPose = pose;
    m_fCurFrame = m_fPrevFrame = float(pose->m_iFirstFrame);
    if (m_pPoseNotify != nullptr) m_pPoseNotify->OnPoseBegin(pose);
    return true;
}

bool QV_ActorInstance::PlayPoseInTime(const char* name, int32_t durationMs, bool loop) {
    SPose* pose = FindPose(name);
    if (pose == nullptr || durationMs <= 0) return false;
    const double speed = double(pose->m_iLastFrame - pose->m_iFirstFrame) / 30.0 * 1000.0 / double(durationMs);
    return PlayPose(name, loop, float(speed));
}

void QV_ActorInstance::AdvancePose(int32_t ms) {
    SPose* pose = m_pCurPose;
    if (pose == nullptr) return;
    const float from = m_fPrevFrame;
    const float frame = m_fCurFrame + GetPoseSpeed() * (float(ms) / 1000.0f) * 30.0f;
    m_fCurFrame = m_fPrevFrame = frame;
    if (frame < float(pose->m_iLastFrame)) {
        FirePoseEvents(from, frame, pose);
        return;
    }
    FirePoseEvents(from, float(pose->m_iLastFrame + 1), pose);
    // A receiver may have started another pose meanwhile: that one stands.
    if (m_pCurPose != pose) return;
    if (m_bLoop) {
        m_fCurFrame = m_fPrevFrame = float(pose->m_iFirstFrame);
        return;
    }
    m_fCurFrame = m_fPrevFrame = float(pose->m_iLastFrame);
    m_pCurPose = nullptr;
    if (m_pPoseNotify != nullptr) m_pPoseNotify->OnPoseFinished(pose);
}

void QV_ActorInstance::FirePoseEvents(float from, float to, SPose* pose) {
    if (pose == nullptr) return;
    // By index: a receiver must not be able to invalidate the walk.
    for (size_t i = 0; i < pose->m_vecEvents.size(); ++i) {
        SPoseEvent& event = pose->m_vecEvents[i];
        const float f = float(event.m_iFrame);
        if (!(from <= f && f < to)) continue;
        if (event.m_strName == "sound") {
            char name[28] = {};
            float probability = 0;
            if (std::sscanf(event.m_strParam.c_str(), "%27s %f", name, &probability) < 2) {
                if (QvLog* log = qvActorLog()) log->Info("DefaultPoseEvent: sound param error\n");
                return;
            }
            const int32_t r = int32_t((int64_t(qvPoseRand()) * 65536) % 1000000);
            if (probability * 1000000.0f > float(r) && g_pfnPoseSound != nullptr) {
                const std::string file = std::string(name) + ".wav";
                const float position[3] = {0, 0, 0};
                g_pfnPoseSound(file.c_str(), position);
            }
        } else if (event.m_strName == "camera light" || event.m_strName == "camera quake") {
            float v[3];
            if (std::sscanf(event.m_strParam.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) < 3) {
                if (QvLog* log = qvActorLog()) {
                    log->Info(event.m_strName == "camera light" ? "DefaultPoseEvent: camera light param error\n"
                                                                : "DefaultPoseEvent: camera quake param error\n");
                }
                return;
            }
        } else if (m_pPoseNotify != nullptr) {
            m_pPoseNotify->OnPoseEvent(pose, &event);
        }
    }
}

void QV_ActorInstance::UpdateBones(float frame) {
    QV_Actor* actor = GetActor();
    if (actor == nullptr || frame == float(m_iLastBoneFrame)) return;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine != nullptr) engine->GetStatistics()->m_dBoneTime -= qvGetPerfCounterF();
    const bool ok = actor->ComputeSkeleton(frame);
    if (engine != nullptr) engine->GetStatistics()->m_dBoneTime += qvGetPerfCounterF();
    if (!ok) return;
    const int32_t index = int32_t(frame);
    if (size_t(index) < actor->m_vecFrameBoxes.size()) m_animatedBox = actor->m_vecFrameBoxes[size_t(index)];
    m_fCurFrame = frame;
    m_iLastBoneFrame = index;
    if (m_vecBones.size() != actor->m_vecBones.size()) {
        m_vecBones.resize(actor->m_vecBones.size());
        for (size_t i = 0; i < m_vecBones.size(); ++i) {
            m_vecBones[i].first = actor->m_vecBones[i].m_strName;
            m_vecBones[i].second.SetIdentity();
        }
    }
    for (size_t i = 1; i < m_vecBones.size(); ++i) m_vecBones[i].second = actor->m_vecBones[i].m_matCurrent;
}

int32_t QV_ActorInstance::GetChildCount() const {
    int32_t count = 0;
    for (const QV_ActorInstance* child = m_pFirstChild; child != nullptr; child = child->m_pNextSibling) ++count;
    return count;
}

}  // namespace qv_base
