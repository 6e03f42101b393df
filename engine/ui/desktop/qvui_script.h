#pragma once
// QvUiScript: the holder of the Lua scripts that layouts bring with them. The
// scripts run in the engine's script manager, which owns them; the holder
// keeps the list so that the desktop's shut-down unloads them all. Every
// script it makes also gets the UI driving functions (UiClick, UiType,
// UiKey) registered. Owned by the desktop. Main thread only.
#include <cstddef>
#include <vector>

namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

namespace ui {

class QvUiScript {
public:
    virtual ~QvUiScript() = default;

    // Takes the script manager (borrowed, outlives the holder); false for null.
    [[nodiscard]] bool Init(qv_base::QvScriptMgr* manager);
    // Loads and runs the file; null before Init or when it does not load.
    qv_base::QvLuaScript* RunFile(const char* fileName);
    // Loads and runs the text at once; null when it does not load.
    qv_base::QvLuaScript* CreateScript(const char* text);
    // Hands every script back to the manager, which deletes it.
    bool Shutdown();
    size_t GetScriptCount() const { return m_listScripts.size(); }

private:
    qv_base::QvScriptMgr* m_pManager = nullptr;
    std::vector<qv_base::QvLuaScript*> m_listScripts;
};

// Registers UiClick(path), UiRightClick(path), UiType(text) and UiKey(code)
// in the script; they drive the running desktop and answer whether they could.
void UiRegisterDriveFunctions(qv_base::QvLuaScript& script);

}  // namespace ui
