/*
 * Turns the hex bytes of one item into a text dump of its tooltip. qvItemTip sorts the arguments
 * into viewer switches and positional values, installs a root log that writes to err, and hands
 * over to Build. Build starts the engine services, loads the tables if a data folder is given,
 * creates the viewer, decodes the item, equips it if a slot was asked for, and dumps the tip. The
 * order matters: the host needs the viewer before the tip is built, and the log has to last for
 * the whole of Build.
 */
#include "qvitem_tip.h"

#include "game_expression.h"
#include "game_formula.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_mem_packet.h"
#include "qv_smart_ptr.h"
#include "qvitem_app.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"
#include "res_language.h"
#include "res_loader.h"

#include <charconv>
#include <memory>
#include <ostream>

namespace {

// Warnings and errors of the engine go to the error stream; the dump alone
// goes to the output.
class ErrorOutput final : public qv_base::QvLogOutput {
public:
    explicit ErrorOutput(std::ostream& err) : QvLogOutput("qvitem tip"), m_err(err) {}

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        if (record.m_iPriority > qv_base::QV_LOG_WARN) return;
        // Works on a copy so that the line ends can be cut: "x\r\n" becomes "x", and the output
        // below adds its own newline.
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        m_err << "qvitem: " << message << "\n";
    }

private:
    std::ostream& m_err;
};

struct STipViewer {
    int32_t level = 50;
    int32_t school = 1;
    // With -1 the item is shown without being worn; Build equips it from 0 upwards.
    int32_t slot = -1;
};

// The result tells whether arg is this switch, not whether its value is good: "--level=0" with low
// 1 returns true, sets *bad and leaves *value as it was. The caller has to look at *bad after a
// true result.
bool ReadSwitch(const std::string& arg, const char* name, int32_t low, int32_t high, int32_t* value, bool* bad) {
    const std::string prefix = std::string(name) + "=";
    if (arg.compare(0, prefix.size(), prefix) != 0) return false;
    const char* first = arg.data() + prefix.size();
    const char* last = arg.data() + arg.size();
    int32_t parsed = 0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    // The test on end refuses trailing text, so "30x" fails although 30 was read.
    if (ec != std::errc() || end != last || first == last || parsed < low || parsed > high) *bad = true;
    else *value = parsed;
    return true;
}

// The engine services a world needs, for the command's lifetime.
class CToolWorld {
public:
    CToolWorld() {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        m_broadcast.Init();
        qv_base::qvSetEngineBroadcast(&m_broadcast);
    }
    ~CToolWorld() {
        // Destroyed by hand while the services still run. Left to the member's own destructor, it
        // would go after this body, when the object and event systems are already shut down.
        m_world.reset();
        ReleaseAllResTables();
        SetItemTextLookup(nullptr);
        SetMessageTextLookup(nullptr);
        qv_base::qvSetEngineBroadcast(nullptr);
        m_broadcast.Shutdown();
        qv_base::qvObjectSystemShutdown();
        qv_base::qvEventSystemShutdown();
    }
    CToolWorld(const CToolWorld&) = delete;
    CToolWorld& operator=(const CToolWorld&) = delete;
    CGameWorld& World() { return *m_world; }

private:
    qv_base::QvEventBroadcast m_broadcast;
    std::unique_ptr<CGameWorld> m_world = std::make_unique<CGameWorld>();
};

class CToolHost final : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return m_pUser; }
    uint32_t GetServerTime() override { return 0; }
    CGameUser* m_pUser = nullptr;
};

