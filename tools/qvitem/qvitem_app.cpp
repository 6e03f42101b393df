/*
 * Runs the qvitem command line: a shared front door deals with help and switches first, then the
 * first argument selects the tooltip, decode or sample work. Decoding turns hex into bytes, loads
 * them into a packet, has the global item system build an item from it and prints the item's
 * fields. The item system and script manager are statics reused by each table load, so loading
 * another folder replaces the tables for the whole process. The tooltip command is a function
 * pointer that the host must install before qvItemMain runs. Exit status 2 means unusable
 * arguments, 1 a failure while doing the work.
 */
#include "qvitem_app.h"

#include "gs_item_system.h"
#include "item_sample_data.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_smart_ptr.h"
#include "qv_tool_cli.h"

#include <cctype>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

namespace {

constexpr std::string_view USAGE =
    "usage: qvitem decode db|net|brief HEX [DATA_DIR]\n"
    "       qvitem sample DATA_DIR [REGION]\n"
    "       qvitem tip [--level=N] [--school=N] [--slot=N] HEX [DATA_DIR]\n"
    "Prints an item form given as hex (spaces allowed), writes the sample item tables, or\n"
    "prints the plain dump of the tooltip of a network form for a viewer of that level\n"
    "(50), school (0..4, 5 none; 1) and worn slot (0..12, the item worn there; none).\n"
    "  -h, --help     this text\n";

constexpr std::string_view TIP_SWITCHES[] = {"--level", "--school", "--slot"};

// Stays null in a host that installs nothing; the tip verb then reports that and returns 2.
QvItemCommand g_pTipCommand = nullptr;

// Writes each log record as one line, priority name first. It keeps a reference to the stream, so
// the stream must outlive it.
class LineOutput final : public qv_base::QvLogOutput {
public:
    explicit LineOutput(std::ostream& out) : QvLogOutput("qvitem"), m_out(out) {}

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        // A copy, because the trailing line ends are cut off before exactly one is added back.
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        m_out << qv_base::qvLogPriorityName(record.m_iPriority) << ": " << message << "\n";
    }

private:
    std::ostream& m_out;
};

// Routes the engine's log to a stream for the object's lifetime.
class ScopedLog {
public:
    explicit ScopedLog(std::ostream& out) {
        qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
        root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new LineOutput(out)));
        qv_base::qvLogSetRoot(root, {});
    }
    // Clears the root log instead of restoring an earlier one, so these objects must not be
    // nested: the end of the inner one would silence the outer.
    ~ScopedLog() { qv_base::qvLogSetRoot({}, {}); }
};

// Checks the whole text before converting, so out is untouched on failure; on success the bytes
// are appended, not assigned. Whitespace is dropped even inside a pair, so "0 7" is the byte 07,
// and empty text succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // The cast matters because passing a negative char to the ctype functions is undefined.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

void PrintItem(const CItemInstance& item, std::ostream& out) {
    // Null when the class is not in the loaded tables; the item then prints with its class id
    // alone.
    const CItemClass* row = item.GetItemClass();
    out << "class " << item.m_ClassId;
    if (row) out << " \"" << row->Name << "\" type " << row->m_Type;
    // setw covers just the next value, but hex and the fill character stick to the stream, so both
    // are reset after the guid.
    out << "\nguid 0x" << std::hex << std::setw(16) << std::setfill('0') << item.m_Guid << std::dec
        << std::setfill(' ') << "\nruntime id " << item.m_RuntimeId << "\nlevel " << int(item.m_Level)
        << ", upgrade " << int(item.m_UpgradeLevel) << ", smithing " << int(item.m_SmithingLevel) << " ("
        << int(item.m_SmithingFails) << " fails)\nbind " << item.m_Bind << ", colour " << item.m_Color
        << ", attribute " << item.m_ColorAttrib << ", identified lines " << int(item.m_IdentifiedLines)
        << "\ncount " << int(item.m_Count) << ", expires " << item.m_ExpireTime << ", lock " << int(item.m_Extra)
        << "\nenchant " << item.m_EnchantAttrib << ", gems " << item.m_GemAttrib1 << " (until " << item.m_GemExpire1
        << ") " << item.m_GemAttrib2 << " (until " << item.m_GemExpire2 << ")\nnimbus " << item.m_PracticeNimbus
        << ", cooldown end " << item.m_CooldownEnd << "\nbonuses max level " << int(item.m_MaxLevelBonus)
        << ", extra level " << int(item.m_ExtraLevel) << ", need level " << int(item.m_NeedLevelBonus) << "\n";
    out << "params";
    for (int32_t value : item.m_Param) out << ' ' << value;
    out << "\nbinary params " << item.m_BinParam.size() << "\ntalents";
    // The level list may be shorter than the id list; a talent without a level prints 0.
    for (size_t i = 0; i < item.m_TalentIds.size(); ++i)
        out << ' ' << item.m_TalentIds[i] << ':' << int(i < item.m_TalentLevels.size() ? item.m_TalentLevels[i] : 0);
    const char* text = item.ToCreateString();
    out << "\ncreation text " << (*text ? text : "(none: the class is not in the tables)") << "\n";
}

