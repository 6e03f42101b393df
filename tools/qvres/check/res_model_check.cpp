/*
 * Checks that the actors, skins and effects named by the model, ride, hair and head tables can be
 * loaded and have the bones and poses asked of them. CheckModelFiles drives one Checker, whose
 * actor cache and problem count are shared by all the passes. The model rows go first, because
 * they also collect the user actors that the hair and head skins are later compared with. A
 * problem is printed and counted and the walk goes on; only a missing actor folder ends it early.
 */
#include "res_model_check.h"

#include "qv_actor.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "res_loader.h"
#include "res_model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using qv_base::QV_Actor;
using qv_base::QV_ObjectData;
using qv_base::QV_SkelSkin;
using qv_base::QV_Skin;

// Effects the creature presentation adds by name, whatever the tables say.
const char* const PRESENT_EFFECTS[] = {"eff_shadow", "eff_corpse", "eff_ride"};
// Poses every body that moves is asked for, and what users are asked beyond them.
const char* const BODY_POSES[] = {"wait", "walk", "die", "dead"};
const char* const USER_POSES[] = {"hurt", "sitdown", "stun", "wait_fight"};

// Owns the actors it loads until it is destroyed itself, so the plain pointers that Actor hands
// out, also those kept in userActors, stay valid for the whole check.
class Checker {
public:
    Checker(const std::string& dataDir, std::ostream& out) : m_out(out) {
        // "data" and "data/" both become "data/model/actor/". An empty folder name stays relative
        // and gives "model/actor/".
        m_strRoot = dataDir;
        if (!m_strRoot.empty() && m_strRoot.back() != '/') m_strRoot += '/';
        m_strRoot += "model/actor/";
    }
    int Problems() const { return m_nProblems; }

    void Problem(const std::string& where, const std::string& what) {
        ++m_nProblems;
        m_out << "ERRO: " << where << ": " << what << "\n";
    }

    // The actor of that name, loaded once; null (with one problem line) when it is missing.
    QV_Actor* Actor(const std::string& where, const std::string& name) {
        auto found = m_mapActors.find(name);
        if (found != m_mapActors.end()) {
            // A null entry is a name that failed before. It is reported again without a new load,
            // so that each row naming it gets its own line.
            if (!found->second) Problem(where, "no actor \"" + name + "\"");
            return found->second.get();
        }
        std::unique_ptr<QV_Actor> actor;
        if (!Safe(where, name)) {
            // Safe has already printed the problem, so the name is only remembered as missing.
            m_mapActors.emplace(name, nullptr);
            return nullptr;
        }
        {
            std::unique_ptr<QV_ObjectData> data(qv_base::qvLoadObjectData(Path(name, ".qva").c_str()));
            // data owns the object until the cast shows it to be an actor; release then hands that
            // same object to actor, so it has one owner at a time. An object of another type is
            // deleted together with data.
            if (auto* made = dynamic_cast<QV_Actor*>(data.get())) {
                (void)data.release();
                actor.reset(made);
                // An actor that does not build counts as missing, and is cached and reported like
                // one.
                if (!actor->Build()) actor.reset();
            }
        }
        // Taken before the move, which leaves actor empty; the object itself stays at the same
        // address inside the map.
        QV_Actor* result = actor.get();
        m_mapActors.emplace(name, std::move(actor));
        if (result == nullptr) Problem(where, "no actor \"" + name + "\" (" + Path(name, ".qva") + ")");
        return result;
    }

    // A skin file that exists and whose every bone the actor has.
    void Skin(const std::string& where, const std::string& name, const QV_Actor* actor) {
        if (!Safe(where, name)) return;
        std::unique_ptr<QV_ObjectData> data(qv_base::qvLoadObjectData(Path(name, ".qvs").c_str()));
        auto* skin = dynamic_cast<QV_Skin*>(data.get());
        if (skin == nullptr) return Problem(where, "no skin \"" + name + "\" (" + Path(name, ".qvs") + ")");
        auto* skel = dynamic_cast<QV_SkelSkin*>(skin);
        // Only a skeletal skin can be compared with bones, and only when the actor was loaded.
        // Otherwise the check ends with the file having loaded as a skin.
        if (skel == nullptr || actor == nullptr) return;
        for (const auto& vertex : skel->m_vecVertices) {
            for (const auto& influence : vertex.m_vecInfluences) {
                // Bone numbers start at 0: an actor with 30 bones has 0 to 29, so 30 is reported.
                // The first bad number ends the scan, which keeps it to one line per skin.
                if (influence.m_byBone >= actor->m_vecBones.size()) {
                    return Problem(where, "the skin \"" + name + "\" uses bone " + std::to_string(influence.m_byBone) +
                                              ", which the actor lacks");
                }
            }
        }
    }

