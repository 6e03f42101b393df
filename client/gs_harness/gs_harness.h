#pragma once
// The client-system harness: client game systems named by an ini fragment in
// a world of the game tests' scene, with the world stage of a client whose
// interface records what it is asked (client/core's test world), a local
// user, a capturing connection, a fake clock and a runner of text scripts.
//
// - Every message the client sends (1016, 1017, 1, 1019) is captured as its
//   id, decoded header fields and the hex of the rest.
// - The clock is stepped: "tick MS" moves the tick and the seconds, runs the
//   game objects' timers and ticks the world.
// - Message boxes asked through the interface (ShowTextBox) are objects the
//   test answers ("box ok", "box cancel").
// - Server events are raised by name with arguments typed by the event's
//   format; commands go to a system by its id (message 1's header), or as
//   raw bytes.
//
// Script lines (blank lines and '#' comments skipped; a failure names its line):
//   cmd CMD FIELD...          command to the current system (see "system")
//   cmdto SYSID CMD FIELD...  command to a system by id
//   raw HEX                   message 1's body: system id, command, payload
//   event NAME ARG...         a local event; "p" arguments are object ids (0 null)
//   tick MS                   the fake clock
//   system NAME               the current system by its ini name
//   npc ID NPCID X Y          an NPC creature in the scene
//   user level N | user pos X Y
//   expect answer N           the last command's answer
//   expect send HEX           the oldest unread sent message's bytes (message id first)
//   expect nosend             no unread sent message
//   expect box TEXT           the last box's text; "box ok" / "box cancel" answer it
//   expect others keep|close  whether the last box stood over the open ones or closed them
//   expect log TEXT           the root log holds TEXT
//   click PATH                a left click on the visible widget at PATH (needs StartDesktop)
//   expect shown PATH | expect hidden PATH
//   sysevent SYSTEM EVENT ARG...  a server event to a system by its ini name, as message 1014 brings it
//                             ('I' arguments in decimal, 'm' as hex bytes, "-" for none)
//   expect chat TEXT          a system chat line posted (through a "chat = CHarnessChatSystem" system)
//   expect nochat             no unread system chat line
//   expect shortcut TEXT      the oldest unread place on the bars: "skill 5 1 1" (kind id page slot)
//   expect noshortcut | expect saves N
//   remind TEXT               parks a reminder (AddRemind) whose run shows a box with TEXT
//   expect reminders N        the world's pending reminders
// FIELDs: u8:N u16:N u32:N i32:N f32:N str:TEXT (a packet string; "_" is a blank) hex:BYTES.
// A system's tests add lines of their own through SetExtraLines.
#include "world_stage_test_util.h"

#include "client_remind.h"
#include "qv_event_def.h"

#include "qv_clock.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_recording_device.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class CGameSystemImp;

namespace gs_harness {

// A message the client sent.
struct SSentMessage {
    uint16_t id = 0;
    std::vector<uint8_t> bytes;   // the whole message, id first
    // "1 sys=5 cmd=84 | e9 03 00 00 4d 00 00 00" and the like.
    std::string Describe() const;
    std::string Hex() const;
};

// A question box the client showed.
struct SHarnessBox {
    std::string text;
    bool cancel = false;
    std::function<void()> onOk;
    std::function<void()> onCancel;   // a question box's Cancel
    EBoxOthers others = EBoxOthers::Close;   // whether the box closed the open ones
};

// The shortcut bars of the harness's interface: pages 1 to 3 with slots 0 to
// 9 (and the extended grid's 16 rows of 24 columns), a taken place or one
// outside them refused, as the real bars do. Each accepted place is one
// line "kind id page slot" in order.
class CHarnessShortcut final : public IUiShortcut {
public:
    int Load(qv_base::QvMemPacket* packet) override;
    int AddSkillShortcut(int32_t id, int32_t page, int32_t slot) override { return Add("skill", id, page, slot, false); }
    int AddItemShortcut(int32_t id, int32_t page, int32_t slot) override { return Add("item", id, page, slot, false); }
    int AddMiscShortcut(int32_t id, int32_t page, int32_t slot) override { return Add("misc", id, page, slot, false); }
    int AddSkillShortcutAt(int32_t id, int32_t row, int32_t col) override { return Add("skillex", id, row, col, true); }
    int AddItemShortcutAt(int32_t id, int32_t row, int32_t col) override { return Add("itemex", id, row, col, true); }
    bool Save() override {
        ++saves;
        return true;
    }

