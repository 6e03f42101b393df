#pragma once
// What a stage scene (CStageScriptRender) and the stages that show a
// character on it ask of the actor engine and the music engine, behind one
// narrow interface so a test can record it: IStageSceneEngines. CStageSceneEnginesQv is the program's implementation,
// on the running actor engine ("actor") and music engine ("QvMusic"); either
// may be missing, and then its operations do nothing. Main thread only.
#include <cstdint>

namespace qv_base {
class QV_ActorInstance;
}
namespace qv_graph {
class QvgDevice;
}

class IStageSceneEngines {
public:
    virtual ~IStageSceneEngines() = default;
    // A new actor instance of the file (kind 0), or null.
    virtual qv_base::QV_ActorInstance* CreateInstance(const char* actorFile) = 0;
    // Loads the pose files of the instance's actor data.
    [[nodiscard]] virtual bool LoadRelatedActs(qv_base::QV_ActorInstance& instance) = 0;
    // Builds the instance's contents on the device (no effect list).
    [[nodiscard]] virtual bool CreateContents(qv_base::QV_ActorInstance& instance, qv_graph::QvgDevice* device) = 0;
    // Detaches, releases and deletes an instance CreateInstance made.
    virtual void ReleaseInstance(qv_base::QV_ActorInstance* instance) = 0;
    virtual bool PlayPose(qv_base::QV_ActorInstance& instance, const char* pose, bool loop, float speed) = 0;
    virtual void Render(qv_base::QV_ActorInstance& instance, qv_graph::QvgDevice& device, int pass) = 0;
    // Plays a music file, looping forever.
    virtual void PlayMusic(const char* file) = 0;
    // What the stages do to the characters they show on the platform.
    [[nodiscard]] virtual bool AddSkin(qv_base::QV_ActorInstance& instance, const char* skin) = 0;
    [[nodiscard]] virtual bool RemoveSkin(qv_base::QV_ActorInstance& instance, const char* skin) = 0;
    // Hangs the instance under the parent's bone; false when it cannot.
    [[nodiscard]] virtual bool AttachTo(qv_base::QV_ActorInstance& instance, qv_base::QV_ActorInstance& parent,
                                        const char* bone) = 0;
    virtual void SetRotation(qv_base::QV_ActorInstance& instance, float x, float y, float z) = 0;
};

class CStageSceneEnginesQv final : public IStageSceneEngines {
public:
    qv_base::QV_ActorInstance* CreateInstance(const char* actorFile) override;
    bool LoadRelatedActs(qv_base::QV_ActorInstance& instance) override;
    bool CreateContents(qv_base::QV_ActorInstance& instance, qv_graph::QvgDevice* device) override;
    void ReleaseInstance(qv_base::QV_ActorInstance* instance) override;
    bool PlayPose(qv_base::QV_ActorInstance& instance, const char* pose, bool loop, float speed) override;
    void Render(qv_base::QV_ActorInstance& instance, qv_graph::QvgDevice& device, int pass) override;
    void PlayMusic(const char* file) override;
    bool AddSkin(qv_base::QV_ActorInstance& instance, const char* skin) override;
    bool RemoveSkin(qv_base::QV_ActorInstance& instance, const char* skin) override;
    bool AttachTo(qv_base::QV_ActorInstance& instance, qv_base::QV_ActorInstance& parent, const char* bone) override;
    void SetRotation(qv_base::QV_ActorInstance& instance, float x, float y, float z) override;

    // The one the stages use by default.
    static CStageSceneEnginesQv& Get();
};
