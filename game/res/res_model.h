#pragma once
// The model, actor, pose and AI priority tables: how creatures look and act.
// The pose table sizes its per-model time arrays by the largest model id the
// model table has read, so the model table is read first. Main thread only.
#include "res_table.h"

#include <string>
#include <unordered_map>
#include <vector>

struct SModel {
    int16_t id = 0;
    bool dynamic = false;
    uint8_t waitingPoseCount = 0;
    float modelScale[3] = {1.0f, 1.0f, 1.0f};
    float visible = 0.0f;
    std::string act;
    std::string hitPoint;
    std::string dotHitPoint;
    std::string replaceSkin;
    std::string replaceMat;
    std::string hairSkin;
    std::string headSkin;
    std::string bodySkin;
    std::string handSkin;
    std::string footSkin;
    int32_t party = 0;
    std::string weapon1;
    std::string weapon1Link;
    std::string weapon1DrawInLink;
    std::string weapon2;
    std::string weapon2Link;
    std::string weapon2DrawInLink;
    float modelRadius = 0.0f;
    int32_t moveType = 0;
    int32_t moveSpeed = 0;
    int32_t vanishType = 0;
    std::string deadModel;
    std::string bornModel;
    std::string linkEffect;
    std::string linkBone;
    std::string headIcon;
    bool bCache = false;
};

struct SActor {
    int16_t id = 0;
    int32_t modelId = 0;
    std::string careerName;
    int32_t bornPosX = 0;
    int32_t bornPosY = 0;
    std::string readme;
};

struct SPoseInfo {
    int32_t ePoseID = 0;
    const char* szName = "";
    // One entry per model id from 0 to the largest model id known when the row was read.
    std::vector<int32_t> times;
    std::string name;

    // The time of the pose for a model; 0 for a model id outside the array.
    int32_t GetTime(int32_t modelId) const {
        return modelId >= 0 && size_t(modelId) < times.size() ? times[size_t(modelId)] : 0;
    }
};

struct SAiPriority {
    int32_t iCmdID = 0;
    int32_t exePri = 0;
    int32_t quePri = 0;
    bool onlyExec = false;
};

// The largest model id the model table has read (16-bit, starting at 0).
int16_t GetResMaxModelId();
void ResetResMaxModelId();

class CGameResTableModel : public CGameResTable<SModel> {
public:
    bool LoadLine(CResLine& line, SModel* row, bool overlay) override;
};

class CGameResTableActor : public CGameResTable<SActor> {
public:
    bool LoadLine(CResLine& line, SActor* row, bool overlay) override;
};

class CGameResTablePose : public CGameResTable<SPoseInfo> {
public:
    bool LoadLine(CResLine& line, SPoseInfo* row, bool overlay) override;
    // The first row read under the name; null when none (or name is null).
    SPoseInfo* FindByName(const char* name) const;

private:
    std::unordered_map<std::string, SPoseInfo*> m_mapNames;
};

class CGameResTableAiPriority : public CGameResTable<SAiPriority> {
public:
    bool LoadLine(CResLine& line, SAiPriority* row, bool overlay) override;
};
