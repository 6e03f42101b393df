#pragma once
// Test support: a script manager that reads the stage scripts of the sample
// data (data/script/...), published as the client's script manager while it
// lives, so the stages load the scripts the program ships. A text put in
// Overrides() under a file name replaces that file. Main thread only.
#include "client_globals.h"
#include "qv_ini.h"
#include "qv_script.h"
#include "qv_script_mgr.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

class StageTestScripts {
public:
    StageTestScripts() {
        qv_base::qvLuaSetFileHooks(&Read, &Free);
        qv_base::QvIni ini;
        m_bReady = ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && m_Mgr.Init(&ini);
    }
    ~StageTestScripts() {
        m_Mgr.Shutdown();
        qv_base::qvLuaSetFileHooks(nullptr, nullptr);
        Overrides().clear();
    }
    StageTestScripts(const StageTestScripts&) = delete;
    StageTestScripts& operator=(const StageTestScripts&) = delete;

    bool IsReady() const { return m_bReady; }
    qv_base::QvScriptMgr& Mgr() { return m_Mgr; }
    static std::map<std::string, std::string>& Overrides() {
        static std::map<std::string, std::string> texts;
        return texts;
    }

private:
    static char* Read(const char* name, size_t* length) {
        std::string text;
        if (const auto it = Overrides().find(name); it != Overrides().end()) {
            text = it->second;
        } else {
            std::string path = std::string(QV_DATA_DIR) + "/" + name;
            for (char& c : path)
                if (c == '\\') c = '/';
            std::ifstream in(path, std::ios::binary);
            if (!in) return nullptr;
            std::stringstream content;
            content << in.rdbuf();
            text = content.str();
        }
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(copy, text.c_str(), text.size() + 1);
        if (length) *length = text.size();
        return copy;
    }
    static void Free(char* text) { std::free(text); }

    qv_base::QvScriptMgr m_Mgr;
    bool m_bReady = false;
};
