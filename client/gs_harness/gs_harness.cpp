/*
 * Drives client game systems from line scripts inside a test fixture and compares what they send,
 * say and show with what a script expects. Start makes the systems from an ini fragment and brings
 * in a user; RunScript then hands lines to RunLine, which calls command handlers, raises events,
 * moves the clock or clicks widgets. Sent packets, chat lines, boxes and shortcuts pile up in
 * lists of the fixture, and Expect reads three of them through cursors, so order counts. SetUp
 * must have put the recording interface and the send capture in place first, and TearDown takes
 * things apart in a fixed order because they point at one another.
 */
#include "gs_harness.h"

#include "client_globals.h"
#include "client_test_desktop.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_system.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "qv_clock.h"
#include "qv_event_queue.h"
#include "qv_decl_shared_events.h"
#include "qv_ini.h"
#include "qv_log.h"

#include <deque>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace gs_harness {

namespace {

// The test interface with the boxes as objects the harness answers.
class CHarnessUi final : public RecordingClientUi {
public:
    // The references bind to the fixture's own members, so the interface must not outlive the
    // fixture. The desktop comes as a reference to its unique_ptr because it does not exist yet
    // when SetUp installs this object; GetDesktop gives null until StartDesktop fills it.
    CHarnessUi(std::vector<SHarnessBox>& boxes, std::unique_ptr<ui::QvUiDesktop>& desktop, CHarnessShortcut& shortcuts)
        : m_Boxes(boxes), m_Desktop(desktop), m_Shortcuts(shortcuts) {}
    ui::QvUiDesktop* GetDesktop() override { return m_Desktop.get(); }
    IUiShortcut* GetShortcut() override { return &m_Shortcuts; }
    // Adding does not look for duplicates, while removing erases every entry equal to the frame,
    // so a frame added twice is gone after one removal.
    void AddEscapeWindow(ui::QvUiWidget* frame) override { escape.push_back(frame); }
    void RemoveEscapeWindow(ui::QvUiWidget* frame) override { std::erase(escape, frame); }
    std::vector<ui::QvUiWidget*> escape;   // not held: the desktop keeps them
    // Nothing is drawn: the box goes to the back of the list with its OK handler, where "expect
    // box" reads it and "box ok" runs it. The cancel handler stays empty even when showCancel is
    // true. True tells the caller that the box was shown.
    bool ShowTextBox(EBoxOthers others, const std::string& text, bool showCancel, std::function<void()> onOk) override {
        m_Boxes.push_back({text, showCancel, std::move(onOk), {}, others});
        calls.push_back("box " + text);
        return true;
    }
    // Works as ShowTextBox does, but with a cancel button in any case and a handler for it, which
    // "box cancel" runs.
    bool ShowQuestionBox(EBoxOthers others, const std::string& text, std::function<void()> onOk,
                         std::function<void()> onCancel) override {
        m_Boxes.push_back({text, true, std::move(onOk), std::move(onCancel), others});
        calls.push_back("box " + text);
        return true;
    }

private:
    std::vector<SHarnessBox>& m_Boxes;
    std::unique_ptr<ui::QvUiDesktop>& m_Desktop;
    CHarnessShortcut& m_Shortcuts;
};

// Where the harness's chat system writes (the running test's list).
std::vector<std::string>* g_pChats = nullptr;

// A chat system that records the system lines posted instead of showing them.
class CHarnessChatSystem final : public CGameSystemChatShared {
    QV_OBJECT_DECLARE(CHarnessChatSystem)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Recorded as channel, flags and text, parted by single blanks: channel 3, flags 0 and "hello"
    // give "3 0 hello", which is the form an "expect chat" line must have. Without a running test
    // the line is dropped.
    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature*, CGameCreature*, SChatItemPacket*,
                       int32_t flags) override {
        if (g_pChats != nullptr) g_pChats->push_back(std::to_string(channel) + " " + std::to_string(flags) + " " + text);
    }
    // The item ids are left out of the record, so a script sees such a line just as it sees a
    // plain one.
    void SendSystemMsgWithItemIds(int32_t channel, const std::string& text, intptr_t, intptr_t, int32_t flags,
                                  const int32_t*, int32_t) override {
        SendSystemMsg(channel, text, nullptr, nullptr, nullptr, flags);
    }
};

// A system that does nothing: it pads a fragment so that the systems under
// test get the ids the server gives them.
class CHarnessIdleSystem final : public CGameSystemImp {
    QV_OBJECT_DECLARE(CHarnessIdleSystem)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Gives 0 to 15 for a digit in either case and -1 for other characters, which ParseHex takes as
// the sign to stop.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Base 0 lets a script write decimal or hex, so "0x10" is 16; a leading zero means octal, so "010"
// is 8. The whole text must be used up and must fit a long long, or out stays as it was. The cast
// then narrows to T, so "-1" becomes 65535 for a uint16_t.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || end == nullptr || *end != 0 || errno != 0) return false;
    out = T(value);
    return true;
}

