#pragma once
// CReleaseCtrl_Clt: the client's control of a release. Its kind (1 skill,
// 2 effect, 3 item) is fixed at construction: the skill operator makes kind 1
// for the user's skill releases and kind 2 for the effect releases the server
// reports, the item operator kind 3. The ends of the pre-act and (for skills
// and items) of the loading hand the kind to the casting bar's
// ContinueRelease, which continues skills only: an effect or item release
// runs through its phases on its own. Main thread only.
#include "gs_skill_release_action.h"

#include <cstdint>

class CReleaseCtrl_Clt final : public IReleaseActionControl {
public:
    explicit CReleaseCtrl_Clt(int32_t kind) : m_nKind(kind) {}
    int32_t GetKind() const { return m_nKind; }

    void OnPreActBegin() override {}
    void OnPreActEnd() override;
    void OnLoadingBegin() override {}
    void OnLoadingEnd() override;
    void OnLaunchBegin() override {}
    void OnLaunchEnd() override {}

private:
    int32_t m_nKind;
};
