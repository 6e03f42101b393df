/*
 * Keeps plant groups in a fixed range of slots, each with a growing array of models, and picks the
 * next model to place by weighted chance. The id of a group is the index of its slot, from 1 to
 * MAX_GROUPS; AddGroup does not hand out slot 0 and GetGroup refuses it. The model methods look
 * their group up through GetGroup, so an unknown id ends in null or false. Adding, removing and
 * clearing set m_bModified, which Load and Save test first and reset once they succeed.
 */
#include "kbx_plant.h"

#include "kbxb_scene.h"
#include "qv_math.h"
#include "qv_xml.h"

#include <algorithm>
#include <cstring>

// Ids are given out once here; RemoveGroup and Clear empty a slot but leave its id alone.
KbxPlantManager::KbxPlantManager() {
    for (int32_t i = 0; i <= MAX_GROUPS; ++i) m_aGroups[i].m_byId = uint8_t(i);
}

// Takes the lowest free slot, so the id of a removed group is used again. Names are not compared:
// of two groups with the same name, FindGroupByName returns the one with the lower id. Null means
// that all slots are taken.
KbxPlantGroup* KbxPlantManager::AddGroup(const std::string& name) {
    for (int32_t i = 1; i <= MAX_GROUPS; ++i) {
        KbxPlantGroup& group = m_aGroups[i];
        if (group.m_bUsed) continue;
        group.m_bUsed = true;
        group.m_strName = name;
        m_bModified = true;
        return &group;
    }
    return nullptr;
}

bool KbxPlantManager::RemoveGroup(int32_t id) {
    KbxPlantGroup* group = GetGroup(id);
    if (group == nullptr) return false;
    // AddGroup does not touch the models, so the slot has to be emptied here for its next user.
    // The count goes to zero along with the array because FindModel trusts it.
    group->m_pModels.reset();
    group->m_byCapacity = group->m_byCount = 0;
    group->m_bUsed = false;
    group->m_strName.clear();
    m_bModified = true;
    return true;
}

KbxPlantGroup* KbxPlantManager::GetGroup(int32_t id) {
    if (id < 1 || id > MAX_GROUPS || !m_aGroups[id].m_bUsed) return nullptr;
    return &m_aGroups[id];
}

KbxPlantGroup* KbxPlantManager::FindGroupByName(const std::string& name) {
    for (int32_t i = 1; i <= MAX_GROUPS; ++i)
        if (m_aGroups[i].m_bUsed && m_aGroups[i].m_strName == name) return &m_aGroups[i];
    return nullptr;
}

int32_t KbxPlantManager::GetGroupCount() const {
    int32_t count = 0;
    for (int32_t i = 1; i <= MAX_GROUPS; ++i) count += m_aGroups[i].m_bUsed ? 1 : 0;
    return count;
}

// The position is kept in the manager, so only one walk with FirstGroup and NextGroup can run at a
// time; a second one started inside it moves the same cursor.
KbxPlantGroup* KbxPlantManager::FirstGroup() {
    m_wCursor = 0;
    for (; m_wCursor <= MAX_GROUPS; ++m_wCursor)
        if (m_aGroups[m_wCursor].m_bUsed) return &m_aGroups[m_wCursor];
    return nullptr;
}

KbxPlantGroup* KbxPlantManager::NextGroup() {
    for (++m_wCursor; m_wCursor <= MAX_GROUPS; ++m_wCursor)
        if (m_aGroups[m_wCursor].m_bUsed) return &m_aGroups[m_wCursor];
    return nullptr;
}

KbxPlantModel* KbxPlantManager::FindModel(int32_t groupId, uint32_t modelId) {
    KbxPlantGroup* group = GetGroup(groupId);
    if (group == nullptr) return nullptr;
    for (int32_t i = 0; i < group->m_byCount; ++i)
        if (group->m_pModels[i].m_dwModelId == modelId) return &group->m_pModels[i];
    return nullptr;
}

