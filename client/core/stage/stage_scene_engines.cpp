/*
 * Passes the stages' requests on to the running actor and music engines. An instance begins in
 * CreateInstance, gets its poses and device contents from LoadRelatedActs and CreateContents, and
 * ends in ReleaseInstance. The engines are looked up when needed and never stored, so without an
 * actor engine creation gives null, and without a music engine a play request is dropped.
 */
#include "stage_scene_engines.h"

#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_music.h"

using qv_base::QV_Actor;
using qv_base::QV_ActorInstance;
using qv_base::QV_ObjectInst;
using qv_base::QvEngineActor;

QV_ActorInstance* CStageSceneEnginesQv::CreateInstance(const char* actorFile) {
    QvEngineActor* actors = QvEngineActor::GetInstance();
    if (!actors) return nullptr;
    QV_ObjectInst* instance = actors->CreateInstance(QvEngineActor::KIND_ACTOR, actorFile);
    if (!instance) return nullptr;
    // Kind 0 data makes actor instances; anything else is not an actor.
    if (auto* actor = dynamic_cast<QV_ActorInstance*>(instance)) return actor;
    // The engine made this object, so it goes back there; otherwise it would leak, as the caller
    // only sees null.
    actors->ReleaseInstance(instance);
    return nullptr;
}

// Also false for an instance without actor data.
bool CStageSceneEnginesQv::LoadRelatedActs(QV_ActorInstance& instance) {
    QV_Actor* actor = instance.GetActor();
    return actor && actor->LoadRelatedActs();
}

bool CStageSceneEnginesQv::CreateContents(QV_ActorInstance& instance, qv_graph::QvgDevice* device) {
    return instance.Create(device, nullptr);
}

void CStageSceneEnginesQv::ReleaseInstance(QV_ActorInstance* instance) {
    if (!instance) return;
    if (QvEngineActor* actors = QvEngineActor::GetInstance()) {
        actors->ReleaseInstance(instance);
    } else {
        // With the actor engine already gone there is nothing to hand the instance back to, so it
        // is deleted directly.
        delete instance;
    }
}

bool CStageSceneEnginesQv::PlayPose(QV_ActorInstance& instance, const char* pose, bool loop, float speed) {
    return instance.PlayPose(pose, loop, speed);
}

void CStageSceneEnginesQv::Render(QV_ActorInstance& instance, qv_graph::QvgDevice& device, int pass) {
    instance.Render(&device, pass);
}

void CStageSceneEnginesQv::PlayMusic(const char* file) {
    // The result is dropped: a track that cannot be played does not hold up the stage.
    if (qv_audio::QvMusic* music = qv_audio::QvMusic::GetInstance()) (void)music->Play(file, true);
}

bool CStageSceneEnginesQv::AddSkin(QV_ActorInstance& instance, const char* skin) { return instance.AddSkin(skin); }

bool CStageSceneEnginesQv::RemoveSkin(QV_ActorInstance& instance, const char* skin) {
    return instance.RemoveSkin(skin);
}

bool CStageSceneEnginesQv::AttachTo(QV_ActorInstance& instance, QV_ActorInstance& parent, const char* bone) {
    return instance.AttachTo(&parent, bone);
}

void CStageSceneEnginesQv::SetRotation(QV_ActorInstance& instance, float x, float y, float z) {
    instance.SetRotation(x, y, z);
}

CStageSceneEnginesQv& CStageSceneEnginesQv::Get() {
    static CStageSceneEnginesQv engines;
    return engines;
}
