// The script manager: start-up from the configuration, loads from files,
// archives and buffers, and the list of loaded scripts.
#include "qv_script_mgr.h"

#include "qv_archive.h"
#include "qv_ini.h"
#include "qv_log.h"

#include <cstring>
#include <memory>
#include <vector>

namespace qv_base {

namespace {

// Scripts loaded from memory share this name, so the log and GetName cannot tell two of them
// apart; their pointers can.
constexpr const char BUFFER_NAME[] = "buffer";

}  // namespace

QV_EVENT_MAP_NONE(QvScriptMgr);
QV_OBJECT_IMPLEMENT(QvScriptMgr, QvEngine, 0);

QvScriptMgr::QvScriptMgr() {
    SetName("QvScriptMgr");
    // An empty list is the sentinel pointing at itself both ways. Adopt, Contains and DeleteAll
    // rely on this ring and test for the sentinel's address, not for null.
    m_listScripts.m_pPrev = m_listScripts.m_pNext = &m_listScripts;
}

QvScriptMgr::~QvScriptMgr() { DeleteAll(); }

bool QvScriptMgr::Init(QvIni* config) {
    QvLog* log = GetLogger();
    // A null config ends in the same error as a missing key, so config can be used without a check
    // further down.
    const char* language = config ? config->GetString("script", "language") : nullptr;
    if (!language) {
        if (log) log->Error("QvScriptMgr Init Failed: Read Ini Error\n");
        return false;
    }
    // The comparison is case-sensitive: "Lua" is refused.
    if (strcmp(language, "lua") != 0) {
        m_iScriptType = SCRIPT_UNKNOWN;
        if (log) log->Error("QvScriptMgr Init Failed: Unknown Script Type\n");
        return false;
    }
    // Set before "log" is read, so an Init that fails on a missing "log" still leaves the type at
    // SCRIPT_LUA.
    m_iScriptType = SCRIPT_LUA;
    if (!config->GetBool("script", "log", &m_bLog)) {
        if (log) log->Error("QvScriptMgr Init Failed: Read Ini Error\n");
        return false;
    }
    return true;
}

void QvScriptMgr::Shutdown() {
    DeleteAll();
    if (QvLog* log = GetLogger()) log->Info("script engine shutdown Ok\n");
}

// Each delete moves the sentinel's next pointer on, which ends the loop. Deleting a script does
// not touch the count, so it is reset here; UnloadScript lowers it by hand for the same reason.
void QvScriptMgr::DeleteAll() {
    while (m_listScripts.m_pNext != &m_listScripts) delete m_listScripts.m_pNext->m_pOwner;   // unlinks itself
    m_iScriptCount = 0;
}

// Starting from the sentinel gives the first script; in an empty list its next is itself, which
// NextScript turns into null.
QvScript* QvScriptMgr::FirstScript() const { return NextScript(&m_listScripts); }

// A script outside a list has no next and also gives null. Fetch the next script before unloading
// the current one, because unloading deletes it.
QvScript* QvScriptMgr::NextScript(const QvScript* script) const {
    if (!script || !script->m_pNext || script->m_pNext == &m_listScripts) return nullptr;
    return script->m_pNext->m_pOwner;
}

bool QvScriptMgr::Contains(const QvScript* script) const {
    for (const QvScript* p = m_listScripts.m_pNext; p != &m_listScripts; p = p->m_pNext)
        if (p == script) return true;
    return false;
}

// Links a successfully loaded script at the end of the list, or deletes a failed one.
QvLuaScript* QvScriptMgr::Adopt(QvLuaScript* script, bool loaded, const char* name) {
    // The "log" flag silences load messages here, while Init errors, the shutdown line and a
    // refused unload are logged regardless.
    QvLog* log = m_bLog ? GetLogger() : nullptr;
    if (!loaded) {
        if (log) log->Error("Script [%s] loaded error: invalid script\n", name);
        delete script;
        return nullptr;
    }
    // With A as the last script, A's next and the sentinel's previous both become the new script.
    // In an empty list, last is the sentinel itself and the same steps work.
    QvScript* last = m_listScripts.m_pPrev;
    script->m_pPrev = last;
    script->m_pNext = &m_listScripts;
    last->m_pNext = script;
    m_listScripts.m_pPrev = script;
    ++m_iScriptCount;
    if (log) log->Info("Script [%s] loaded, now total [%d]\n", name, m_iScriptCount);
    return script;
}

// A fresh script named `name`, or null when no script type is set.
std::unique_ptr<QvLuaScript> QvScriptMgr::NewScript(const char* name) const {
    if (m_iScriptType != SCRIPT_LUA) {
        if (m_bLog)
            if (QvLog* log = GetLogger()) log->Error("Script [%s] loaded error: unknown script type\n", name);
        return nullptr;
    }
    auto script = std::make_unique<QvLuaScript>();
    script->SetName(name);
    return script;
}

QvLuaScript* QvScriptMgr::LoadScript(const char* fileName, bool run) {
    const char* name = fileName ? fileName : "";
    // The type check comes first, so without a script type the file is not read.
    std::unique_ptr<QvLuaScript> script = NewScript(name);
    if (!script) return nullptr;
    size_t length = 0;
    char* text = qvLuaReadFile(fileName, &length);
    // An unreadable file gives null text and counts as a failed load. The text is freed after
    // LoadBuffer on success and failure alike.
    const bool loaded = text && script->LoadBuffer(text, length, run);
    qvLuaFreeFile(text);
    return Adopt(script.release(), loaded, name);
}

QvLuaScript* QvScriptMgr::LoadScriptFromArchive(QvArchive* archive, const char* name, bool run) {
    if (!archive) qvAssertFailed("pArc!=NULL", __FILE__, __LINE__);
    if (!name) name = "";
    std::unique_ptr<QvLuaScript> script = NewScript(name);
    if (!script) return nullptr;
    std::vector<char> text;
    // One extra byte is requested after the content, and size() - 1 keeps it out of the script's
    // length.
    const bool loaded = qvReadWhole(*archive, text, 1) && script->LoadBuffer(text.data(), text.size() - 1, run);
    return Adopt(script.release(), loaded, name);
}

QvLuaScript* QvScriptMgr::LoadScriptFromBuffer(const char* text, size_t length, bool run) {
    std::unique_ptr<QvLuaScript> script = NewScript(BUFFER_NAME);
    if (!script) return nullptr;
    const bool loaded = text && script->LoadBuffer(text, length, run);
    return Adopt(script.release(), loaded, BUFFER_NAME);
}

bool QvScriptMgr::LoadFileInto(QvLuaScript* script, const char* fileName, bool run) {
    const char* name = fileName ? fileName : "";
    QvLog* log = m_bLog ? GetLogger() : nullptr;
    if (m_iScriptType != SCRIPT_LUA) {
        if (log) log->Error("Script [%s] loaded error: unknown script type\n", name);
        return false;
    }
    if (!script) {
        if (log) log->Error("Script [%s] loaded error: invalid script\n", name);
        return false;
    }
    size_t length = 0;
    char* text = qvLuaReadFile(fileName, &length);
    // Errors of this file name the file, not the script it joins.
    const bool loaded = text && script->LoadBuffer(text, length, run, name);
    qvLuaFreeFile(text);
    if (!loaded && log) log->Error("Script [%s] loaded error: invalid script\n", name);
    return loaded;
}

void QvScriptMgr::UnloadScript(QvScript* script) {
    if (!script) return;
    if (!Contains(script)) {
        // Deleting it would free what its owner still holds, and the count would go wrong.
        if (QvLog* log = GetLogger()) log->Error("Script [%s] UnLoad refused: not loaded here\n", script->GetName());
        return;
    }
    // Lowered before logging so that the message shows what remains, 1 after unloading one of two.
    // The delete comes last because the message still reads the script's name.
    --m_iScriptCount;
    if (m_bLog)
        if (QvLog* log = GetLogger()) log->Info("[%s] UnLoad ok, now remain [%d]\n", script->GetName(), m_iScriptCount);
    delete script->m_pOwner;
}

}  // namespace qv_base