// After a word has been read with >>, the stream still stands on the blank that follows it, so
// leading blanks are cut here. Trailing blanks stay and count in the comparisons that Expect
// makes.
std::string RestOf(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rest.substr(start);
}

}  // namespace

QV_EVENT_MAP_NONE(CHarnessIdleSystem);
QV_OBJECT_IMPLEMENT(CHarnessIdleSystem, CGameSystemImp, 0);
QV_EVENT_MAP_NONE(CHarnessChatSystem);
QV_OBJECT_IMPLEMENT(CHarnessChatSystem, CGameSystemChatShared, 0);

// Returns 0 for success and 1 for failure. The block is read but its content is not looked at; the
// loads counter is what a test can check.
int CHarnessShortcut::Load(qv_base::QvMemPacket* packet) {
    const void* block = nullptr;
    int32_t length = 0;
    if (packet == nullptr || !packet->ReadBlock(block, length)) return 1;
    ++loads;
    return 0;
}

// Keeps two separate sets of taken places. On the grid, a runs from 0 to 15 and b from 0 to 23;
// off it, a runs from 1 to 3 and b from 0 to 9. So ("item", 5, 1, 9) off the grid is placed as
// "item 5 1 9" and returns 1, a second call for place 1, 9 is refused with 0, and a = 0 is refused
// as outside. The same pair on the grid is still free.
int CHarnessShortcut::Add(const char* kind, int32_t id, int32_t a, int32_t b, bool grid) {
    const std::string line = std::string(kind) + " " + std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b);
    const bool inside = grid ? (a >= 0 && a < 16 && b >= 0 && b < 24) : (a >= 1 && a <= 3 && b >= 0 && b <= 9);
    std::vector<std::pair<int32_t, int32_t>>& taken = m_Taken[grid ? 1 : 0];
    if (!inside || std::find(taken.begin(), taken.end(), std::make_pair(a, b)) != taken.end()) {
        refused.push_back(line);
        return 0;
    }
    taken.emplace_back(a, b);
    placed.push_back(line);
    return 1;
}

