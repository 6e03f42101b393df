#pragma once
// Plant groups: named mixes of object-library models for scattering
// vegetation. Each model has a density that weights how often a pick takes
// it, a scale range and a radius. Up to 99 groups (ids 1..99), stored in
// "plant.xml" in the scene's folder. Picks draw from the engine's random
// generator. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

struct KbxPlantModel {
    uint32_t m_dwModelId = 0;
    int32_t m_iDensity = 1;
    float m_fMinScale = 1.0f;
    float m_fMaxScale = 1.5f;
    float m_fRadius = 20.0f;
    int32_t m_iPlaced = 0;
};

struct KbxPlantGroup {
    uint8_t m_byId = 0;
    uint8_t m_byCapacity = 0;
    uint8_t m_byCount = 0;
    bool m_bUsed = false;
    std::unique_ptr<KbxPlantModel[]> m_pModels;
    std::string m_strName;
};

class KbxPlantManager {
public:
    static constexpr int32_t MAX_GROUPS = 99;
    static constexpr int32_t GROW_BY = 10;

    KbxPlantManager();
    virtual ~KbxPlantManager() = default;
    KbxPlantManager(const KbxPlantManager&) = delete;
    KbxPlantManager& operator=(const KbxPlantManager&) = delete;

    // Null when all 99 groups are in use.
    KbxPlantGroup* AddGroup(const std::string& name);
    bool RemoveGroup(int32_t id);
    KbxPlantGroup* GetGroup(int32_t id);
    KbxPlantGroup* FindGroupByName(const std::string& name);
    int32_t GetGroupCount() const;
    KbxPlantGroup* FirstGroup();
    KbxPlantGroup* NextGroup();
    // Null for a bad group, a model already in the group, or a full group.
    KbxPlantModel* AddModel(int32_t groupId, uint32_t modelId);
    KbxPlantModel* FindModel(int32_t groupId, uint32_t modelId);
    bool RemoveModel(int32_t groupId, uint32_t modelId);
    // A model chosen by density (less what is placed) and a scale in its range.
    KbxPlantModel* PickModel(int32_t groupId, uint32_t* modelId, float* scale);
    void SetModified(bool modified) { m_bModified = modified; }
    bool IsModified() const { return m_bModified; }
    void Clear();
    // Nothing happens while unmodified (true). A file that cannot be read
    // leaves the manager empty and answers false.
    [[nodiscard]] bool Load(const char* path);
    // Through a temporary file; false when it cannot be written.
    [[nodiscard]] bool Save(const char* path);

private:
    KbxPlantGroup m_aGroups[MAX_GROUPS + 1];
    uint16_t m_wCursor = 0;
    bool m_bModified = true;
};
