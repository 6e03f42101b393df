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
//   expect log TEXT           the root log holds TEXT
//   click PATH                a left click on the visible widget at PATH (needs StartDesktop)
//   expect shown PATH | expect hidden PATH
// FIELDs: u8:N u16:N u32:N i32:N f32:N str:TEXT (a packet string; "_" is a blank) hex:BYTES.
// A system's tests add lines of their own through SetExtraLines.
#include "world_stage_test_util.h"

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
    CGameUser* user = nullptr;
    int32_t lastAnswer = 0;
    std::string currentSystem;
    qv_base::QvMemPacket outPacket{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};

private:
    bool Expect(std::istringstream& in, std::string& error);
    bool RaiseByName(std::istringstream& in, std::string& error);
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