// Pairs digits into bytes and skips blanks wherever they stand: "0a 1F" and "0a1F" both give 10,
// 31. Empty text is valid and gives no bytes. On failure, out holds the bytes read up to that
// point, so callers must go by the result.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    // The first digit of the byte under way, or -1 between bytes; a value left over at the end
    // means an odd number of digits, and the parse fails.
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(uint8_t(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

std::string ToHex(const uint8_t* data, size_t size) {
    std::string out;
    // Room for a blank, two digits and the closing zero.
    char buf[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : " %02x", unsigned(data[i]));
        out += buf;
    }
    return out;
}

std::string SSentMessage::Hex() const { return ToHex(bytes.data(), bytes.size()); }

// Makes a failure readable: the head names the system and the command or event for ids 1, 1016 and
// 1017, and the bytes after the head follow as hex. Numbers of two bytes are low byte first. With
// id 1, the bytes 01 00 07 02 01 ff give "1 sys=7 cmd=258 | ff", as 2 + 1 * 256 is 258.
std::string SSentMessage::Describe() const {
    char head[64];
    size_t skip = 2;
    if (id == 1 && bytes.size() >= 5) {
        std::snprintf(head, sizeof head, "1 sys=%u cmd=%u", unsigned(bytes[2]), unsigned(bytes[3] | bytes[4] << 8));
        skip = 5;
    } else if (id == 1017 && bytes.size() >= 5) {
        std::snprintf(head, sizeof head, "1017 sys=%u event=%u", unsigned(bytes[2]), unsigned(bytes[3] | bytes[4] << 8));
        skip = 5;
    } else if (id == 1016 && bytes.size() >= 4) {
        std::snprintf(head, sizeof head, "1016 event=%u", unsigned(bytes[2] | bytes[3] << 8));
        skip = 4;
    } else {
        std::snprintf(head, sizeof head, "%u", unsigned(id));
    }
    // A message may hold fewer than the two bytes of its id; without this limit, the subtraction
    // below would wrap around to a huge size.
    skip = std::min(skip, bytes.size());
    return std::string(head) + " | " + ToHex(bytes.data() + skip, bytes.size() - skip);
}

// Appends one script field of the form kind:value, such as "u16:258", to a packet that is open for
// writing. A field without a colon, an unknown kind, a value that does not parse or a refused
// write gives false and names the field in error. Fields written earlier stay in the packet.
bool WriteField(qv_base::QvMemPacket& packet, const std::string& field, std::string& error) {
    const size_t colon = field.find(':');
    const std::string kind = field.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : field.substr(colon + 1);
    bool ok = colon != std::string::npos;
    // The empty branch keeps ok false and passes over the kinds, so a field without a colon ends
    // in the common error below.
    if (!ok) {
    } else if (kind == "u8") {
        uint8_t v = 0;
        ok = ParseNumber(value, v) && packet.WriteValue(v);
    } else if (kind == "u16") {
        uint16_t v = 0;
        ok = ParseNumber(value, v) && packet.WriteValue(v);
    } else if (kind == "u32") {
        uint32_t v = 0;
        ok = ParseNumber(value, v) && packet.WriteValue(v);
    } else if (kind == "i32") {
        int32_t v = 0;
        ok = ParseNumber(value, v) && packet.WriteValue(v);
    } else if (kind == "f32") {
        ok = packet.WriteValue(std::strtof(value.c_str(), nullptr));
    } else if (kind == "str") {
        // RunLine splits fields at blanks, so a script writes a blank inside a string as "_":
        // "str:Red_Fox" sends "Red Fox". A real underscore has to be sent through "hex:".
        std::string text = value;
        for (char& c : text)
            if (c == '_') c = ' ';
        ok = packet.WriteString(text.c_str());
    } else if (kind == "hex") {
        std::vector<uint8_t> bytes;
        // "hex:" without digits is valid and adds nothing to the packet.
        ok = ParseHex(value, bytes) && (bytes.empty() || packet.WriteData(bytes.data(), int32_t(bytes.size())));
    } else {
        ok = false;
    }
    if (!ok) error = "bad field '" + field + "'";
    return ok;
}

// Builds on the world, client and scene of the base fixture, so it stops when that setup failed
// fatally: the lines below use the client at once.
void GsHarnessTest::SetUp() {
    WorldStageTest::SetUp();
    if (HasFatalFailure()) return;
    // The boxes of the interface are the harness's.
    auto harnessUi = std::make_unique<CHarnessUi>(boxes, desktop, shortcuts);
    client->InstallUi(std::move(harnessUi));
    // Copies the packet's bytes, as the packet belongs to the caller, and returns true to report
    // the send as done. The id is taken from the first two bytes, low byte first; a shorter
    // message keeps the default id of SSentMessage.
    client->SetSendCapture([this](const qv_base::QvMemPacket& packet) {
        SSentMessage message;
        const uint8_t* data = static_cast<const uint8_t*>(packet.GetBuffer());
        message.bytes.assign(data, data + packet.GetContentBytes());
        if (message.bytes.size() >= 2) message.id = uint16_t(message.bytes[0] | message.bytes[1] << 8);
        sent.push_back(std::move(message));
        return true;
    });
    SetEntryObjects(&outPacket, client.get(), nullptr);
    // Fixed starting times make results that depend on the clock the same in each run; from here,
    // Tick moves them on.
    qv_base::qvNowTick = 100000;
    qv_base::qvNowSeconds = 1700000000;
    // From here the harness's chat system writes into this test's list. TearDown clears the
    // pointer again, so that a late line cannot reach a list that is gone.
    g_pChats = &chats;
}

// The order matters. The world shuts down while the desktop still exists, so systems can let go of
// their widgets; the desktop goes before the script manager it was given; the owned creatures
// leave the scene before they are destroyed; and the base fixture, which set up first, ends last.
void GsHarnessTest::TearDown() {
    SetChatWorld(nullptr);
    g_pChats = nullptr;
    world.Shutdown();
    // Tests that never called StartDesktop have no desktop, and one whose start failed may not be
    // running; only a running desktop is asked to shut down.
    if (desktop != nullptr && desktop->GetState() == ui::QvUiDesktop::dsRun) {
        EXPECT_TRUE(desktop->Shutdown());
    }
    desktop.reset();
    m_uiScripts.Shutdown();
    m_cwd.reset();
    for (std::unique_ptr<CGameCreature>& creature : m_vecOwned) {
        // The scene must not keep a pointer to a creature that the clear below destroys.
        if (creature->GetScene() != nullptr) creature->LeaveScene();
    }
    m_vecOwned.clear();
    WorldStageTest::TearDown();
}

// Takes the lines of the "[game system]" section, one "name = class" each, makes the world's
// systems from them and enters the user at 1000, 1000 with level 10 and 1000 money. Scripts with
// "user" lines need this to have succeeded, since they use the user without a check.
bool GsHarnessTest::Start(const std::string& systems) {
    qv_base::QvIni ini;
    if (!ini.LoadFromString(("[game system]\n" + systems + "\n").c_str())) return false;
    if (!world.Init(&ini)) return false;
    // The world passes over a class it cannot make; the harness does not.
    std::istringstream lines(systems);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        // Trims both ends, so "guild = X" looks up "guild". A key of blanks alone becomes empty
        // here, because npos + 1 is 0 and everything is erased, and the test below then skips it.
        key.erase(key.find_last_not_of(" \t") + 1);
        key.erase(0, key.find_first_not_of(" \t"));
        // Lines that start with ";" are ini comments and name no system.
        if (!key.empty() && key[0] != ';' && world.GetGameSystem(key.c_str()) == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("harness: the system '%s' was not made (%s)\n", key.c_str(), line.c_str());
            return false;
        }
    }
    // System chat lines go to the harness's chat system when the fragment has one.
    SetChatWorld(&world);
    user = EnterUser(1000.0f, 1000.0f);
    if (user == nullptr) return false;
    user->GetAttr().Level = 10;
    user->GetAttr().Money = 1000;
    return true;
}

