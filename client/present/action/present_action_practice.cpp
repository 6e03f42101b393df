/*
 * Shows a creature practising an item: step 1 starts the looping pose and hangs the item's models
 * and effects, step 2 ends the loop, and step 3 returns to "wait" and ends the run. StartPractice
 * chooses the arrangement by m_nParty, and _CheckItemLevel must use the same bones so that its
 * flashes sit on the models. The hung actors are owned by this action, drawn in Render and
 * released in Stop. While step 1 lasts, each Tick compares the game action's practice level with
 * the last one seen.
 */
#include "present_action_practice.h"

#include "gs_item_class.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "qv_log.h"

namespace {
// Hang reports under this name too, even when _CheckItemLevel calls it.
constexpr const char* kStepOp = "CPracticeAction::SetCurStep";
}  // namespace

CPracticeAction::~CPracticeAction() = default;

bool CPracticeAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CPracticeAction::Init";
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pPractice = static_cast<CActionPractice*>(action);
    // Remembering the starting level keeps the first check from flashing; only a later change
    // does.
    m_nLevel = m_pPractice->m_cPracticeLevel;
    // Without an item system the class stays null and fails the same check as an unknown item id.
    m_pItemClass = GetItemSystem() != nullptr ? GetItemSystem()->FindItemClass(m_pPractice->m_wItemClassId) : nullptr;
    if (!PRESENT_CHECK(m_pItemClass != nullptr, "m_pItemClass", op) || !PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        CPresentAction::Stop(0);
        return false;
    }
    return true;
}

// The caller owns the result; on any failure the local pointer destroys the half-made actor. A
// missingText is reported as a process error, while null means an ordinary log line naming the
// file, as used for most item models.
std::unique_ptr<IPresentActor> CPracticeAction::Hang(const std::string& name, IPresentActor* parent, const char* bone,
                                                     const char* missingText) {
    // A name that fails IsPlainEffectName is never passed to CreateInstance and is handled like a
    // missing file.
    std::unique_ptr<IPresentActor> graph =
        IsPlainEffectName(name.c_str()) ? m_pScene->GetActors().CreateInstance(name.c_str()) : nullptr;
    if (!graph) {
        if (missingText != nullptr) PresentProcessError(missingText, __LINE__, kStepOp);
        else if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can not find the act file %s.\n", name.c_str());
        return nullptr;
    }
    if (!PRESENT_CHECK(graph->Build(), "nRetCode", kStepOp)) return nullptr;
    if (!PRESENT_CHECK(parent != nullptr && graph->AttachTo(parent, bone), "nRetCode", kStepOp)) return nullptr;
    return graph;
}

