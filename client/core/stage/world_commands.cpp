/*
 * Implements console commands for the game world and client: position, input recording, script
 * execution, shortcuts, actor statistics, post effects and link texts. Two tables pair each
 * command name with its handler, and the functions at the end add or remove one whole table, so an
 * entry put in a table is covered by both. Handlers fetch the client objects they need on each
 * call rather than keeping them, and do nothing, or print a short message, when one is missing.
 */
#include "world_commands.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "creature_operator_clt.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "gs_chat_send.h"
#include "kbxb_scene.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qvg_device.h"
#include "res_language.h"

#include <cstdlib>
#include <cstring>
#include <string>

using qv_base::QvCommandParams;
using qv_base::QvLog;
using qv_base::SmartPtr;

namespace {

// The output log may be empty, in which case the text is dropped. The arguments go on to a
// printf-style format, so their types must match it.
template <class... A>
void Print(const SmartPtr<QvLog>& output, const char* format, A... args) {
    if (output.Get()) output->Info(format, args...);
}

// Argument i, or an empty text when missing.
const char* Arg(const QvCommandParams* params, int i) {
    // The empty text lets callers compare or parse an argument without a null check. With one
    // argument given, index 1 yields "".
    if (!params || i < 0 || i >= params->count || !params->params[i]) return "";
    return params->params[i];
}
int ArgCount(const QvCommandParams* params) { return params && params->count > 0 ? params->count : 0; }
// Reads decimal digits up to the first character that does not fit: "12ab" gives 12, while a
// missing or non-numeric argument gives 0.
int ArgInt(const QvCommandParams* params, int i) { return int(std::strtol(Arg(params, i), nullptr, 10)); }

IClientPresent* Present() {
    CGameClient* client = GetGameClient();
    return client ? client->GetPresent() : nullptr;
}

bool CmdPos(QvCommandParams* /*params*/, SmartPtr<QvLog> output) {
    CGameCreature* creature = GetControl();
    IClientPresent* present = Present();
    // The creature is asked for its scene only when the client shows one. A non-null data pointer
    // below therefore implies a non-null creature, which the position read relies on.
    CGameScene* scene = creature && present && present->HasScene() ? creature->GetScene() : nullptr;
    KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
    if (!data) {
        Print(output, "pos = cannot get");
        return true;
    }
    const qv_base::QvVector3& pos = creature->GetPos();
    int32_t cx = 0, cy = 0;
    data->WorldToCell(pos.x, pos.y, &cx, &cy);
    // Prints the cell first, then the world position with its fraction cut off towards zero: 12.9
    // shows as 12.
    Print(output, "pos = (%d, %d)  (%d, %d)", cx, cy, int(pos.x), int(pos.y));
    return true;
}

bool CmdStartRecord(QvCommandParams* params, SmartPtr<QvLog> output) {
    CCreatureOperator_Clt* op = GetCreatureOperator();
    // An argument of any kind makes the command do nothing. The log is handed on so that the
    // operator can report there itself.
    if (ArgCount(params) == 0 && op) op->StartRecord(GetControl(), output);
    return true;
}

bool CmdEndRecord(QvCommandParams* params, SmartPtr<QvLog> output) {
    CCreatureOperator_Clt* op = GetCreatureOperator();
    if (ArgCount(params) == 0 && op) op->EndRecord(GetControl(), output);
    return true;
}

void ClientExec(std::string text) {
    // The base is looked up at the time of the call; without a published one the text is dropped.
    // The command's result is not passed back to the script.
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) (void)base->ExecuteCommand(text.c_str(), {});
}

// The text leaves as chat, so it takes the same way as a line sent through the chat and is not run
// as a local command.
void ServerExec(std::string text) { SendChatText(text.c_str()); }