// Copies the sample interface into a scratch directory and makes that the working directory, so
// relative paths resolve there. The script manager must be running before the desktop gets it. A
// false result can leave part of this done; TearDown copes with that, as it checks the desktop
// before using it.
bool GsHarnessTest::StartDesktop(const std::string& dataDir) {
    m_pDir = std::make_unique<qv_test::ScratchDir>("gs_harness");
    if (!client_test::CopySampleUi(dataDir, m_pDir->Path())) return false;
    m_cwd.emplace(m_pDir->Path());
    qv_base::QvIni ini;
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_uiScripts.Init(&ini)) return false;
    desktop = std::make_unique<ui::QvUiDesktop>();
    desktop->SetScriptManager(&m_uiScripts);
    desktop->SetClock(&m_uiClock);
    return client_test::StartSampleDesktop(*desktop, &device);
}

// Hides the sample's other layers, those that exist, and shows "layWorld", so that widgets of the
// world layer can be visible and take clicks. It is false without a desktop or without that layer.
bool GsHarnessTest::ShowWorldLayer() {
    if (desktop == nullptr) return false;
    for (const char* name : {"layLogin", "laySelectChar", "layCreateChar", "laySample"}) {
        ui::QvUiWidget* layer = nullptr;
        // FindLayer hands out a counted reference, which the Release below gives back.
        if (desktop->FindLayer(name, &layer) && layer != nullptr) {
            layer->Hide();
            layer->Release();
        }
    }
    ui::QvUiWidget* world = nullptr;
    if (!desktop->FindLayer("layWorld", &world) || world == nullptr) return false;
    world->Show();
    world->Release();
    return true;
}

// The widget is borrowed; null stands for an unknown path as well as for a test without a desktop.
ui::QvUiWidget* GsHarnessTest::Widget(const char* path) {
    return desktop != nullptr ? desktop->FindWidget(path) : nullptr;
}

// Sends a left click through the desktop at the centre of the widget's rectangle: edges 100 and
// 140 give x = 120. True means that the widget was visible and the click was sent, not that a
// handler ran.
bool GsHarnessTest::Click(const char* path) {
    ui::QvUiWidget* widget = Widget(path);
    if (widget == nullptr || !widget->IsVisible()) return false;
    const ui::SUiRect r = widget->GetRect();
    (void)desktop->OnMouseMove(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
    (void)desktop->OnMouseDown(1);
    (void)desktop->OnMouseUp(1);
    return true;
}

CGameSystemImp* GsHarnessTest::System(const char* name) { return world.GetGameSystem(name); }

// The fixture owns the creature until TearDown and the caller borrows it. The pointer stays good
// when more NPCs are added, since the vector moves the unique_ptrs and not the creatures.
CGameCreature* GsHarnessTest::AddNpc(int32_t objectId, int32_t npcId, float x, float y) {
    auto npc = std::make_unique<CTestCre>();
    if (!npc->OnCreate(CTestCre::NPC, npcId)) return nullptr;
    npc->SetId(objectId);
    npc->SetWorld(&world);
    // Id and world are set before the creature enters, so that the scene takes it in under the id
    // by which event lines look it up.
    npc->EnterScene(scene, x, y, 0.0f);
    m_vecOwned.push_back(std::move(npc));
    return m_vecOwned.back().get();
}

// Calls the handler of a system directly, without the network. The payload is written to one
// packet and loaded into a second, which the handler reads from the start. The result is the
// handler's answer, or -1 when the system, the handler or the load fails, so a handler that itself
// answers -1 looks the same.
int32_t GsHarnessTest::Command(int32_t systemId, uint16_t command, const std::vector<uint8_t>& payload) {
    CGameSystemImp* system = world.GetGameSystemById(systemId);
    if (system == nullptr) return -1;
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    if (!payload.empty()) (void)out.WriteData(payload.data(), int32_t(payload.size()));
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits())) return -1;
    const SCmdHandler* handler = system->GetChannel().FindCmd(command);
    return handler != nullptr ? handler->Call(&in) : -1;
}

// The clock moves before the timers and the world run, so both see the time at the end of the
// step.
void GsHarnessTest::Tick(int32_t ms) {
    qv_base::qvNowTick += uint32_t(ms);
    qv_base::qvNowSeconds += uint32_t(ms / 1000);
    CGameObject::TickAllTimers(ms);
    world.Tick(ms);
}

