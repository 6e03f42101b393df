/*
 * Shows an NPC row as a pet, both as table data and as the record that taming would create.
 * ShowPet checks the id and folder, starts the event and object systems and loads the tables;
 * PrintPet then prints the row and its pet row, makes the NPC in a world of its own and passes it
 * to an empty SUserPetData. The tables must stay loaded until PrintPet returns, because the row it
 * reads belongs to them.
 */
#include "qvres_pet.h"

#include "game_world.h"
#include "gs_npc.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_object.h"
#include "qvres_app.h"
#include "res_exp.h"
#include "res_loader.h"
#include "res_npc.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Tells a missing formula, "(none)", from one whose text cannot be given, "(formula)", as when
// GetText returns false.
std::string FormulaText(qv_base::QvExpr* expr) {
    if (expr == nullptr) return "(none)";
    char text[256] = {};
    return expr->GetText(text, int(sizeof(text))) ? std::string(text) : std::string("(formula)");
}

void PrintPet(const SNpc& row, std::ostream& out) {
    out << "npc " << row.id << " \"" << row.name << "\": level " << row.lev << ", tame type " << row.tameType
        << (row.title != 0 ? ", titled" : "") << "\n";
    out << "  foods:";
    for (int32_t food : row.foods) out << " " << food;
    out << (row.foods.empty() ? " none" : "") << "\n  pet skills:";
    for (const SNpcSkill& skill : row.petSkills) out << " " << skill.skillId;
    out << (row.petSkills.empty() ? " none" : "") << "\n";
    // Either a zero tame type or a title is enough. The output goes on regardless, so the pet row
    // and the record are still tried.
    if (row.tameType == 0 || row.title != 0) out << "  cannot be tamed\n";
    if (const SPetTypeData* pet = GetPetRes(row.tameType)) {
        out << "  pet row " << pet->id << ": type " << pet->type << ", hp " << FormulaText(pet->hp) << ", mp " << pet->mp
            << ", att " << pet->att << ", dam " << FormulaText(pet->dam) << ", arm " << FormulaText(pet->arm)
            << ", dodge " << pet->dodge << "\n";
    } else if (row.tameType != 0) {
        // Printed only for a nonzero type, since zero was already reported as not tameable.
        out << "  no pet row " << row.tameType << "\n";
    }
    // Local to the call; the NPC is never put into a scene, as the record is made from the object
    // alone.
    CGameWorld world;
    auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(GetNpcClassIdForType(row.Type), 0, 0, 0));
    if (npc == nullptr) return;
    npc->SetNpcId(row.id);
    (void)npc->InitFromClass();
    SUserPetData data;
    // Null when no record was made; the line about the new pet is then left out without a message.
    const SPetRecord* made = data.AddPetFromNpc(npc);
    if (made != nullptr) {
        const SCreatureAttr& a = made->m_attr;
        out << "  a new pet: slot " << made->m_nSlotId << (made->m_byState == 1 ? ", carried" : "") << ", enjoy "
            << made->m_nEnjoyRate << ", close " << made->m_wCloseRate << ", level " << a.Level << ", hp " << a.Hp
            << ", energy " << a.Energy << "/" << a.MaxEnergy.m_nBase << ", skills";
        for (const SPetSkill& skill : made->m_aSkills) out << " " << skill.m_nSkillId;
        out << "\n";
    }
    // Comes after the last use of the NPC and the record.
    world.Shutdown();
}

}  // namespace

// Status is 0 for a row that was found, even if it cannot be tamed, 1 for a failed folder,
// catalogue or row, and 2 for a bad id.
int ShowPet(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
            std::ostream& err) {
    char* end = nullptr;
    const long id = std::strtol(idText.c_str(), &end, 10);
    // "7a" is refused for its tail, 0 and 32768 for the range, so the later cast to int32_t loses
    // nothing.
    if (idText.empty() || *end != 0 || id <= 0 || id > 32767) {
        err << "qvres: '" << idText << "' is no NPC id (1..32767)\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    int status = 0;
    if (!qvDeclareAll()) {
        err << "qvres: the event catalogue is inconsistent\n";
        status = 1;
    } else {
        SResLoadOptions options;
        // The load's result is dropped, so the lookup of the row alone decides between status 0
        // and 1.
        options.bKeepGoing = true;
        (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
        if (const SNpc* row = GetNpcRes(int32_t(id))) {
            PrintPet(*row, out);
        } else {
            err << "qvres: no NPC " << id << " in " << dataDir << "\n";
            status = 1;
        }
        ReleaseAllResTables();
    }
    // Shuts down in the reverse order of the start, on the failed path too.
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
    return status;
}