    void Bone(const std::string& where, QV_Actor* actor, const std::string& bone, const char* column) {
        // An empty cell names no bone and is no problem. A null actor was reported when it failed
        // to load, so its bones add no further lines.
        if (actor == nullptr || bone.empty()) return;
        if (actor->FindBone(bone.c_str()) == nullptr)
            Problem(where, std::string(column) + " names bone \"" + bone + "\", which the actor lacks");
    }

    void Pose(const std::string& where, QV_Actor* actor, const std::string& pose) {
        // A null actor is passed over here too, so one missing file does not bring a line for
        // every pose.
        if (actor != nullptr && actor->FindPose(pose.c_str()) == nullptr)
            Problem(where, "the actor has no pose \"" + pose + "\"");
    }

    // An effect: an actor that plays "effect".
    void Effect(const std::string& where, const std::string& name) {
        if (QV_Actor* actor = Actor(where, name)) Pose(where, actor, "effect");
    }

private:
    // Names from the tables stay inside the data folder.
    bool Safe(const std::string& where, const std::string& name) {
        const bool bad = name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos ||
                         ("/" + name + "/").find("/../") != std::string::npos ||
                         ("\\" + name + "\\").find("\\..\\") != std::string::npos;
        if (bad) Problem(where, "the name \"" + name + "\" leaves the data folder");
        return !bad;
    }
    std::string Path(std::string name, const char* extension) const {
        // The tables may write folders with backslashes: the name "npc\wolf" with ".qva" ends in
        // "npc/wolf.qva". The name is a copy, so messages still show it as the table has it.
        std::replace(name.begin(), name.end(), '\\', '/');
        return m_strRoot + name + extension;
    }

    std::ostream& m_out;
    std::string m_strRoot;
    int m_nProblems = 0;
    std::map<std::string, std::unique_ptr<QV_Actor>> m_mapActors;
};