namespace {

// The event named by the next word ("_" for a blank) and its arguments read
// by its format; texts keeps the strings the arguments point into.
// What the arguments of one event line point at: 64-bit numbers ('I', as
// decimal) and packets ('m', as hex bytes).
struct SArgStore {
    // A deque, because push_back leaves the elements where they are; arguments hold the addresses
    // of earlier numbers while later ones are added.
    std::deque<int64_t> longs;
    std::vector<std::unique_ptr<qv_base::QvMemPacket>> packets;
};

// Reads the event name and then one word for each letter of the event's format. Arguments for
// strings, 64-bit numbers and packets hold only addresses into texts and store, so both must live
// until the event has been delivered. On failure it returns null with error set; args may then be
// partly filled.
qv_base::QvEventDef* ReadEventArgs(std::istringstream& in, game_test::SceneTest& test, std::vector<qv_base::QvArg>& args,
                                  std::vector<std::string>& texts, std::string& error, SArgStore& store) {
    std::string name;
    in >> name;
    for (char& c : name)
        if (c == '_') c = ' ';   // "cre_enter_world" for "cre enter world"
    // The name is tried with blanks first and with underscores second, so a name that mixes the
    // two cannot be reached from a script.
    qv_base::QvEventDef* event = qv_base::QvEvent::FindEventDef(name.c_str());
    if (event == nullptr) {
        // Network event names keep their underscores.
        std::string wire = name;
        for (char& c : wire)
            if (c == ' ') c = '_';
        event = qv_base::QvEvent::FindEventDef(wire.c_str());
        name = wire;
    }
    if (event == nullptr) {
        error = "unknown event '" + name + "'";
        return nullptr;
    }
    const char* format = event->GetFormat();
    // Keeps the vector from growing later: a move would shift the characters of short strings and
    // leave earlier arguments pointing at old places.
    texts.reserve(qv_base::QvArg::MAX_ARG);
    for (const char* f = format; *f != 0; ++f) {
        std::string word;
        if (!(in >> word)) {
            error = "event '" + name + "' needs " + std::to_string(std::strlen(format)) + " arguments";
            return nullptr;
        }
        // An object is written as its creature id in the test's scene. 0 passes a null pointer on
        // purpose, while an unknown id is an error.
        if (*f == 'p') {
            int32_t id = 0;
            if (!ParseNumber(word, id)) {
                error = "bad object id '" + word + "'";
                return nullptr;
            }
            CGameCreature* creature = id == 0 ? nullptr : test.scene->FindCreature(id);
            if (id != 0 && creature == nullptr) {
                error = "no creature " + word;
                return nullptr;
            }
            args.emplace_back(creature);
        } else if (*f == 'f') {
            args.emplace_back(std::strtof(word.c_str(), nullptr));
        } else if (*f == 's' || *f == 'S') {
            // The word goes in as written: underscores stay, and a string argument cannot hold a
            // blank or be empty.
            texts.push_back(word);
            args.emplace_back(*f, reinterpret_cast<qv_base::QvArgWord>(texts.back().c_str()));
        } else if (*f == 'I') {
            char* end = nullptr;
            const long long value = std::strtoll(word.c_str(), &end, 10);
            // The whole word must be a decimal number; base 10 means that "0x10" is refused here,
            // unlike for the 32-bit arguments.
            if (end == word.c_str() || *end != 0) {
                error = "bad number '" + word + "'";
                return nullptr;
            }
            store.longs.push_back(int64_t(value));
            args.emplace_back('I', reinterpret_cast<qv_base::QvArgWord>(&store.longs.back()));
        } else if (*f == 'm') {
            std::vector<uint8_t> bytes;
            // "-" stands for an empty packet, as an empty word cannot be written in a line. The
            // hex has to be one word without blanks.
            if (word != "-" && !ParseHex(word, bytes)) {
                error = "bad hex '" + word + "'";
                return nullptr;
            }
            auto packet = std::make_unique<qv_base::QvMemPacket>(qv_base::QvMemPacket::MAX_BYTES,
                                                                 qv_base::QvMemPacket::MAX_BITS);
            packet->BeginWrite();
            if (!bytes.empty()) (void)packet->WriteData(bytes.data(), int32_t(bytes.size()));
            args.emplace_back('m', reinterpret_cast<qv_base::QvArgWord>(packet.get()));
            // The argument above holds the packet's own address, which does not change when its
            // unique_ptr moves into the store.
            store.packets.push_back(std::move(packet));
        } else {
            int32_t value = 0;
            if (!ParseNumber(word, value)) {
                error = "bad number '" + word + "'";
                return nullptr;
            }
            // The step through uint32_t keeps a negative number from filling the upper half of a
            // wider word: -1 goes in as 0xFFFFFFFF.
            args.emplace_back(*f, qv_base::QvArgWord(uint32_t(value)));
        }
    }
    return event;
}

}  // namespace

// Raises an event inside the client. The three locals hold what the arguments point at, so they
// have to stay alive across the send.
bool GsHarnessTest::RaiseByName(std::istringstream& in, std::string& error) {
    std::vector<qv_base::QvArg> args;
    std::vector<std::string> texts;
    SArgStore store;
    qv_base::QvEventDef* event = ReadEventArgs(in, *this, args, texts, error, store);
    if (event == nullptr) return false;
    if (!broadcast.SendEventArgs(event, int(args.size()), args.data())) {
        error = std::string("event '") + event->GetName() + "' was not delivered";
        return false;
    }
    return true;
}