// Stops at the first failure and leaves what is already hung in its slots; Stop releases those
// pieces later.
bool CPracticeAction::StartPractice() {
    m_pPresentCre->PlayPose("practice", true, 1.0f, true);
    // The values stay 0 when the creature has no data. Only sex is used below; the arrangement
    // goes by m_nParty.
    int32_t party = 0, sex = 0, hair = 0, head = 0;
    if (const IPresentCreatureData* data = m_pPresentCre->GetData()) data->GetAppearance(party, sex, hair, head);
    // An empty result means failure to the callers. The flag selects between the two models of a
    // pair, and only case 2 asks for the second.
    auto modelName = [&](bool first) {
        std::string name;
        GetItemClassModelName(name, m_nParty, sex, m_pPractice->m_wItemClassId, m_pPractice->m_cItemLevel, first);
        if (name.empty() && qv_base::GetLogger() != nullptr)
            qv_base::GetLogger()->Error("Can not find the item %d at level %d.\n", int(m_pPractice->m_wItemClassId),
                                        int(m_pPractice->m_cItemLevel));
        return name;
    };
    const std::string model = modelName(true);
    if (model.empty()) return false;
    IPresentActor* body = m_pPresentCre->GetActor();
    const int32_t weaponType = m_pItemClass->GetWeaponType();
    auto creatureEffect = [&](const char* name) {
        if (!PRESENT_CHECK(m_pPresentCre->AddEffect(name, true, "root", 1, true) != 0, "nRetCode", kStepOp)) return false;
        // Stored only after the effect was added, so Stop shuts down nothing that never started.
        m_strEffect = name;
        return true;
    };
    switch (m_nParty) {
        case 0:
            // The path must exist first because both copies of the model hang on its bones; its
            // pose starts once they are in place.
            if (!(m_pPath = Hang("eff_e_practice", body, "root", "m_pPath"))) return false;
            if (!(m_apGraph[0] = Hang(model, m_pPath.get(), "Blink1a", nullptr))) return false;
            if (!(m_apGraph[1] = Hang(model, m_pPath.get(), "Blink1b", "m_apGraph[1]"))) return false;
            return PRESENT_CHECK(m_pPath->PlayPose("effect", true, 1.0f), "nRetCode", kStepOp);
        case 1:
            if (!creatureEffect("eff_f_practice")) return false;
            return (m_apGraph[0] = Hang(model, body, "Blink_bk", nullptr)) != nullptr;
        case 2: {
            if (!creatureEffect("eff_q_practice")) return false;
            // Weapon type 7 uses the "wp" bones and its models play their own "practice" pose;
            // other types use the "LG" bones and get no pose here. The related acts are loaded
            // before any pose is played.
            const bool wp = weaponType == 7;
            if (!(m_apGraph[0] = Hang(model, body, wp ? "Blink_wp_L" : "Blink_LG_L", nullptr))) return false;
            if (!PRESENT_CHECK(m_apGraph[0]->LoadRelatedActs(), "nRetCode", kStepOp)) return false;
            if (wp) (void)m_apGraph[0]->PlayPose("practice", true, 1.0f);
            const std::string second = modelName(false);
            if (second.empty()) return false;
            if (!(m_apGraph[1] = Hang(second, body, wp ? "Blink_wp_R" : "Blink_LG_R", nullptr))) return false;
            if (!PRESENT_CHECK(m_apGraph[1]->LoadRelatedActs(), "nRetCode", kStepOp)) return false;
            if (wp) (void)m_apGraph[1]->PlayPose("practice", true, 1.0f);
            return true;
        }
        case 3: {
            static const char* const kGraphBones[3] = {"Blink1a", "Blink1b", "Blink1c"};
            static const char* const kEffectBones[3] = {"Blink0a", "Blink0b", "Blink0c"};
            static const char* const kGraphText[3] = {nullptr, "m_apGraph[1]", "m_apGraph[2]"};
            static const char* const kEffectText[3] = {"m_apEffect[0]", "m_apEffect[1]", "m_apEffect[2]"};
            if (!(m_pPath = Hang("eff_b_practice_path", body, "root", "m_pPath"))) return false;
            // Each pass pairs a model with an effect, so i = 1 puts the model on "Blink1b" and the
            // effect on "Blink0b". The effects start one by one, the path only after all six are
            // hung.
            for (int i = 0; i < 3; ++i) {
                if (!(m_apGraph[i] = Hang(model, m_pPath.get(), kGraphBones[i], kGraphText[i]))) return false;
                if (!(m_apEffect[i] = Hang("eff_b_practice", m_pPath.get(), kEffectBones[i], kEffectText[i])))
                    return false;
                if (!PRESENT_CHECK(m_apEffect[i]->PlayPose("effect", true, 1.0f), "nRetCode", kStepOp)) return false;
            }
            return PRESENT_CHECK(m_pPath->PlayPose("effect", true, 1.0f), "nRetCode", kStepOp);
        }
        case 4:
            if (!creatureEffect("reff_x_practice")) return false;
            // Type 9 hangs on "Blink_bk01", any other on "Blink_bk02"; _CheckItemLevel repeats
            // this test and must change with it.
            return (m_apGraph[0] = Hang(model, body, weaponType == 9 ? "Blink_bk01" : "Blink_bk02", nullptr)) != nullptr;
        default:
            PresentProcessError("false", __LINE__, kStepOp);
            return false;
    }
}

