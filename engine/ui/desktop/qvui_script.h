#pragma once
// QvUiScript: the holder of the Lua scripts that layouts bring with them. The
// scripts run in the engine's script manager, which owns them; the holder
// keeps the list so that the desktop's shut-down unloads them all. Every
// script it makes also gets the UI driving functions (UiClick, UiType,
// UiKey) registered. Owned by the desktop. Main thread only.
//
// A layout's Script element makes a script context (the environment every
// widget after it in the file is loaded with); its event elements make event
// scripts, which run their text at the widget's event. The holder owns both
// and outlives the widgets that point at them.
#include "qvui_widget_parts.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

namespace ui {

// The script environment of the part of a layout file after a Script element.
class QvUiScriptContext {
public:
    explicit QvUiScriptContext(qv_base::QvLuaScript& script) : m_Script(script) {}
    qv_base::QvLuaScript& GetScript() const { return m_Script; }

private:
    qv_base::QvLuaScript& m_Script;
};

// The text of a layout event element (OnLoad, OnShow, ...), compiled when the
// layout loads and run again at every event of its widget, in a script state
// of its own.
class QvUiEventScript final : public IUiScript {
public:
    QvUiEventScript(qv_base::QvLuaScript& script, std::string text) : m_Script(script), m_strText(std::move(text)) {}
    void Run(QvUiWidget& widget) override;
    qv_base::QvLuaScript& GetScript() const { return m_Script; }

private:
    qv_base::QvLuaScript& m_Script;
    std::string m_strText;
};

class QvUiScript {
public:
    virtual ~QvUiScript() = default;

    // Takes the script manager (borrowed, outlives the holder); false for null.
    [[nodiscard]] bool Init(qv_base::QvScriptMgr* manager);
    // Loads and runs the file; null before Init or when it does not load.
    qv_base::QvLuaScript* RunFile(const char* fileName);
    // Loads and runs the text at once; null when it does not load.
    qv_base::QvLuaScript* CreateScript(const char* text);
    // RunFile's script as the context of the widgets loaded after it; null
    // when the file does not load or run.
    QvUiScriptContext* RunContextFile(const char* fileName);
    // Compiles the text (null when it does not compile) and, with runNow,
    // runs it once at once (null when that fails).
    QvUiEventScript* CreateEventScript(const char* text, bool runNow);
    // Hands every script back to the manager, which deletes it.
    bool Shutdown();
    size_t GetScriptCount() const { return m_listScripts.size(); }

private:
    qv_base::QvScriptMgr* m_pManager = nullptr;
    std::vector<qv_base::QvLuaScript*> m_listScripts;
    std::vector<std::unique_ptr<QvUiScriptContext>> m_listContexts;
    std::vector<std::unique_ptr<QvUiEventScript>> m_listEventScripts;
};

// Registers UiClick(path), UiRightClick(path), UiType(text) and UiKey(code)
// in the script; they drive the running desktop and answer whether they could.
void UiRegisterDriveFunctions(qv_base::QvLuaScript& script);

}  // namespace ui