// Expects three or four arguments, which qvItemMain has checked.
int Decode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string& form = args[1];
    if (form != "db" && form != "net" && form != "brief") {
        err << "qvitem: unknown form '" << form << "' (db, net or brief)\n" << USAGE;
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ParseHex(args[2], bytes)) {
        err << "qvitem: '" << args[2] << "' is not hex bytes\n";
        return 2;
    }
    // Engine messages join the normal output, so the reason for a refused item appears there and
    // not in err.
    ScopedLog log(out);
    if (args.size() == 4 && !qvItemLoadTables(args[3], "cn", out)) {
        err << "qvitem: the item tables of " << args[3] << " do not load\n";
        return 1;
    }
    qv_base::QvMemPacket packet;
    // The network form's three bonus flags live in the bit part; hex gives the
    // byte part only, so the flags read as clear.
    const uint8_t bits[1] = {0};
    if (!packet.LoadData(bytes.data(), int32_t(bytes.size()), bits, form == "net" ? 3 : 0)) {
        err << "qvitem: " << bytes.size() << " bytes is more than a packet holds\n";
        return 1;
    }
    // The network and brief forms share one reader, told apart by its second argument.
    std::unique_ptr<CItemInstance> item = form == "db" ? GetItemSystem()->CreateItemFromDatabase(&packet)
                                                       : GetItemSystem()->CreateItemFromPacket(&packet, form == "brief");
    const int32_t left = packet.GetByteLimit() - packet.GetBytePos();
    if (!item) {
        err << "qvitem: the bytes are no " << form << " form of an item\n";
        return 1;
    }
    PrintItem(*item, out);
    // Surplus bytes are reported but do not fail the decode.
    if (left > 0) out << left << " byte(s) left after the item\n";
    return 0;
}

}  // namespace

bool qvItemLoadTables(const std::string& dataDir, const std::string& region, std::ostream& out) {
    static qv_base::QvScriptMgr scripts;
    // Set only after a successful start, so a failed one is tried again on the next call.
    static bool scriptsReady = false;
    if (!scriptsReady) {
        qv_base::QvIni ini;
        scriptsReady = ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n") && scripts.Init(&ini);
    }
    std::string root = dataDir;
    // An empty folder gets no slash, which keeps the path relative: local/ instead of /local/.
    if (!root.empty() && root.back() != '/') root += '/';
    root += "local/";
    static CGsItem system;
    system.Shutdown();
    // For folder data and region cn these are data/local/cn/language/, data/local/cn/ and
    // data/local/common/.
    system.SetResDirs({root + region + "/language/", root + region + "/", root + "common/"});
    system.SetScriptMgr(&scripts);
    // Installed before Init, so the system stays the global one even when Init fails.
    SetItemSystem(&system);
    const bool ok = system.Init();
    if (!ok) out << "qvitem: the item system does not start\n";
    return ok;
}

bool qvItemParseHex(const std::string& text, std::vector<uint8_t>& out) { return ParseHex(text, out); }

void qvItemSetTipCommand(QvItemCommand command) { g_pTipCommand = command; }

int qvItemMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (const std::optional<int> status = qvToolFrontDoor({"qvitem", USAGE, TIP_SWITCHES}, args, out, err))
        return *status;
    if (!args.empty() && args[0] == "tip") {
        if (g_pTipCommand) return g_pTipCommand(args, out, err);
        err << "qvitem: this program has no tooltips (the qvitem tool has)\n";
        return 2;
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "decode") return Decode(args, out, err);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "sample") {
        std::string error;
        if (!WriteSampleItemTables(args[1], args.size() == 3 ? args[2] : "cn", &error)) {
            err << "qvitem: " << error << "\n";
            return 1;
        }
        return 0;
    }
    err << USAGE;
    return 2;
}
