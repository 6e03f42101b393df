/*
 * Takes a configured system from its script file to typed settings, and holds small helpers for
 * wire records and dialogue text. A source resolves its folders, the script is loaded from the
 * path found, and the ReadGlobal functions copy values out, touching the caller's variable only
 * when the type fits. Failures go to the system's own logger, which SystemLog has to make first:
 * the other functions look it up and stay silent while it does not exist.
 */
#include "gs_config.h"

#include "gs_item_system.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qv_script_value.h"
#include "qv_unicode.h"
#include "res_language.h"
#include "res_loader.h"

#include <cstring>

namespace gs_config {

namespace {

qv_base::QvLog* FindLog(const char* name) {
    qv_base::QvLog* root = qv_base::GetLogger();
    if (!root || !name) return root;
    // GetChild makes a child that is not there. Made here, the logger would miss the
    // SetToParent(false) call, and SystemLog would later take it for a finished one and skip both
    // that setting and the banner.
    if (!root->HasChild(name)) return nullptr;
    return root->GetChild(name).Get();
}

std::string MessageText(const char* key) {
    const char* text = GetMessageText(key);
    return EscapeRichText(text ? text : "");
}

}  // namespace

qv_base::QvLog* SystemLog(const char* name, const char* banner) {
    qv_base::QvLog* root = qv_base::GetLogger();
    if (!root || !name) return nullptr;
    if (root->HasChild(name)) return root->GetChild(name).Get();
    qv_base::QvLog* log = root->GetChild(name).Get();
    if (!log) return nullptr;
    // Set before the banner is written, so the banner stays out of the root log too.
    log->SetToParent(false);
    if (banner) log->Info("%s", banner);
    return log;
}

void LogProcessError(const char* logName, const char* condition, int line, const char* function) {
    if (qv_base::QvLog* log = FindLog(logName))
        log->Error("LOG_PROCESS_ERROR(%s) at line %d in %s.\n", condition ? condition : "", line,
                   function ? function : "");
}

void SConfigSource::Resolve() {
    // Taken only when both are empty; a source with one folder set keeps the other empty.
    if (strLocaleDir.empty() && strCommonDir.empty()) {
        strLocaleDir = GetLocalDir();
        strCommonDir = GetResTableDir();
    }
}

std::string SConfigSource::PathOf(const char* name) const {
    const std::string local = strLocaleDir + name;
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    if (files && files->FileExists(local.c_str())) return local;
    // Returned without a look at the file system, so a file missing from both folders shows up as
    // a failed load in LoadConfigScript.
    return strCommonDir + name;
}

qv_base::QvLuaScript* LoadConfigScript(SConfigSource& source, const char* name, const char* logName,
                                       const char* condition, int line, const char* function) {
    source.Resolve();
    qv_base::QvLuaScript* script =
        source.pScriptMgr ? source.pScriptMgr->LoadScript(source.PathOf(name).c_str(), true) : nullptr;
    if (!script) LogProcessError(logName, condition, line, function);
    return script;
}

void UnloadConfigScript(const SConfigSource& source, qv_base::QvLuaScript*& script) {
    if (script && source.pScriptMgr) source.pScriptMgr->UnloadScript(script);
    script = nullptr;
}

bool LoadOpenFlagScript(SConfigSource& source, const char* name, const char* logName, const char* condition,
                        int line, const char* function, qv_base::QvLuaScript*& script, int32_t* openFlag) {
    // The old script goes first, so a failed load leaves script null while openFlag keeps its
    // value. A script that loads without a usable OpenFlag still counts as success.
    UnloadConfigScript(source, script);
    script = LoadConfigScript(source, name, logName, condition, line, function);
    if (!script) return false;
    ReadGlobalInt(script, "OpenFlag", logName, openFlag);
    return true;
}

bool ReadGlobalNumber(qv_base::QvLuaScript* script, const char* name, const char* logName, double* out) {
    if (!script || !name || !out) return false;
    qv_base::QvScriptValue value;
    if (script->GetGlobal(name, &value) != 0 || value.GetType() != qv_base::QvScriptValue::TYPE_NUMBER) {
        if (qv_base::QvLog* log = FindLog(logName))
            log->Warn("script global \"%s\" is missing or not a number: the default is kept\n", name);
        return false;
    }
    *out = value.GetNumber();
    return true;
}

// 2.9 becomes 2, and 2147483648 leaves the default. The range is tested before the cast because
// converting a double that does not fit an int32_t is undefined; NaN fails both comparisons and
// keeps the default too.
void ReadGlobalInt(qv_base::QvLuaScript* script, const char* name, const char* logName, int32_t* out) {
    double number = 0;
    if (!ReadGlobalNumber(script, name, logName, &number)) return;
    // Truncated toward zero as the script interface converts; out of range keeps the default.
    if (number >= -2147483648.0 && number < 2147483648.0) *out = int32_t(number);
}

void ReadGlobalBool(qv_base::QvLuaScript* script, const char* name, const char* logName, bool* out) {
    if (!script || !name || !out) return;
    qv_base::QvScriptValue value;
    if (script->GetGlobal(name, &value) != 0 || value.GetType() != qv_base::QvScriptValue::TYPE_BOOL) {
        if (qv_base::QvLog* log = FindLog(logName))
            log->Warn("script global \"%s\" is missing or not a boolean: the default is kept\n", name);
        return;
    }
    *out = value.GetBoolValue();
}

void ReadGlobalFloat(qv_base::QvLuaScript* script, const char* name, const char* logName, float* out) {
    double number = 0;
    if (ReadGlobalNumber(script, name, logName, &number)) *out = float(number);
}

bool ReadGlobalTable(qv_base::QvLuaScript* script, const char* name, const char* logName,
                     qv_base::QvScriptValue* out) {
    if (!script || !name || !out) return false;
    qv_base::QvScriptValue value;
    if (script->GetGlobal(name, &value) != 0 || value.GetType() != qv_base::QvScriptValue::TYPE_TABLE) {
        if (qv_base::QvLog* log = FindLog(logName))
            log->Warn("script global \"%s\" is missing or not a table: the default is kept\n", name);
        return false;
    }
    *out = std::move(value);
    return true;
}

void CopyName(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t length = 0;
    if (text) {
        const size_t most = size - 1;
        while (text[length] != '\0' && length < most) {
            // A lead byte takes its partner along, so the second byte is never tested as a lead
            // byte itself. With room for 3 bytes and the text "ab" plus a two-byte character, at
            // length 2 the sum 2 + 2 is over 3 and the copy ends with "ab".
            if (qv_base::qvIsLeadByte(text[length]) && text[length + 1] != '\0') {
                if (length + 2 > most) break;
                length += 2;
            } else {
                ++length;
            }
        }
        std::memcpy(out, text, length);
    }
    out[length] = '\0';
}

bool ClampCount(const qv_base::QvMemPacket& packet, int32_t* count, int32_t most, int32_t leastBytes) {
    if (*count < 0) *count = 0;
    if (*count > most) *count = most;
    // The clamped count is what gets measured: 30 records claimed, at most 22 kept, 1 byte each,
    // need 22 bytes and pass with 40 left. The 64-bit product cannot overflow.
    const int64_t left = int64_t(packet.GetContentBytes()) - packet.GetBytePos();
    return int64_t(*count) * leastBytes <= left;
}

int32_t CountToWrite(int32_t count, int32_t most) { return count < 0 ? 0 : (count > most ? most : count); }

bool CommandEntryText(const char* textKey, const char* command, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    const std::string text = "<Line/><Line><Items> <Item type=\"TEXT\" font=\"" + MessageText("font_title") +
                             "\" fontsize=\"" + MessageText("font_s_17") + "\" text=\"" + MessageText(textKey) +
                             "\" hlink=\"String:" + command + ":NA?NA=0\" /> </Items></Line>";
    // The >= keeps one byte for the terminating zero, which the copy below includes.
    if (text.size() >= size_t(size)) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace gs_config