// Returns null for an unknown group, for a model id the group already has and for a full group.
// The returned pointer holds only until the group's array grows, and RemoveModel shifts the models
// behind the removed one.
KbxPlantModel* KbxPlantManager::AddModel(int32_t groupId, uint32_t modelId) {
    KbxPlantGroup* group = GetGroup(groupId);
    if (group == nullptr || FindModel(groupId, modelId) != nullptr) return nullptr;
    if (group->m_byCount == group->m_byCapacity) {
        // The count is a byte: a group holds at most 250 models.
        if (group->m_byCapacity + GROW_BY > 255) {
            KbxSceneError("KbxPlantManager::AddModel: group %d is full\n", groupId);
            return nullptr;
        }
        const int32_t capacity = group->m_byCapacity + GROW_BY;
        auto models = std::make_unique<KbxPlantModel[]>(size_t(capacity));
        // For the first model the old array is null and the count 0, so nothing is copied.
        std::copy(group->m_pModels.get(), group->m_pModels.get() + group->m_byCount, models.get());
        group->m_pModels = std::move(models);
        group->m_byCapacity = uint8_t(capacity);
    }
    KbxPlantModel& model = group->m_pModels[group->m_byCount++];
    // The slot may still hold values of a removed model, since RemoveModel only lowers the count.
    model = KbxPlantModel{};
    model.m_dwModelId = modelId;
    m_bModified = true;
    return &model;
}

bool KbxPlantManager::RemoveModel(int32_t groupId, uint32_t modelId) {
    KbxPlantGroup* group = GetGroup(groupId);
    KbxPlantModel* model = FindModel(groupId, modelId);
    // FindModel returns null for an unknown group too, so this test also covers a null group.
    if (model == nullptr) return false;
    KbxPlantModel* end = group->m_pModels.get() + group->m_byCount;
    // Closes the gap and keeps the order. The ranges overlap, which a forward copy allows because
    // the target starts before the source.
    std::copy(model + 1, end, model);
    --group->m_byCount;
    m_bModified = true;
    return true;
}

// Picks a model with a chance in proportion to how many of it are still to be placed. With 30, 0
// and 10 left the sum is 40: r from 0 to 29 gives the first model, 30 to 39 the third. m_iPlaced
// is not changed here. When nothing is left the result is null and the output values stay
// untouched.
KbxPlantModel* KbxPlantManager::PickModel(int32_t groupId, uint32_t* modelId, float* scale) {
    KbxPlantGroup* group = GetGroup(groupId);
    if (group == nullptr || group->m_byCount == 0) return nullptr;
    int64_t sum = 0;
    for (int32_t i = 0; i < group->m_byCount; ++i) {
        const KbxPlantModel& model = group->m_pModels[i];
        if (model.m_iPlaced < model.m_iDensity) sum += int64_t(model.m_iDensity) - model.m_iPlaced;
    }
    // This also keeps the remainder below from dividing by zero.
    if (sum <= 0) return nullptr;
    const int64_t r = qv_base::qvmRand() % sum;
    // Only a starting value: total reaches sum in the end and r is smaller, so the loop settles
    // the choice.
    KbxPlantModel* chosen = &group->m_pModels[group->m_byCount - 1];
    int64_t total = 0;
    for (int32_t i = 0; i < group->m_byCount; ++i) {
        KbxPlantModel& model = group->m_pModels[i];
        if (model.m_iPlaced >= model.m_iDensity) continue;
        total += int64_t(model.m_iDensity) - model.m_iPlaced;
        if (r < total) {
            chosen = &model;
            break;
        }
    }
    if (modelId) *modelId = chosen->m_dwModelId;
    // The scale takes a second random number, drawn only when asked for. With limits 0.5 and 1.5 a
    // remainder of 250 gives 0.75; the fraction stays below 1.
    if (scale)
        *scale = chosen->m_fMinScale +
                 float(qv_base::qvmRand() % 1000) / 1000.0f * (chosen->m_fMaxScale - chosen->m_fMinScale);
    return chosen;
}