// Plays the server: writes the event's remote id and arguments as they travel on the wire, loads
// them into a fresh packet and lets the client's receiver pass it to the system. Events without a
// remote id, or with a count other than the definition's, are refused before anything is written.
bool GsHarnessTest::ServerEvent(const char* systemName, const char* eventName, int count, const qv_base::QvArg* args) {
    CGameSystemImp* system = System(systemName);
    qv_base::QvEventDef* event = qv_base::QvEvent::FindEventDef(eventName);
    if (system == nullptr || event == nullptr) return false;
    if (event->GetRemoteID() == 0 || count != event->GetArgCount()) return false;
    // Written as the server's side writes it (the client's own writer sends
    // only its direction).
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    bool ok = out.WriteValue(uint16_t(event->GetRemoteID()));
    for (int i = 0; ok && i < count; ++i) {
        const qv_base::QvArgWord word = args[i].m_word;
        switch (event->GetArgType(i)) {
        // Any non-zero word goes out as 1, so 7 and 1 look alike to the reader.
        case 'b': ok = out.WriteValue(uint8_t(word != 0 ? 1 : 0)); break;
        case 'c': ok = out.WriteValue(uint8_t(word)); break;
        case 'w': ok = out.WriteValue(uint16_t(word)); break;
        case 'd':
        case 'i':
        // The low 32 bits of the word go out as they are, with no conversion of the number.
        case 'f': ok = out.WriteValue(uint32_t(word)); break;
        case 's':
        case 'S': {
            const char* text = reinterpret_cast<const char*>(word);
            // A null text is sent as an empty string, so the reader still finds a string at this
            // place.
            ok = out.WriteString(text != nullptr ? text : "");
            break;
        }
        case 'I': {
            const auto* value = reinterpret_cast<const int64_t*>(word);
            const int64_t zero = 0;
            // A null pointer is sent as eight zero bytes, which keeps the later arguments at their
            // places.
            ok = out.WriteData(value != nullptr ? value : &zero, 8);
            break;
        }
        case 'm': {
            // A block: the packet as it saves itself.
            const auto* block = reinterpret_cast<const qv_base::QvMemPacket*>(word);
            if (block == nullptr) return false;
            int32_t size = block->GetBufferSize();
            std::vector<uint8_t> flat(size_t(size > 0 ? size : 0));
            ok = block->SaveToBuffer(flat.data(), size) && out.WriteBlock(flat.data(), size);
            break;
        }
        default: ok = false; break;   // the harness writes no other pointers
        }
    }
    if (!ok) return false;
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits())) return false;
    return client->GetClientSender().ReceiveEvent(&in, system);
}

// The system is looked up before the event is read, so a misspelt system is reported as such.
// ServerEvent then looks it up again by the same name.
bool GsHarnessTest::ServerEventLine(std::istringstream& in, std::string& error) {
    std::string systemName;
    in >> systemName;
    if (System(systemName.c_str()) == nullptr) {
        error = "no system '" + systemName + "'";
        return false;
    }
    std::vector<qv_base::QvArg> args;
    std::vector<std::string> texts;
    SArgStore store;
    qv_base::QvEventDef* event = ReadEventArgs(in, *this, args, texts, error, store);
    if (event == nullptr) return false;
    if (!ServerEvent(systemName.c_str(), event->GetName(), int(args.size()), args.data())) {
        error = std::string("server event '") + event->GetName() + "' was not read by " + systemName;
        return false;
    }
    return true;
}

// Queues a reminder with the world's queue instead of adding a box at once; the box appears in the
// list when the queue calls OnRemind with the text stored here.
bool GsHarnessTest::Remind(const std::string& text) {
    aide::CArgList args;
    args << text;
    return AddRemind<GsHarnessTest, &GsHarnessTest::OnRemind>(&world, this, args);
}

void GsHarnessTest::OnRemind(aide::CArgList& args) {
    std::string text;
    args >> text;
    // This box has no handlers, so answering it with "box ok" or "box cancel" just removes it.
    boxes.push_back({text, true, nullptr, {}});
}