    std::vector<std::string> placed;
    std::vector<std::string> refused;
    int saves = 0;
    int loads = 0;

private:
    int Add(const char* kind, int32_t id, int32_t a, int32_t b, bool grid);
    std::vector<std::pair<int32_t, int32_t>> m_Taken[2];
};

// "aa bb" or "aabb" to bytes; false for an odd digit count or a non-hex character.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out);
std::string ToHex(const uint8_t* data, size_t size);
// Writes one typed field ("u32:1001"); false, error set, for a bad one.
bool WriteField(qv_base::QvMemPacket& packet, const std::string& field, std::string& error);

struct GsHarnessTest : world_test::WorldStageTest {
    void SetUp() override;
    void TearDown() override;

    // Starts the world's systems from the fragment of the "game system"
    // section and enters the local user (level 10, 1000 money) at (1000,
    // 1000). False when the world does not start (a system's Init failed;
    // the log says which).
    [[nodiscard]] bool Start(const std::string& systems);
    // Before Start: the sample interface (data/ui, the language texts) on a
    // desktop with a recording device, in a scratch working folder; the
    // systems then find their windows there. False when it does not start.
    [[nodiscard]] bool StartDesktop(const std::string& dataDir);
    // Hides the login, role and creation layers, as the world stage does, so
    // that clicks reach the world layer. False without a desktop.
    bool ShowWorldLayer();
    // The widget at the path (borrowed), or null.
    ui::QvUiWidget* Widget(const char* path);
    // A left click through the desktop's input routing; false when the
    // widget is missing or hidden.
    bool Click(const char* path);
    CGameSystemImp* System(const char* name);
    CGameCreature* AddNpc(int32_t objectId, int32_t npcId, float x, float y);
    // Message 1 to a system: its header, then the payload's bytes. The
    // handler's answer (-1 for no such system or command).
    int32_t Command(int32_t systemId, uint16_t command, const std::vector<uint8_t>& payload);
    // A server event to the system as message 1014 brings it (the event's
    // arguments written by its format); false when the system or the event
    // is unknown or the client does not read it.
    bool ServerEvent(const char* system, const char* event, int count, const qv_base::QvArg* args);
    // Parks a reminder through AddRemind whose run shows a box with the text;
    // false when the world keeps no reminders.
    bool Remind(const std::string& text);
    void Tick(int32_t ms);

    // Runs one line; false with error set when it fails.
    bool RunLine(const std::string& line, std::string& error);
    // Runs every line; each failure "NAME:LINE: error". Answers the failures.
    std::vector<std::string> RunScript(std::istream& in, const std::string& name);
    std::vector<std::string> RunScriptFile(const std::string& path);

    using ExtraLines = std::function<bool(const std::string& word, std::istringstream& rest, std::string& error)>;
    // Lines the harness does not know go here first (answers false with an
    // empty error for a word it does not know either).
    void SetExtraLines(ExtraLines extra) { m_fnExtra = std::move(extra); }

    std::vector<SSentMessage> sent;
    size_t sentRead = 0;
    std::vector<SHarnessBox> boxes;
    // System chat lines posted through the harness's chat system
    // ("chat = CHarnessChatSystem" in the fragment), as "CHANNEL FLAGS TEXT".
    std::vector<std::string> chats;
    size_t chatsRead = 0;
    CHarnessShortcut shortcuts;
    size_t shortcutsRead = 0;
    CGameUser* user = nullptr;
    int32_t lastAnswer = 0;
    std::string currentSystem;
    qv_base::QvMemPacket outPacket{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};

private:
    bool Expect(std::istringstream& in, std::string& error);
    bool RaiseByName(std::istringstream& in, std::string& error);
    bool ServerEventLine(std::istringstream& in, std::string& error);
    void OnRemind(aide::CArgList& args);
    ExtraLines m_fnExtra;
    std::vector<std::unique_ptr<CGameCreature>> m_vecOwned;

public:
    // The desktop of StartDesktop (null before).
    std::unique_ptr<qv_test::ScratchDir> m_pDir;
    std::optional<ui::ScopedWorkingDir> m_cwd;
    qv_base::QvSteppedClock m_uiClock{100000, 0};
    qv_base::QvScriptMgr m_uiScripts;
    std::unique_ptr<ui::QvUiDesktop> desktop;
    ui::QvUiRecordingDevice* device = nullptr;   // owned by the desktop
};

}  // namespace gs_harness
