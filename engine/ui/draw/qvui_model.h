#pragma once
// IUiModel: a reference-counted 3-D model shown in a widget's rectangle (a
// cover model, a character preview): an actor name, its placement (offset,
// scale, rotation), an opacity and a pose speed. Widgets hold it, advance it
// each frame and hand it to the render device. IUiModelFactory makes models,
// loads them by actor name through the desktop's search paths and keeps the
// set of live models. Main thread only.
#include "qvm_vertex.h"
#include "qvui_base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace ui {

class IUiModel : public IUiObject {
    QV_OBJECT_DECLARE(IUiModel)
public:
    [[nodiscard]] virtual bool Load(const char* actorName);
    virtual void Update(int32_t elapsedMs) = 0;
    // Plays a pose by name, looping; the base answers false.
    [[nodiscard]] virtual bool PlayPose(const char* poseName);
    // Opacity limited to 0..1.
    virtual void SetAlpha(double alpha);

    const std::string& GetName() const { return m_strName; }
    const qv_base::QvVector3& GetOffset() const { return m_vOffset; }
    const qv_base::QvVector3& GetScale() const { return m_vScale; }
    const qv_base::QvVector3& GetRotation() const { return m_vRotation; }
    double GetAlpha() const { return m_dAlpha; }
    double GetPoseSpeed() const { return m_dPoseSpeed; }
    // The owners' setters (the layout loader from CoverModel, the model view).
    void SetOffset(const qv_base::QvVector3& offset) { m_vOffset = offset; }
    void SetScale(const qv_base::QvVector3& scale) { m_vScale = scale; }
    void SetRotation(const qv_base::QvVector3& rotation) { m_vRotation = rotation; }
    void SetPoseSpeed(double speed) { m_dPoseSpeed = speed; }

protected:
    IUiModel() = default;
    ~IUiModel() override = default;

    std::string m_strName;
    qv_base::QvVector3 m_vOffset{0, 0, 0};
    qv_base::QvVector3 m_vScale{1, 1, 1};   // the layout loader's default, also for models made otherwise
    qv_base::QvVector3 m_vRotation{0, 0, 0};
    double m_dAlpha = 1.0;
    double m_dPoseSpeed = 1.0;
};

// Makes models and keeps the live ones. The search paths are the desktop's
// texture paths (borrowed; each is joined to a name by plain concatenation).
class IUiModelFactory : public IUiLiveSet {
public:
    // Models that outlive the factory no longer report their last release here.
    ~IUiModelFactory() override;

    // A fresh model of the implementation: count 0, not registered.
    [[nodiscard]] virtual IUiModel* CreateModel() = 0;
    // A registered model with one reference for the caller. An empty name
    // answers a model that was never loaded; otherwise the name as given,
    // then each search path followed by the name, in order; null when none loads.
    [[nodiscard]] IUiModel* LoadModel(const char* actorName);
    // Removes the model from the live set when it is there.
    void UnregisterModel(IUiModel* model);
    void UnregisterObject(IUiObject& object) override;

    void SetSearchPaths(const std::vector<std::string>* paths) { m_pSearchPaths = paths; }
    size_t GetLiveCount() const { return m_LiveModels.size(); }
    bool IsLive(const IUiModel* model) const { return m_LiveModels.count(const_cast<IUiModel*>(model)) != 0; }

protected:
    std::unordered_set<IUiModel*> m_LiveModels;
    const std::vector<std::string>* m_pSearchPaths = nullptr;
};

}  // namespace ui