bool CmdExec(QvCommandParams* params, SmartPtr<QvLog> output) {
    if (ArgCount(params) != 1) {
        Print(output, "exec filename");
        return true;
    }
    const char* fileName = Arg(params, 0);
    // The cast gives null both for no manager and for one of another type, and either case ends in
    // the load failure message below.
    auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr());
    qv_base::QvLuaScript* script = scripts ? scripts->LoadScript(fileName, true) : nullptr;
    if (!script) {
        Print(output, "Load script '%s' Failed\n", fileName);
        return true;
    }
    (void)script->RegisterFunction("ClientExec", &ClientExec);
    (void)script->RegisterFunction("ServerExec", &ServerExec);
    // CallFunction returns null on success and the error text otherwise; the empty signature
    // passes no arguments. The two functions above are registered first so that Exec can call
    // them.
    if (const char* error = script->CallFunction("Exec", "")) {
        // The script stays loaded, but nothing of it runs any more.
        Print(output, "Exec script error: %s\n", error);
        return true;
    }
    // After a successful run the script is unloaded, so its state does not carry over to the next
    // exec.
    scripts->UnloadScript(script);
    return true;
}

bool CmdShortcut(QvCommandParams* params, SmartPtr<QvLog> output) {
    CGameClient* client = GetGameClient();
    IClientUi* ui = client ? client->GetUi() : nullptr;
    IUiShortcut* bars = ui ? ui->GetShortcut() : nullptr;
    if (!bars) return true;
    const int count = ArgCount(params);
    if (count == 0) {
        Print(output, "Shortcut [skill/skillex/item/itemex/misc]");
        return true;
    }
    // A member pointer per kind lets one call below serve all five, since the methods share a
    // signature: an id and two numbers that place it.
    struct Form {
        const char* kind;
        const char* usage;
        int (IUiShortcut::*add)(int32_t, int32_t, int32_t);
    };
    static const Form forms[] = {
        {"skill", "Shortcut skill skillID page index", &IUiShortcut::AddSkillShortcut},
        {"skillex", "Shortcut skill skillID row col", &IUiShortcut::AddSkillShortcutAt},
        {"item", "Shortcut item itemID page index", &IUiShortcut::AddItemShortcut},
        {"itemex", "Shortcut itemex itemID row col", &IUiShortcut::AddItemShortcutAt},
        {"misc", "Shortcut misc miscID page index", &IUiShortcut::AddMiscShortcut},
    };
    const char* kind = Arg(params, 0);
    // Kinds match exactly, including case, and an unknown kind does nothing. The count of 4 is the
    // kind plus three numbers: "Shortcut item 12 0 3" calls AddItemShortcut(12, 0, 3).
    for (const Form& form : forms) {
        if (std::strcmp(kind, form.kind) != 0) continue;
        if (count != 4) {
            Print(output, "%s", form.usage);
            return true;
        }
        (void)(bars->*form.add)(ArgInt(params, 1), ArgInt(params, 2), ArgInt(params, 3));
        return true;
    }
    return true;
}

bool CmdEquip(QvCommandParams* /*params*/, SmartPtr<QvLog> /*output*/) { return false; }

bool CmdStat(QvCommandParams* params, SmartPtr<QvLog> /*output*/) {
    if (ArgCount(params) < 2) return true;
    const char* value = Arg(params, 1);
    // Anything but these three spellings switches the display off, "ON" included, as the
    // comparison is case-sensitive.
    const bool on = std::strcmp(value, "on") == 0 || std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0;
    if (std::strcmp(Arg(params, 0), "char") != 0) return true;
    if (IClientPresent* present = Present()) present->SetActorStat(on);
    return true;
}

bool CmdPs(QvCommandParams*, SmartPtr<QvLog>) {
    // Only the switch is cleared; the mode keeps its last value.
    if (qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice()) device->m_bPostEffect = false;
    return true;
}

