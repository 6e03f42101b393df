/*
 * Fills the rows of four creature tables and keeps one value shared between them, the highest
 * model id read so far. The model reader raises that value line by line, and the pose reader later
 * sizes each row's time array from it, so models must be loaded before poses. The value outlives
 * the table objects and falls only through ResetResMaxModelId. The line readers here accept each
 * line, and several unusable cells get a default instead.
 */
#include "res_model.h"

#include <cstdio>

namespace {
int16_t g_nMaxModelId = 0;
}  // namespace

int16_t GetResMaxModelId() { return g_nMaxModelId; }
void ResetResMaxModelId() { g_nMaxModelId = 0; }

bool CGameResTableModel::LoadLine(CResLine& line, SModel* row, bool) {
    row->id = int16_t(line.Int("ID"));
    // The comparison uses the id after its cut to 16 bits, so 40000 becomes -25536 and leaves the
    // maximum alone.
    if (row->id > g_nMaxModelId) g_nMaxModelId = row->id;
    row->dynamic = line.Flag("dynamic");
    row->waitingPoseCount = uint8_t(line.Int("waitingPoseCount"));
    float scale[3] = {1.0f, 1.0f, 1.0f};
    // sscanf stops at the first part it cannot read: "2" gives 2, 1, 1 and an empty cell leaves 1,
    // 1, 1. The row is kept in both cases.
    const int read = std::sscanf(line.Cell("modelScale"), "%f;%f;%f", &scale[0], &scale[1], &scale[2]);
    if (read < 3) ResLogError("CGameResTableModel::Load: parse \xC4\xA3\xD0\xCD\xCB\xF5\xB7\xC5 error.\n");
    for (int i = 0; i < 3; ++i) row->modelScale[i] = scale[i];
    row->visible = line.Float("visible");
    row->act = line.Text("act");
    row->hitPoint = line.Text("hitPoint");
    row->dotHitPoint = line.Text("dotHitPoint");
    if (row->dotHitPoint.empty()) row->dotHitPoint = row->hitPoint;
    row->replaceSkin = line.Text("replaceSkin");
    row->replaceMat = line.Text("replaceMat");
    row->hairSkin = line.Text("hairSkin");
    row->headSkin = line.Text("headSkin");
    row->bodySkin = line.Text("bodySkin");
    row->handSkin = line.Text("handSkin");
    row->footSkin = line.Text("footSkin");
    row->party = line.Int("party");
    row->weapon1 = line.Text("weapon1");
    row->weapon1Link = line.Text("weapon1Link");
    row->weapon1DrawInLink = line.Text("weapon1DrawInLink");
    row->weapon2 = line.Text("weapon2");
    row->weapon2Link = line.Text("weapon2Link");
    row->weapon2DrawInLink = line.Text("weapon2DrawInLink");
    row->modelRadius = line.Float("modelRadius");
    row->moveType = line.Int("moveType");
    row->moveSpeed = line.Int("moveSpeed");
    if (row->moveSpeed < 1) row->moveSpeed = 80;
    row->vanishType = line.Int("vanishType");
    row->deadModel = line.Text("deadModel");
    row->bornModel = line.Text("bornModel");
    row->linkEffect = line.Text("linkEffect");
    row->linkBone = line.Text("linkBone");
    row->headIcon = line.Text("headIcon");
    row->bCache = line.Flag("bCache");
    return true;
}

bool CGameResTableActor::LoadLine(CResLine& line, SActor* row, bool) {
    row->id = int16_t(line.Int("ID"));
    row->modelId = line.Int("ModelID");
    row->careerName = line.Text("CareerName");
    const std::vector<int32_t> born = ResSplitInt(line.Text("BornPosition"), true);
    if (born.size() == 2) {
        row->bornPosX = born[0];
        row->bornPosY = born[1];
    }
    row->readme = line.Text("Readme");
    return true;
}

bool CGameResTablePose::LoadLine(CResLine& line, SPoseInfo* row, bool) {
    row->ePoseID = line.Int("ID");
    row->name = line.Text("Name");
    // szName points into this row's own string, so the row must stay in place and its name
    // unchanged while szName is used.
    row->szName = row->name.c_str();
    const int16_t maxModel = GetResMaxModelId();
    row->times.assign(size_t(maxModel < 0 ? 0 : maxModel) + 1, 0);
    // With a maximum of 9, ten entries get the time. With a maximum of 0, the single entry stays
    // 0.
    if (maxModel > 0) row->times.assign(row->times.size(), line.Int("Time"));
    m_mapNames.emplace(row->name, row);
    return true;
}

SPoseInfo* CGameResTablePose::FindByName(const char* name) const {
    if (!name) return nullptr;
    auto it = m_mapNames.find(name);
    return it == m_mapNames.end() ? nullptr : it->second;
}

bool CGameResTableAiPriority::LoadLine(CResLine& line, SAiPriority* row, bool) {
    row->iCmdID = line.Int("ID");
    row->exePri = line.Int("ExePri");
    row->quePri = line.Int("QuePri");
    row->onlyExec = line.Flag("OnlyExec");
    return true;
}
