/*
 * Prints the demo preset table and the point table of a data folder, and rehearses how each
 * preset's shortcuts would be placed. Both tables are read before anything goes to out, so a table
 * that fails to load leaves only a message on err and exit status 1. The presets then follow in
 * table order, and each one's shortcuts run through PlaceDefaultShortcuts against a CPrintingBar,
 * which prints the requested places and stores nothing.
 */
#include "qvres_demo.h"

#include "client_hooks.h"
#include "default_shortcuts.h"
#include "gs_demo_clt.h"

#include <ostream>
#include <vector>

namespace {

// Joins with ";" and turns an empty list into "-", so {3, 7} gives "3;7" and a preset without
// gloves still shows a value.
std::string Join(const std::vector<int>& list) {
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) text += (i ? ";" : "") + std::to_string(list[i]);
    return text.empty() ? "-" : text;
}

// Writes each place the walk asks for; every place inside pages 1 to 3 is taken.
class CPrintingBar final : public IUiShortcut {
public:
    explicit CPrintingBar(std::ostream& out) : m_Out(out) {}
    int Load(qv_base::QvMemPacket*) override { return 0; }
    int AddSkillShortcut(int32_t id, int32_t page, int32_t slot) override { return Put("skill", id, page, slot); }
    int AddItemShortcut(int32_t id, int32_t page, int32_t slot) override { return Put("item", id, page, slot); }
    int AddMiscShortcut(int32_t id, int32_t page, int32_t slot) override { return Put("misc", id, page, slot); }
    int AddSkillShortcutAt(int32_t, int32_t, int32_t) override { return 0; }
    int AddItemShortcutAt(int32_t, int32_t, int32_t) override { return 0; }
    bool Save() override { return false; }

private:
    // Only the page decides the answer: page 3 returns 1, page 4 prints the refusal and returns 0.
    // No place is remembered, so the same slot asked for twice is accepted twice.
    int Put(const char* kind, int32_t id, int32_t page, int32_t slot) {
        m_Out << "    " << kind << " " << id << " on page " << page << " slot " << slot
              << (page > 3 ? " (refused: past page 3)" : "") << "\n";
        return page <= 3 ? 1 : 0;
    }
    // Borrowed, so the stream must outlive the bar.
    std::ostream& m_Out;
};

}  // namespace

int ShowDemo(const std::string& dataDir, std::ostream& out, std::ostream& err) {
    // "data" and "data/" both become "data/local/common/"; an empty dataDir gives "local/common/",
    // relative to the working directory.
    const std::string common = dataDir + (dataDir.empty() || dataDir.back() == '/' ? "" : "/") + "local/common/";
    std::vector<SDemoUser> users;
    std::vector<SDemoPoint> points;
    const std::string userPath = common + CGameSystemDemoClt::USER_TABLE;
    const std::string pointPath = common + CGameSystemDemoClt::POINT_TABLE;
    if (!CGameSystemDemoClt::ReadUsers(userPath, users)) {
        err << "qvres: " << userPath << " does not load (a csv table with an \"ID\" column)\n";
        return 1;
    }
    if (!CGameSystemDemoClt::ReadPoints(pointPath, points)) {
        err << "qvres: " << pointPath << " does not load (a csv table with an \"ID\" column)\n";
        return 1;
    }
    out << userPath << ": " << users.size() << " preset(s)\n";
    for (size_t i = 0; i < users.size(); ++i) {
        const SDemoUser& u = users[i];
        out << "preset " << i << " (ID " << u.id << "): model " << u.modelId << ", party " << u.party << "\n"
            << "  dress " << Join(u.dress) << ", glove " << Join(u.glove) << ", shoes " << Join(u.shoes) << ", weapon "
            << Join(u.weapon) << "\n"
            << "  skill " << Join(u.skill) << ", normal skill " << Join(u.normalSkill) << "\n";
        // Three dresses with three gloves but two pairs of shoes trigger the warning; surplus
        // gloves or shoes do not.
        if (u.glove.size() < u.dress.size() || u.shoes.size() < u.dress.size())
            out << "  warning: fewer gloves or shoes than dresses: those dresses are never sent\n";
        out << "  shortcuts (" << u.shortcuts.size() << "):\n";
        CPrintingBar bar(out);
        (void)PlaceDefaultShortcuts(&bar, u.shortcuts, [&out](const std::string& line) {
            out << "    chat line: " << line << "\n";
        });
        out << "  readme: " << u.readme << "\n";
    }
    out << pointPath << ": " << points.size() << " point(s)\n";
    for (size_t i = 0; i < points.size(); ++i)
        out << "point " << i << " (ID " << points[i].id << "): " << points[i].x << ", " << points[i].y << "\n";
    return 0;
}