// Shared by the two commands that turn the effect on and differ only in the mode. Without a device
// it changes nothing and still returns true.
bool SetPostEffect(int32_t mode) {
    if (qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice()) {
        device->m_bPostEffect = true;
        device->m_iPostEffectMode = mode;
    }
    return true;
}
bool CmdPshl(QvCommandParams*, SmartPtr<QvLog>) { return SetPostEffect(0); }
bool CmdPsbl(QvCommandParams*, SmartPtr<QvLog>) { return SetPostEffect(1); }

bool CmdShowNotFoundStr(QvCommandParams*, SmartPtr<QvLog> output) {
    // Must stay a reference: the toggle has to reach the shared flag, and a copy would lose it.
    bool& show = ResShowMissingKeys();
    show = !show;
    Print(output, "Set to %s", show ? "TRUE" : "FALSE");
    return true;
}

// "gurl TEXT": the text (its words joined by single blanks) goes through the
// client's Gurl dispatcher, as a clicked link's would.
bool CmdGurl(QvCommandParams* params, SmartPtr<QvLog> output) {
    const int count = ArgCount(params);
    if (count == 0) {
        Print(output, "gurl text");
        return true;
    }
    std::string text = Arg(params, 0);
    for (int i = 1; i < count; ++i) text.append(" ").append(Arg(params, i));
    CGameClient* client = GetGameClient();
    // The complaint appears only when a client exists and its dispatcher refuses the text; without
    // a client the command ends silently.
    if (client && !client->GetGhttpClient().Go(text.c_str())) Print(output, "gurl: bad text '%s'", text.c_str());
    return true;
}

// Name and help point to string literals, which live as long as the program.
struct SCommand {
    const char* name;
    qv_base::QvCommandHandler handler;
    const char* help;
};

// Descriptions in the engine code page.
constexpr SCommand WORLD_COMMANDS[] = {
    {"pos", &CmdPos, "\xCF\xD4\xCA\xBE\xCD\xE6\xBC\xD2\xCB\xF9\xD4\xDA\xCE\xBB\xD6\xC3"},
    {"startrecord", &CmdStartRecord, "\xBF\xAA\xCA\xBC\xC2\xBC\xD6\xC6"},
    {"endrecord", &CmdEndRecord, "\xBD\xE1\xCA\xF8\xC2\xBC\xD6\xC6"},
    {"exec", &CmdExec, "\xD6\xB4\xD0\xD0\xBD\xC5\xB1\xBE"},
    {"Shortcut", &CmdShortcut, "\xC9\xE8\xD6\xC3\xBF\xEC\xBD\xDD\xC0\xB8"},
    {"Equip", &CmdEquip, "\xD7\xB0\xB1\xB8"},
    {"stat", &CmdStat, "Stat"},
    {"gurl", &CmdGurl, "Gurl"},
};

// Kept apart from the world table so that the two sets can be added and removed independently.
constexpr SCommand CLIENT_COMMANDS[] = {
    {"ps", &CmdPs, ""},
    {"pshl", &CmdPshl, ""},
    {"psbl", &CmdPsbl, ""},
    {"shownotfoundstr", &CmdShowNotFoundStr, ""},
};

}  // namespace

void RegisterWorldCommands(qv_base::QvCommandMgr& commands) {
    for (const SCommand& c : WORLD_COMMANDS) commands.AddCommand(c.name, c.handler, c.help, 0);
}

// Removal goes by name alone, so the names must be the ones registered; walking the same table
// ensures that.
void UnregisterWorldCommands(qv_base::QvCommandMgr& commands) {
    for (const SCommand& c : WORLD_COMMANDS) commands.RemoveCommand(c.name);
}

void RegisterClientWorldCommands(qv_base::QvCommandMgr& commands) {
    for (const SCommand& c : CLIENT_COMMANDS) commands.AddCommand(c.name, c.handler, c.help, 0);
}

void UnregisterClientWorldCommands(qv_base::QvCommandMgr& commands) {
    for (const SCommand& c : CLIENT_COMMANDS) commands.RemoveCommand(c.name);
}