// The rows of a small comma-separated table, keyed by the header's column names.
std::vector<std::map<std::string, std::string>> ReadRows(const std::string& file) {
    std::vector<std::map<std::string, std::string>> rows;
    // A file that cannot be opened gives no rows. Binary mode can leave a carriage return at the
    // line end, which split removes so that it does not stick to the last cell or column name.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::vector<std::string> header;
    auto split = [](std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::vector<std::string> cells;
        // Every comma separates and quotes mean nothing special. A comma at the end adds no empty
        // cell: "a,b," gives two cells.
        std::stringstream cellsIn(text);
        std::string cell;
        while (std::getline(cellsIn, cell, ',')) cells.push_back(cell);
        return cells;
    };
    while (std::getline(in, line)) {
        std::vector<std::string> cells = split(line);
        // The first line that yields a cell is the header, so blank lines above it are skipped.
        if (header.empty()) {
            header = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        // Cells are paired with columns up to the shorter of the two. Under "a,b,c" the line "1,2"
        // gets no key "c" at all, so a column that may be absent has to be looked up with find.
        // Blank lines make no row.
        for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

int CheckModelFiles(const std::string& dataDir, const std::string& commonDir, std::ostream& out) {
    Checker check(dataDir, out);
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(dataDir) / "model" / "actor", ec)) {
        // One line instead of one per name: the folder itself is what is missing.
        check.Problem("model/actor", "no such folder; the creatures' actors, skins and effects are not checked");
        return check.Problems();
    }
    const auto rides = ReadRows(commonDir + "table/ride.csv");
    std::map<int32_t, QV_Actor*> userActors;   // by party
    for (int32_t id = 0; id <= GetResMaxModelId(); ++id) {
        const SModel* row = GetModelRes(id);
        // Ids may have gaps, and an id without a row is not a problem.
        if (row == nullptr) continue;
        const std::string where = "model.csv: model " + std::to_string(id);
        QV_Actor* actor = check.Actor(where, row->act);
        // Doors ("open") and flags ("stick") stand still: "wait" is all they are asked for besides their own poses.
        const bool still = actor != nullptr && (actor->FindPose("open") != nullptr || actor->FindPose("stick") != nullptr);
        for (const char* pose : BODY_POSES) {
            if (std::string(pose) != "wait" && still) continue;
            check.Pose(where, actor, pose);
        }
        // A count of 1 asks for "waiting", and 2 or more also for "waiting01"; a count of 3 asks
        // for nothing further.
        if (row->waitingPoseCount >= 1) check.Pose(where, actor, "waiting");
        if (row->waitingPoseCount >= 2) check.Pose(where, actor, "waiting01");
        if (row->dynamic) {
            for (const char* pose : USER_POSES) check.Pose(where, actor, pose);
            // Each dynamic model is tried with each mount, so 4 such models and 3 mounts make 12
            // pose checks. The message names both sides of the pair.
            for (const auto& ride : rides) check.Pose(where + " riding " + ride.at("model"), actor, ride.at("ride_pose"));
            // emplace keeps the first entry: when models 1 and 5 share a party, the actor of model
            // 1 stands for it.
            if (actor != nullptr) userActors.emplace(row->party, actor);
        }
        check.Bone(where, actor, row->hitPoint, "hitPoint");
        check.Bone(where, actor, row->dotHitPoint, "dotHitPoint");
        check.Bone(where, actor, row->linkBone, "linkBone");
        check.Bone(where, actor, row->weapon1Link, "weapon1Link");
        check.Bone(where, actor, row->weapon1DrawInLink, "weapon1DrawInLink");
        check.Bone(where, actor, row->weapon2Link, "weapon2Link");
        check.Bone(where, actor, row->weapon2DrawInLink, "weapon2DrawInLink");
        for (const std::string* skin : {&row->replaceSkin, &row->hairSkin, &row->headSkin, &row->bodySkin,
                                        &row->handSkin, &row->footSkin}) {
            // An empty column means the model has no such part. It must be skipped here, because
            // Safe reports an empty name as a problem.
            if (!skin->empty()) check.Skin(where, *skin, actor);
        }
        for (const std::string* weapon : {&row->weapon1, &row->weapon2}) {
            // The pointer is not needed: loading the weapon is the check, and Actor reports a
            // failure itself.
            if (!weapon->empty()) (void)check.Actor(where, *weapon);
        }
        if (!row->linkEffect.empty()) check.Effect(where, row->linkEffect);
        // Type 4 requires a second actor, which must have both death poses. Its messages carry "
        // dead" after the model id to tell them from those of the living actor.
        if (row->vanishType == 4) {
            if (row->deadModel.empty()) {
                check.Problem(where, "\"vanishType\" 4 without a \"deadModel\"");
            } else if (QV_Actor* dead = check.Actor(where + " dead", row->deadModel)) {
                check.Pose(where + " dead", dead, "die");
                check.Pose(where + " dead", dead, "dead");
            }
        }
    }
    for (const auto& ride : rides) {
        const std::string where = "ride.csv: mount " + ride.at("model");
        QV_Actor* mount = check.Actor(where, ride.at("model"));
        // The last argument is a phrase instead of a column name, so the line reads: the rider's
        // seat names bone "B_ride", which the actor lacks.
        check.Bone(where, mount, "B_ride", "the rider's seat");
        check.Pose(where, mount, "wait");
        check.Pose(where, mount, "walk");
    }
    for (const char* kind : {"hair", "head"}) {
        // The kind gives both the file and the column: "hair" reads new_role_hair.csv and its
        // hairSkin column.
        const std::string file = std::string("new_role_") + kind + ".csv";
        for (const auto& row : ReadRows(commonDir + "table/" + file)) {
            const auto skin = row.find(std::string(kind) + "Skin");
            if (skin == row.end() || skin->second.empty()) continue;
            const auto party = row.find("party");
            // Stays null when the row has no party or no user model has that party; Skin then
            // tests the file alone, without the bones.
            QV_Actor* actor = nullptr;
            if (party != row.end()) {
                const auto user = userActors.find(std::atoi(party->second.c_str()));
                if (user != userActors.end()) actor = user->second;
            }
            check.Skin(file + ": " + skin->second, skin->second, actor);
        }
    }
    for (const char* effect : PRESENT_EFFECTS) check.Effect("presentation", effect);
    return check.Problems();
}
