#pragma once
// What the configured shared systems (rank, school, stall, bounty, god,
// insult, world event) have in common: each system's own logger with its
// build banner, the lookup of its configuration file in the locale folder and
// then the common one, typed reads of script globals that keep their
// defaults, bounded name copies, the count checks of their page forms and the
// one-command NPC dialogue entry. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv_base {
class QvLog;
class QvLuaScript;
class QvMemPacket;
class QvScriptMgr;
class QvScriptValue;
}  // namespace qv_base

namespace gs_config {

// The child logger `name` of the root log. The first call of the process makes
// it, stops it passing records to the root and writes `banner` to it at INFO;
// later calls find it and write nothing. Null while there is no root log
// (records are then dropped; the system still works).
qv_base::QvLog* SystemLog(const char* name, const char* banner);

// "LOG_PROCESS_ERROR(<condition>) at line <line> in <function>." on the
// system's logger `logName` (nothing while it does not exist; null: the root log).
void LogProcessError(const char* logName, const char* condition, int line, const char* function);

// Where a system reads its configuration: a script manager and the locale and
// common folders (each ending in a separator). Empty folders take the loaded
// tables' folders (GetLocalDir, GetResTableDir) when the system starts.
struct SConfigSource {
    qv_base::QvScriptMgr* pScriptMgr = nullptr;
    std::string strLocaleDir;
    std::string strCommonDir;

    void Resolve();
    // The locale folder's file when the engine's file system has it, else the
    // common folder's.
    std::string PathOf(const char* name) const;
};

// Loads and runs the configuration script `name` of the source (flag 1). Null,
// with one LOG_PROCESS_ERROR line on `logName`, when it does not load.
qv_base::QvLuaScript* LoadConfigScript(SConfigSource& source, const char* name, const char* logName,
                                       const char* condition, int line, const char* function);
void UnloadConfigScript(const SConfigSource& source, qv_base::QvLuaScript*& script);
// The configuration script of a system that only reads its "OpenFlag": the
// held script is replaced by a fresh load; false (the flag kept) when it does
// not load.
bool LoadOpenFlagScript(SConfigSource& source, const char* name, const char* logName, const char* condition,
                        int line, const char* function, qv_base::QvLuaScript*& script, int32_t* openFlag);

// Script globals. A global that is missing, or is not of the expected type (a
// numeric text is a text: Lua's own coercion is not applied), keeps the
// default and logs one line on `logName` (null: the root log); the value is
// a number otherwise.
bool ReadGlobalNumber(qv_base::QvLuaScript* script, const char* name, const char* logName, double* out);
void ReadGlobalInt(qv_base::QvLuaScript* script, const char* name, const char* logName, int32_t* out);
void ReadGlobalBool(qv_base::QvLuaScript* script, const char* name, const char* logName, bool* out);
void ReadGlobalFloat(qv_base::QvLuaScript* script, const char* name, const char* logName, float* out);
// The table global into out (replaced); false, out untouched, otherwise.
bool ReadGlobalTable(qv_base::QvLuaScript* script, const char* name, const char* logName,
                     qv_base::QvScriptValue* out);

// Copies at most size - 1 bytes of text into out and terminates it; a
// double-byte character that would not fit whole is left out, so a cut never
// ends in a lead byte.
void CopyName(char* out, size_t size, const char* text);
template <size_t N>
void CopyName(char (&out)[N], const char* text) {
    CopyName(out, N, text);
}

// A record count read from the wire: a negative count is 0 and a count over
// `most` is `most` (the records that fit the fixed array). False when the
// records counted cannot fit the bytes left, each taking at least
// `leastBytes`: the count lies, and the form is refused before any record.
bool ClampCount(const qv_base::QvMemPacket& packet, int32_t* count, int32_t most, int32_t leastBytes);
// The count a writer sends: what it will write, 0..most.
int32_t CountToWrite(int32_t count, int32_t most);

// The dialogue fragment of an NPC entry that offers one command: an empty
// line, then a line with one text item in the fonts of "font_title" and
// "font_s_17" showing the message text of `textKey` and linked to
// "String:<command>:NA?NA=0". The inserted texts are escaped. True when it fits
// the buffer whole; a buffer of size 0 (or null) is left alone, and a
// fragment that does not fit writes an empty text and answers false.
bool CommandEntryText(const char* textKey, const char* command, char* buffer, int32_t size);

}  // namespace gs_config

// Logs the failed check on the system's logger and leaves with `result`. The
// scope names the logger `kLogName` and the function `kFunction` (qualified,
// as the log line shows it).
#define QV_CONFIG_CHECK(condition, result)                                             \
    do {                                                                               \
        if (!(condition)) {                                                            \
            ::gs_config::LogProcessError(kLogName, #condition, __LINE__, kFunction);  \
            return result;                                                             \
        }                                                                              \
    } while (0)
