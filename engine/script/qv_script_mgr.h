#pragma once
// QvScriptMgr: the engine service ("QvScriptMgr") that loads and owns the
// scripts. Each load makes an independent QvLuaScript; the manager keeps the
// scripts in its list and deletes them on UnloadScript or Shutdown. Sources
// come from the engine file system (pack entries or plain files), from an
// archive or from a buffer. Main thread only.
#include "qv_engine.h"
#include "qv_script.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv_base {

class QvArchive;
class QvIni;

class QvScriptMgr final : public QvEngine {
    QV_OBJECT_DECLARE(QvScriptMgr)

public:
    enum : int32_t { SCRIPT_LUA = 0, SCRIPT_UNKNOWN = 255 };

    QvScriptMgr();
    // Deletes the scripts still loaded (quietly; Shutdown logs).
    ~QvScriptMgr() override;

    // Reads "language" (must be "lua") and "log" of the section "script".
    [[nodiscard]] bool Init(QvIni* config) override;
    // Deletes every loaded script.
    void Shutdown() override;

    // A new script from a file of the engine file system; null on failure.
    // The manager owns the result until UnloadScript or Shutdown.
    [[nodiscard]] QvLuaScript* LoadScript(const char* fileName, bool run);
    // The whole archive from its start, named `name`; the caller keeps and
    // closes the archive. A null archive is a programming error (assertion).
    [[nodiscard]] QvLuaScript* LoadScriptFromArchive(QvArchive* archive, const char* name, bool run);
    // Text up to length (running stops at its first zero); named "buffer".
    [[nodiscard]] QvLuaScript* LoadScriptFromBuffer(const char* text, size_t length, bool run);
    // One more file into a script of this manager; on failure the script stays.
    [[nodiscard]] bool LoadFileInto(QvLuaScript* script, const char* fileName, bool run);
    // Deletes a script of this manager; null is ignored, a foreign script refused.
    void UnloadScript(QvScript* script);

    int32_t GetScriptType() const { return m_iScriptType; }
    bool IsLogging() const { return m_bLog; }
    int32_t GetScriptCount() const { return m_iScriptCount; }
    // In load order; null after the last.
    QvScript* FirstScript() const;
    QvScript* NextScript(const QvScript* script) const;

private:
    std::unique_ptr<QvLuaScript> NewScript(const char* name) const;
    QvLuaScript* Adopt(QvLuaScript* script, bool loaded, const char* name);
    bool Contains(const QvScript* script) const;
    void DeleteAll();

    int32_t m_iScriptType = SCRIPT_UNKNOWN;
    bool m_bLog = false;
    int32_t m_iScriptCount = 0;
    // Sentinel of the circular list of loaded scripts.
    QvScript m_listScripts;
};

}  // namespace qv_base
