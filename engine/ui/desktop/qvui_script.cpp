/*
 * Loads Lua text in two steps through the script manager, so that the UI driving functions are
 * registered before any of the text runs. Those functions look the running desktop up at the
 * moment of the call and answer false when there is none. A script that passes its first run, or
 * that is left waiting for its event, joins one list; one that fails goes straight back to the
 * manager. Contexts and event scripts are thin wrappers that refer to the listed scripts, so they
 * are of use only until Shutdown.
 */
#include "qvui_script.h"

#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qvui_desktop.h"
#include "qvui_desktop_drive.h"

#include <cstring>

namespace ui {

namespace {

bool LuaUiClick(const char* path) {
    QvUiDesktop* desktop = QvUiDesktop::GetRunning();
    return desktop && UiDriveClick(*desktop, path, QvUiDesktop::BUTTON_LEFT);
}

bool LuaUiRightClick(const char* path) {
    QvUiDesktop* desktop = QvUiDesktop::GetRunning();
    return desktop && UiDriveClick(*desktop, path, QvUiDesktop::BUTTON_RIGHT);
}

bool LuaUiType(const char* text) {
    QvUiDesktop* desktop = QvUiDesktop::GetRunning();
    return desktop && UiDriveType(*desktop, text);
}

bool LuaUiKey(int32_t key) {
    QvUiDesktop* desktop = QvUiDesktop::GetRunning();
    return desktop && UiDriveKey(*desktop, key);
}

}  // namespace

void UiRegisterDriveFunctions(qv_base::QvLuaScript& script) {
    (void)script.RegisterFunction("UiClick", &LuaUiClick);
    (void)script.RegisterFunction("UiRightClick", &LuaUiRightClick);
    (void)script.RegisterFunction("UiType", &LuaUiType);
    (void)script.RegisterFunction("UiKey", &LuaUiKey);
}

bool QvUiScript::Init(qv_base::QvScriptMgr* manager) {
    m_pManager = manager;
    // A null manager is stored too, which makes the later loads answer null.
    return manager != nullptr;
}

qv_base::QvLuaScript* QvUiScript::RunFile(const char* fileName) {
    if (!m_pManager || !fileName) return nullptr;
    // Loaded without running, so that the driving functions exist when it runs.
    qv_base::QvLuaScript* script = m_pManager->LoadScript(fileName, false);
    if (!script) return nullptr;
    UiRegisterDriveFunctions(*script);
    if (script->Run() != 0) {
        m_pManager->UnloadScript(script);
        return nullptr;
    }
    m_listScripts.push_back(script);
    return script;
}

qv_base::QvLuaScript* QvUiScript::CreateScript(const char* text) {
    if (!m_pManager || !text) return nullptr;
    qv_base::QvLuaScript* script = m_pManager->LoadScriptFromBuffer(text, std::strlen(text), false);
    if (!script) return nullptr;
    UiRegisterDriveFunctions(*script);
    if (script->Run() != 0) {
        m_pManager->UnloadScript(script);
        return nullptr;
    }
    m_listScripts.push_back(script);
    return script;
}

QvUiScriptContext* QvUiScript::RunContextFile(const char* fileName) {
    qv_base::QvLuaScript* script = RunFile(fileName);
    if (!script) return nullptr;
    // The list holds pointers, so the returned address stays valid when the vector grows.
    return m_listContexts.emplace_back(std::make_unique<QvUiScriptContext>(*script)).get();
}

QvUiEventScript* QvUiScript::CreateEventScript(const char* text, bool runNow) {
    if (!m_pManager || !text) return nullptr;
    qv_base::QvLuaScript* script = m_pManager->LoadScriptFromBuffer(text, std::strlen(text), false);
    if (!script) return nullptr;
    UiRegisterDriveFunctions(*script);
    // Without runNow the text is compiled but not run; its first run is then the widget's event.
    if (runNow && script->Run() != 0) {
        m_pManager->UnloadScript(script);
        return nullptr;
    }
    m_listScripts.push_back(script);
    return m_listEventScripts.emplace_back(std::make_unique<QvUiEventScript>(*script, text)).get();
}

// The kept text is loaded again into the same script state, so globals live from one event to the
// next and a counter can grow.
void QvUiEventScript::Run(QvUiWidget& /*widget*/) {
    // A failing run is logged by the script with its line; the event goes on.
    (void)m_Script.LoadBuffer(m_strText.c_str(), m_strText.size(), true);
}

bool QvUiScript::Shutdown() {
    for (qv_base::QvLuaScript* script : m_listScripts) {
        if (m_pManager) m_pManager->UnloadScript(script);
    }
    // Emptying the list keeps a second Shutdown from unloading the same scripts twice.
    m_listScripts.clear();
    m_listContexts.clear();
    m_listEventScripts.clear();
    return true;
}

}  // namespace ui
