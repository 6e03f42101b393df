/*
 * Gives the UI model base its default answers and runs the life of models made by a factory.
 * LoadModel takes the first reference, tries the name and then the search paths, and enters the
 * model in the live set once that has worked. The set and the model's back pointer to the factory
 * change together, so a model's last release can find the set it must leave.
 */
#include "qvui_model.h"

#include "qv_log.h"

#include <algorithm>

namespace ui {

QV_OBJECT_IMPLEMENT_ABSTRACT(IUiModel, IUiObject, 0);
QV_EVENT_MAP_NONE(IUiModel);

bool IUiModel::Load(const char*) { return false; }

bool IUiModel::PlayPose(const char*) { return false; }

void IUiModel::SetAlpha(double alpha) {
    m_dAlpha = std::clamp(alpha, 0.0, 1.0);
    // Any ordered comparison with NaN is false, so the negated form catches it where `m_dAlpha <
    // 0.0` would not.
    if (!(m_dAlpha >= 0.0)) m_dAlpha = 0.0;   // NaN
}

IUiModelFactory::~IUiModelFactory() {
    for (IUiModel* model : m_LiveModels) {
        // A model that names another live set keeps that link; clearing the others stops them from
        // calling a destroyed factory.
        if (model->GetLiveSet() == this) model->SetLiveSet(nullptr);
    }
}

IUiModel* IUiModelFactory::LoadModel(const char* actorName) {
    IUiModel* model = CreateModel();
    if (!model) return nullptr;
    // Taken before loading, so that the one Release on failure brings the count from 1 to 0.
    model->AddRef();
    if (actorName && *actorName && !model->Load(actorName)) {
        bool loaded = false;
        if (m_pSearchPaths) {
            std::string path;
            for (const std::string& dir : *m_pSearchPaths) {
                path.assign(dir).append(actorName);
                if (model->Load(path.c_str())) {
                    loaded = true;
                    break;
                }
            }
        }
        if (!loaded) {
            model->Release();   // count zero: destroyed and deleted
            return nullptr;
        }
    }
    const auto iterFinder = m_LiveModels.find(model);
    if (iterFinder != m_LiveModels.end()) qv_base::qvAssertFailed("iterFinder==m_LiveModels.end()", __FILE__, __LINE__);
    m_LiveModels.insert(model);
    model->SetLiveSet(this);
    return model;
}

void IUiModelFactory::UnregisterModel(IUiModel* model) {
    // The erase compares pointer values, so null or an unknown model ends the condition before the
    // model is dereferenced.
    if (m_LiveModels.erase(model) != 0 && model->GetLiveSet() == this) model->SetLiveSet(nullptr);
}

void IUiModelFactory::UnregisterObject(IUiObject& object) { UnregisterModel(static_cast<IUiModel*>(&object)); }

}  // namespace ui
