/*
 * Copies the cells of the level and pet tables into their row structs. Three of the tables hold
 * plain numbers, but a pet row also holds three compiled formulas as raw pointers.
 * CGameResTablePet therefore releases a formula when its cell is read again and releases the
 * remaining ones in its destructor.
 */
#include "res_exp.h"

#include "res_expr.h"

bool CGameResTableExp::LoadLine(CResLine& line, SExpInfo* row, bool) {
    row->id = line.Int("ID");
    row->lev = line.Int("lev");
    row->exp = line.Int("exp");
    row->nextNimbus = line.Int("next_nimbus");
    row->nextGold = line.Int("next_gold");
    return true;
}

bool CGameResTableGodExp::LoadLine(CResLine& line, SGodExpInfo* row, bool) {
    row->id = line.Int("ID");
    row->lev = line.Int("lev");
    row->exp = line.Int("exp");
    return true;
}

bool CGameResTableSmallPet::LoadLine(CResLine& line, SSmallPetExp* row, bool) {
    row->id = line.Int("ID");
    row->lev = line.Int("LEV");
    row->nextLevExp = line.Int("NEXT_LEV_EXP");
    row->nextLevTime = line.Int("NEXT_LEV_TIME");
    return true;
}

// Releases through the manager in use now, so that must still be the one that compiled the
// formulas.
CGameResTablePet::~CGameResTablePet() {
    qv_base::QvExprManager& manager = GetResExprManager();
    for (auto& [id, row] : GetRows()) {
        (void)id;
        for (qv_base::QvExpr** expr : {&row->hp, &row->dam, &row->arm}) {
            if (*expr) manager.ReleaseExpr(*expr);
            *expr = nullptr;
        }
    }
}

bool CGameResTablePet::LoadLine(CResLine& line, SPetTypeData* row, bool) {
    row->id = line.Int("ID");
    row->type = line.Int("Type");
    // A row read again replaces its formulas.
    auto compile = [&line](const char* column, qv_base::QvExpr*& formula) {
        // An empty cell leaves the formula as it was: null in a new row, the earlier one in a row
        // read again.
        if (line.IsEmpty(column)) return;
        if (formula) GetResExprManager().ReleaseExpr(formula);
        // The parameter is a reference to the row's pointer, so a text that fails to compile
        // leaves null there, not the released formula.
        formula = ResCompile(line.Text(column));
    };
    compile("Hp", row->hp);
    row->mp = line.Float("Mp");
    row->att = line.Float("Att");
    compile("Dam", row->dam);
    compile("Arm", row->arm);
    row->dodge = line.Float("Dodge");
    return true;
}
