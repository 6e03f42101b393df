#pragma once
// The experience, god experience, small pet and pet tables. The first three
// are found by level (their "ID"); the pet table by pet type, with attribute
// formulas compiled by the expression manager and owned by the table. None of
// the readers refuses a line. Main thread only.
#include "qv_expression.h"
#include "res_table.h"

struct SExpInfo {
    int32_t id = 0;
    int32_t lev = 0;
    int32_t exp = 0;
    int32_t nextNimbus = 0;
    int32_t nextGold = 0;
};

struct SGodExpInfo {
    int32_t id = 0;
    int32_t lev = 0;
    int32_t exp = 0;
};

struct SSmallPetExp {
    int32_t id = 0;
    int32_t lev = 0;
    int32_t nextLevExp = 0;
    int32_t nextLevTime = 0;
};

struct SPetTypeData {
    int32_t id = 0;
    int32_t type = 0;
    qv_base::QvExpr* hp = nullptr;
    float mp = 0.0f;
    float att = 0.0f;
    qv_base::QvExpr* dam = nullptr;
    qv_base::QvExpr* arm = nullptr;
    float dodge = 0.0f;
};

class CGameResTableExp : public CGameResTable<SExpInfo> {
public:
    bool LoadLine(CResLine& line, SExpInfo* row, bool overlay) override;
};

class CGameResTableGodExp : public CGameResTable<SGodExpInfo> {
public:
    bool LoadLine(CResLine& line, SGodExpInfo* row, bool overlay) override;
};

class CGameResTableSmallPet : public CGameResTable<SSmallPetExp> {
public:
    bool LoadLine(CResLine& line, SSmallPetExp* row, bool overlay) override;
};

class CGameResTablePet : public CGameResTable<SPetTypeData> {
public:
    CGameResTablePet() = default;
    ~CGameResTablePet() override;
    bool LoadLine(CResLine& line, SPetTypeData* row, bool overlay) override;
};