// Setting m_bModified here makes the next Load read its file.
void KbxPlantManager::Clear() {
    for (int32_t i = 0; i <= MAX_GROUPS; ++i) {
        KbxPlantGroup& group = m_aGroups[i];
        group.m_pModels.reset();
        group.m_byCapacity = group.m_byCount = 0;
        group.m_bUsed = false;
        group.m_strName.clear();
    }
    m_wCursor = 0;
    m_bModified = true;
}

bool KbxPlantManager::Load(const char* path) {
    if (!m_bModified) return true;
    Clear();
    qv_base::QvXmlDoc doc;
    // The groups are already cleared at this point, so a failed read leaves the manager empty and
    // still marked as modified.
    if (!doc.LoadFromFile(path) || doc.GetRoot() == nullptr) {
        KbxSceneError("KbxPlantManager::Load: cannot read [%s]\n", path);
        return false;
    }
    for (const qv_base::QvXmlNode* node = doc.GetRoot()->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement() || std::strcmp(node->GetName(), "group") != 0) continue;
        // The file holds no group ids. Groups are numbered in file order from 1, so groups saved
        // from slots 1 and 3 come back as 1 and 2.
        KbxPlantGroup* group = AddGroup(node->GetAttribute("name"));
        if (group == nullptr) {
            KbxSceneWarn("KbxPlantManager::Load: [%s] holds more than %d groups; the rest are dropped\n", path,
                         MAX_GROUPS);
            break;
        }
        for (const qv_base::QvXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (!child->IsElement() || std::strcmp(child->GetName(), "model") != 0) continue;
            KbxPlantModel* model = AddModel(group->m_byId, child->GetAttributeUInt("id"));
            // A repeated model id or a full group skips this element and goes on with the next.
            if (model == nullptr) continue;
            model->m_iDensity = child->GetAttributeInt("density");
            model->m_fMinScale = child->GetAttributeFloat("min");
            model->m_fMaxScale = child->GetAttributeFloat("max");
            model->m_fRadius = child->GetAttributeFloat("radius");
            if (model->m_fRadius == 0.0f) model->m_fRadius = 100.0f;
        }
    }
    // AddGroup and AddModel set the flag while reading, so it can be reset only after the loops.
    m_bModified = false;
    return true;
}

bool KbxPlantManager::Save(const char* path) {
    if (!m_bModified) return true;
    qv_base::QvXmlDoc doc;
    qv_base::QvXmlNode* root = doc.CreateRoot("plant");
    for (int32_t i = 1; i <= MAX_GROUPS; ++i) {
        const KbxPlantGroup& group = m_aGroups[i];
        if (!group.m_bUsed) continue;
        qv_base::QvXmlNode* node = root->AddElement("group");
        node->SetAttribute("name", group.m_strName.c_str());
        for (int32_t m = 0; m < group.m_byCount; ++m) {
            // The placed count is not written; a loaded model starts with the default that
            // AddModel gives it.
            const KbxPlantModel& model = group.m_pModels[m];
            qv_base::QvXmlNode* child = node->AddElement("model");
            child->SetAttributeUInt("id", model.m_dwModelId, false);
            child->SetAttributeInt("density", model.m_iDensity, false);
            child->SetAttributeFloat("min", model.m_fMinScale);
            child->SetAttributeFloat("max", model.m_fMaxScale);
            child->SetAttributeFloat("radius", model.m_fRadius);
        }
    }
    // On failure m_bModified stays set, so a later Save tries again.
    if (!doc.SaveToFile(path)) {
        KbxSceneError("KbxPlantManager::Save: cannot write [%s]\n", path);
        return false;
    }
    m_bModified = false;
    return true;
}