// Checks one expectation against what has been recorded. Sends, chat lines and placed shortcuts
// are used up in order through sentRead, chatsRead and shortcutsRead, and their "no" forms hold
// when nothing lies past the cursor. The caller must pass an empty error, since some branches take
// their result from it.
bool GsHarnessTest::Expect(std::istringstream& in, std::string& error) {
    std::string what;
    in >> what;
    if (what == "answer") {
        int32_t want = 0;
        std::string word;
        in >> word;
        if (!ParseNumber(word, want)) {
            error = "bad answer '" + word + "'";
            return false;
        }
        if (lastAnswer != want) error = "answer " + std::to_string(lastAnswer) + ", expected " + word;
        return lastAnswer == want;
    }
    if (what == "send") {
        std::vector<uint8_t> want;
        const std::string hex = RestOf(in);
        if (!ParseHex(hex, want)) {
            error = "bad hex '" + hex + "'";
            return false;
        }
        if (sentRead >= sent.size()) {
            error = "expected a send that never came: " + hex;
            return false;
        }
        // The cursor moves on even when the bytes differ, so one wrong send does not make the next
        // expectation compare the same message again.
        const SSentMessage& message = sent[sentRead++];
        if (message.bytes != want) {
            error = "sent " + message.Hex() + " (" + message.Describe() + "), expected " + ToHex(want.data(), want.size());
            return false;
        }
        return true;
    }
    if (what == "nosend") {
        if (sentRead < sent.size()) error = "unexpected send: " + sent[sentRead].Describe();
        return sentRead >= sent.size();
    }
    if (what == "box") {
        const std::string text = RestOf(in);
        // Looks at the newest box and leaves it in place, so the same box can be checked again and
        // answered later by a "box" line.
        if (boxes.empty() || boxes.back().text != text) {
            error = "expected box '" + text + "', " + (boxes.empty() ? "none shown" : "shown '" + boxes.back().text + "'");
            return false;
        }
        return true;
    }
    if (what == "others") {
        // Whether the last box closed the open ones ("close") or stood over them ("keep").
        std::string want;
        in >> want;
        const char* shown = boxes.empty() ? "none" : boxes.back().others == EBoxOthers::KeepOpen ? "keep" : "close";
        if (want != shown) error = "expected a box that does '" + want + "' the others, shown '" + shown + "'";
        return error.empty();
    }
    if (what == "shown" || what == "hidden") {
        std::string path;
        in >> path;
        ui::QvUiWidget* widget = Widget(path.c_str());
        if (widget == nullptr) {
            error = "no widget '" + path + "'";
            return false;
        }
        if (widget->IsVisible() != (what == "shown")) error = path + " is not " + what;
        return widget->IsVisible() == (what == "shown");
    }
    if (what == "chat" || what == "nochat") {
        if (what == "nochat") {
            if (chatsRead < chats.size()) error = "unexpected chat: " + chats[chatsRead];
            return chatsRead >= chats.size();
        }
        const std::string text = RestOf(in);
        if (chatsRead >= chats.size()) {
            error = "expected the chat line '" + text + "', none came";
            return false;
        }
        const std::string& got = chats[chatsRead++];
        if (got != text) error = "chat '" + got + "', expected '" + text + "'";
        return got == text;
    }
    if (what == "shortcut" || what == "noshortcut") {
        if (what == "noshortcut") {
            if (shortcutsRead < shortcuts.placed.size()) error = "unexpected shortcut: " + shortcuts.placed[shortcutsRead];
            return shortcutsRead >= shortcuts.placed.size();
        }
        const std::string text = RestOf(in);
        if (shortcutsRead >= shortcuts.placed.size()) {
            error = "expected the shortcut '" + text + "', none was placed";
            return false;
        }
        const std::string& got = shortcuts.placed[shortcutsRead++];
        if (got != text) error = "shortcut '" + got + "', expected '" + text + "'";
        return got == text;
    }
    if (what == "saves" || what == "reminders") {
        std::string word;
        in >> word;
        int32_t want = 0;
        if (!ParseNumber(word, want)) {
            error = "bad count '" + word + "'";
            return false;
        }
        IRemindQueue* queue = FindRemindQueue(&world);
        // For reminders, -1 stands for a world without a queue, which differs from 0 for an empty
        // one.
        const int32_t got = what == "saves" ? shortcuts.saves : queue != nullptr ? int32_t(queue->GetCount()) : -1;
        if (got != want) error = what + " " + std::to_string(got) + ", expected " + word;
        return got == want;
    }
    if (what == "log") {
        // Matches anywhere in the log text gathered so far and uses nothing up, so the order of
        // "log" expectations does not matter.
        const std::string text = RestOf(in);
        if (logText.find(text) == std::string::npos) error = "the log lacks '" + text + "'";
        return logText.find(text) != std::string::npos;
    }
    // RunLine recognises this error by its opening words to let the test's own hook try the line,
    // so the two texts must stay in step.
    error = "unknown expectation '" + what + "'";
    return false;
}