bool CPracticeAction::SetCurStep(int32_t step) {
    if (step == m_nCurStep) return true;
    switch (step) {
        case 0: break;
        case 1:
            if (!StartPractice()) {
                // The step is not recorded on failure, and the cleared flag makes the calling Tick
                // return false at once.
                m_bRunning = 0;
                return false;
            }
            break;
        case 2:
            m_pPresentCre->ClearLoopPose("practice");
            (void)_CheckItemLevel();
            // Dropped only after the level check above, which needs it. A level gained just before
            // the end can thus still flash during step 2.
            m_pPractice = nullptr;
            break;
        case 3:
            m_pPresentCre->PlayPose("wait", false, 1.0f, false);
            m_pPractice = nullptr;
            m_bRunning = 0;
            break;
        default:
            PresentProcessError("false", __LINE__, kStepOp);
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

// Any difference counts, not only a rise. With 3 stored and 4 read, the flashes start once and 4
// is stored; the next tick finds them equal and returns true.
bool CPracticeAction::_CheckItemLevel() {
    static const char* const op = "CPracticeAction::_CheckItemLevel";
    if (!PRESENT_CHECK(m_pPractice != nullptr, "m_pPractice", op)) return false;
    if (m_pPractice->m_cPracticeLevel == m_nLevel) return true;
    // Stored before the flashes are hung, so a flash that fails is not tried again on every tick.
    m_nLevel = m_pPractice->m_cPracticeLevel;
    // Flashes of the previous change go first, including slots the new one may not fill.
    for (auto& flash : m_apLevelUp) flash.reset();
    static const char* const kText[3] = {"m_apLevelUp[0]", "m_apLevelUp[1]", "m_apLevelUp[2]"};
    // The pose plays once, but the actor stays in its slot until the next level change or Stop.
    auto flash = [&](int i, IPresentActor* parent, const char* bone) {
        if (!(m_apLevelUp[i] = Hang("eff_levelup", parent, bone, kText[i]))) return false;
        return PRESENT_CHECK(m_apLevelUp[i]->PlayPose("effect", false, 1.0f), "nRetCode", op);
    };
    IPresentActor* body = m_pPresentCre->GetActor();
    const int32_t weaponType = m_pItemClass->GetWeaponType();
    // The bones mirror those in StartPractice. The chained calls stop at the first flash that
    // fails.
    switch (m_nParty) {
        case 0: return flash(0, m_pPath.get(), "Blink1a") && flash(1, m_pPath.get(), "Blink1b");
        case 1: return flash(0, body, "Blink_bk");
        case 2:
            return flash(0, body, weaponType == 7 ? "Blink_wp_L" : "Blink_LG_L") &&
                   flash(1, body, weaponType == 7 ? "Blink_wp_R" : "Blink_LG_R");
        case 3:
            return flash(0, m_pPath.get(), "Blink1a") && flash(1, m_pPath.get(), "Blink1b") &&
                   flash(2, m_pPath.get(), "Blink1c");
        case 4: return flash(0, body, weaponType == 9 ? "Blink_bk01" : "Blink_bk02");
        default: PresentProcessError("false", __LINE__, op); return false;
    }
}

bool CPracticeAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    switch (m_nCurStep) {
        case 0:
            if (IsStarted(m_pPractice)) (void)SetCurStep(1);
            break;
        case 1: (void)_CheckItemLevel(); break;
        case 2:
            // The time limit ends the step even if no pose change is ever reported, for instance
            // when the creature's pose does not change.
            if (HasPoseChange() || m_dwStepTime >= 1000) (void)SetCurStep(3);
            break;
        default:
            PresentProcessError("false", __LINE__, "CPracticeAction::Tick");
            m_bRunning = 0;
            return false;
    }
    return m_bRunning != 0;
}

bool CPracticeAction::Render(uint32_t value, int32_t pass) {
    (void)value;
    if (m_bRunning == 0) return false;
    // Nothing is hung before step 1, so there is nothing to draw, yet the action still counts as
    // rendered.
    if (m_nCurStep == 0) return true;
    if (m_nCurStep > 2) {
        PresentProcessError("false", __LINE__, "CPracticeAction::Render");
        return false;
    }
    if (m_pPath) m_pPath->RenderPass(pass, 1);
    // The list holds addresses because arrays of unique_ptr cannot be copied. Unused slots are
    // null; party 1, for example, fills one model slot of three.
    for (auto* group : {&m_apGraph, &m_apEffect, &m_apLevelUp})
        for (auto& graph : *group)
            if (graph) graph->RenderPass(pass, 1);
    return true;
}

void CPracticeAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (m_nCurStep == 1 || m_nCurStep == 2) StampPoseChange();
}

void CPracticeAction::Stop(int32_t flags) {
    if (m_pPresentCre != nullptr) m_pPresentCre->ClearLoopPose("practice");
    // Whatever may hang on the path's bones is released before the path itself.
    for (auto* group : {&m_apLevelUp, &m_apEffect, &m_apGraph})
        for (auto& graph : *group) graph.reset();
    m_pPath.reset();
    if (!m_strEffect.empty() && m_pPresentCre != nullptr) (void)m_pPresentCre->ShutdownEffect(m_strEffect.c_str(), 0);
    CPresentAction::Stop(flags);
}