int Build(const std::vector<uint8_t>& bytes, const std::string& dataDir, const STipViewer& viewer, std::ostream& out,
          std::ostream& err) {
    CToolWorld tool;
    if (!qvDeclareAll()) {
        err << "qvitem: the event catalogue is inconsistent\n";
        return 1;
    }
    (void)GetGameExpression();
    if (!dataDir.empty()) {
        const std::string local = dataDir + "/local/";
        SResLoadOptions options;
        // The load result is ignored, so a table that fails here does not end the command; a
        // failure of qvItemLoadTables below does.
        options.bKeepGoing = true;
        (void)LoadAllResTables((local + "cn/language/").c_str(), (local + "cn/").c_str(), (local + "common/").c_str(),
                               options);
        SetItemTextLookup(&GetMessageText);
        SetMessageTextLookup(&GetMessageText);
        if (!qvItemLoadTables(dataDir, "cn", err)) return 1;
    }
    CToolHost host;
    auto made = std::make_unique<CGsItemClt>();
    CGsItemClt* items = made.get();
    items->SetHost(&host);
    if (!tool.World().AddGameSystem("item", std::move(made)) || !items->Init(nullptr)) {
        err << "qvitem: the item client does not start\n";
        return 1;
    }
    // The cast gives null for a failed creation and for an object that is no CGameUser, so one
    // test covers both.
    auto* user = dynamic_cast<CGameUser*>(tool.World().CreateObject(1005, 0, 0, 0));
    if (!user) {
        err << "qvitem: the viewer cannot be made\n";
        return 1;
    }
    host.m_pUser = user;
    // The casts lose nothing, because qvItemTip limits level to 1..32767 and school to 0..5.
    user->GetAttr().Level = int16_t(viewer.level);
    user->GetAttr().Party = int8_t(viewer.school);
    qv_base::QvMemPacket packet;
    const uint8_t bits[1] = {0};   // the bonus flags of the bit part read as clear
    std::unique_ptr<CItemInstance> item;
    // The item stays null if the packet refuses the bytes, if there is no item system, or if no
    // item can be made from them.
    if (packet.LoadData(bytes.data(), int32_t(bytes.size()), bits, 3))
        item = GetItemSystem() ? GetItemSystem()->CreateItemFromPacket(&packet, false) : nullptr;
    if (!item) {
        err << "qvitem: the bytes are no network form of an item\n";
        items->Shutdown();
        return 1;
    }
    if (!item->GetItemClass()) {
        err << "qvitem: class " << item->m_ClassId << " is not in the tables" << (dataDir.empty() ? " (no DATA_DIR)" : "")
            << "\n";
        items->Shutdown();
        return 1;
    }
    // Equip gets the owning pointer itself and may empty it, so the address for the tip is taken
    // first.
    CItemInstance* shown = item.get();
    if (viewer.slot >= 0 && !user->GetEquipments()->Equip(item, viewer.slot, false, 0)) {
        err << "qvitem: the item cannot be worn in slot " << viewer.slot << "\n";
        items->Shutdown();
        return 1;
    }
    ui::QvUiRichText text;
    items->BuildItemTip(text, user, shown, nullptr, nullptr, false);
    out << ui::DumpRichText(text);
    items->Shutdown();
    return 0;
}

}  // namespace

int qvItemTip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    STipViewer viewer;
    std::vector<std::string> positional;
    bool bad = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (ReadSwitch(arg, "--level", 1, 32767, &viewer.level, &bad) ||
            ReadSwitch(arg, "--school", 0, 5, &viewer.school, &bad) ||
            ReadSwitch(arg, "--slot", 0, CCreatureEquipments::SLOT_COUNT - 1, &viewer.slot, &bad)) {
            if (bad) {
                err << "qvitem: '" << arg << "' is out of range or no number\n";
                return 2;
            }
            continue;
        }
        positional.push_back(arg);
    }
    std::vector<uint8_t> bytes;
    if (positional.empty() || positional.size() > 2 || !qvItemParseHex(positional[0], bytes)) {
        err << "qvitem: tip takes hex bytes of a network form and an optional data folder (qvitem --help)\n";
        return 2;
    }
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new ErrorOutput(err)));
    qv_base::qvLogSetRoot(root, {});
    const int status = Build(bytes, positional.size() == 2 ? positional[1] : std::string(), viewer, out, err);
    // Taken out before returning, since ErrorOutput refers to the caller's err. Build has
    // destroyed its CToolWorld by now, so messages from that shutdown still had an output.
    qv_base::qvLogSetRoot({}, {});
    return status;
}