// Carries out one script line. Blank lines and those whose first word starts with "#" pass at
// once. The first word picks the action, and "cmd" sends to the system named by the last "system"
// line, while "cmdto" names a system id itself.
bool GsHarnessTest::RunLine(const std::string& line, std::string& error) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') return true;
    if (word == "cmd" || word == "cmdto") {
        int32_t systemId = 0;
        std::string text;
        if (word == "cmdto") {
            in >> text;
            if (!ParseNumber(text, systemId)) {
                error = "bad system id '" + text + "'";
                return false;
            }
        } else {
            CGameSystemImp* system = System(currentSystem.c_str());
            if (system == nullptr) {
                error = "no current system (\"system NAME\")";
                return false;
            }
            systemId = system->GetIndex();
        }
        uint16_t command = 0;
        in >> text;
        if (!ParseNumber(text, command)) {
            error = "bad command '" + text + "'";
            return false;
        }
        qv_base::QvMemPacket payload(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        payload.BeginWrite();
        while (in >> text)
            if (!WriteField(payload, text, error)) return false;
        // The payload goes over as bytes, which is why Command builds its own packets from a
        // vector.
        const uint8_t* data = static_cast<const uint8_t*>(payload.GetBuffer());
        lastAnswer = Command(systemId, command, std::vector<uint8_t>(data, data + payload.GetContentBytes()));
        // Command uses -1 for a missing handler, so the line fails here. A "raw" line does not
        // test this, so a script can follow it with "expect answer -1".
        if (lastAnswer == -1) error = "no command " + std::to_string(command) + " on system " + std::to_string(systemId);
        return lastAnswer != -1;
    }
    if (word == "raw") {
        std::vector<uint8_t> bytes;
        // At least three bytes are needed: system id, then the command with its low byte first.
        // "raw 07 02 01 ff" calls command 258 of system 7 with the payload ff.
        if (!ParseHex(RestOf(in), bytes) || bytes.size() < 3) {
            error = "raw needs hex of a system id, a command and the payload";
            return false;
        }
        lastAnswer = Command(bytes[0], uint16_t(bytes[1] | bytes[2] << 8), std::vector<uint8_t>(bytes.begin() + 3, bytes.end()));
        return true;
    }
    if (word == "event") return RaiseByName(in, error);
    if (word == "sysevent") return ServerEventLine(in, error);
    if (word == "remind") {
        if (!Remind(RestOf(in))) error = "the world keeps no reminders (no \"misc\" system)";
        return error.empty();
    }
    if (word == "tick") {
        int32_t ms = 0;
        in >> word;
        if (!ParseNumber(word, ms) || ms < 0) {
            error = "bad tick '" + word + "'";
            return false;
        }
        // Steps of at most 100 ms, as frames would come.
        while (ms > 0) {
            // "tick 250" runs as 100, 100 and 50 ms, so timers and systems get several turns
            // instead of one long one; "tick 0" runs none.
            const int32_t step = std::min(ms, 100);
            Tick(step);
            ms -= step;
        }
        return true;
    }
    if (word == "system") {
        in >> currentSystem;
        if (System(currentSystem.c_str()) == nullptr) error = "no system '" + currentSystem + "'";
        return System(currentSystem.c_str()) != nullptr;
    }
    if (word == "npc") {
        int32_t id = 0, npcId = 0;
        float x = 0, y = 0;
        if (!(in >> id >> npcId >> x >> y) || AddNpc(id, npcId, x, y) == nullptr) {
            error = "npc needs ID NPCID X Y";
            return false;
        }
        return true;
    }
    if (word == "user") {
        in >> word;
        if (word == "level") {
            int32_t level = 0;
            in >> level;
            user->GetAttr().Level = int16_t(level);
            return true;
        }
        if (word == "pos") {
            float x = 0, y = 0;
            in >> x >> y;
            (void)user->SetPosition(x, y);
            return true;
        }
        error = "user level N | user pos X Y";
        return false;
    }
    if (word == "click") {
        in >> word;
        if (!Click(word.c_str())) error = "no visible widget '" + word + "' to click";
        return error.empty();
    }
    if (word == "box") {
        in >> word;
        if (boxes.empty()) {
            error = "no box to answer";
            return false;
        }
        // The box leaves the list before its handler runs. A handler may show another box, which
        // goes to the back of the same list; popping afterwards would remove that new box and
        // leave the answered one.
        SHarnessBox box = std::move(boxes.back());
        boxes.pop_back();
        // Answering "ok" or "cancel" passes even when the box has no handler for it.
        if (word == "ok" && box.onOk) box.onOk();
        if (word == "cancel" && box.onCancel) box.onCancel();
        return word == "ok" || word == "cancel";
    }
    if (word == "expect") {
        std::streampos at = in.tellg();
        if (Expect(in, error)) return true;
        // A known expectation that failed ends the line here with its own message. An unknown one
        // goes on to the hook below, so a test can add expectations of its own.
        if (!error.empty() && error.rfind("unknown expectation", 0) != 0) return false;
        in.clear();
        in.seekg(at);
        error.clear();
    }
    // The hook gets the first word and a stream that stands behind it; for an expectation the word
    // is "expect" and the kind is still to be read. True means the line was handled, false with an
    // error means it failed, and false without one leaves it to be reported as unknown.
    if (m_fnExtra) {
        std::istringstream rest(line);
        rest >> word;
        if (m_fnExtra(word, rest, error)) return true;
        if (!error.empty()) return false;
    }
    error = "unknown line '" + line + "'";
    return false;
}

// Goes on after a failed line, so one run lists all failures, each as name, line number from 1 and
// message, such as "guild.txt:12: bad tick 'x'". Later failures may follow from an earlier one. An
// empty list means that the script passed.
std::vector<std::string> GsHarnessTest::RunScript(std::istream& in, const std::string& name) {
    std::vector<std::string> failures;
    std::string line;
    int32_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string error;
        if (!RunLine(line, error)) failures.push_back(name + ":" + std::to_string(number) + ": " + error);
    }
    return failures;
}

// A file that cannot be opened counts as one failure, so a wrong path does not look like a passed
// script. Messages carry the file name without its directories: "data/guild.txt" is reported as
// "guild.txt".
std::vector<std::string> GsHarnessTest::RunScriptFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {path + ": cannot be read"};
    const size_t slash = path.find_last_of('/');
    return RunScript(in, slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace gs_harness
