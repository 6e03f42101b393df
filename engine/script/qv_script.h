#pragma once
// Loaded scripts. Each QvLuaScript owns its own Lua state with the base (and
// coroutine), io (and os), string, math and table libraries, the engine's
// "include" and the "ext" library of 32-bit value helpers; scripts share no
// globals. Main thread only.
#include "qv_lua_interface.h"
#include "qv_script_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace qv_base {

class QvScript {
public:
    QvScript();
    virtual ~QvScript();
    QvScript(const QvScript&) = delete;
    QvScript& operator=(const QvScript&) = delete;

    const char* GetName() const { return m_szName; }
    void SetName(const char* name);

    // Intrusive list of the script manager.
    QvScript* m_pPrev = nullptr;
    QvScript* m_pNext = nullptr;
    QvScript* m_pOwner = this;

protected:
    char m_szName[128] = {};
};

class QvLuaScript final : public QvScript {
public:
    QvLuaScript();
    ~QvLuaScript() override;

    // Runs the text now (up to its first zero), or with run false only
    // compiles it and keeps the chunk for Run. Errors go to the root log and
    // name chunkName (default: the script's name) with the line.
    [[nodiscard]] bool LoadBuffer(const char* text, size_t length, bool run, const char* chunkName = nullptr);
    // The same through the operating system's files.
    [[nodiscard]] bool LoadFile(const char* fileName, bool run);
    [[nodiscard]] bool DoFile(const char* fileName);
    [[nodiscard]] bool DoString(const char* text);
    // Calls the pending chunk; the Lua status (0 on success).
    int Run();

    int GetTop() const;
    void PushString(const std::string& text);
    // 0 with the block's first pointer in out when the global is a full userdata, 1 otherwise.
    int32_t GetGlobalUserData(const char* name, void** out);
    // The value at a stack index (full userdata answers 0, out unchanged).
    int32_t GetValue(int index, QvScriptValue* out);
    // 0 when the global is a boolean, number, string or readable table; 1 otherwise.
    int32_t GetGlobal(const char* name, QvScriptValue* out);
    // The global read into one shared value (overwritten by the next call);
    // a global that cannot be read is logged and gives a value of type none.
    const QvScriptValue& GetGlobalValue(const char* name);

    // Calls the global function `name`. The signature lists argument letters,
    // then ":" or ">" and result letters: b (int as boolean), d and f
    // (double; results into double* / float*), i (int), u (unsigned),
    // s (const char*; results into const char**), p (void* as a light
    // userdata; results into void**). Arguments follow as values,
    // results as pointers. Null on success, else Lua's error text (valid
    // until the script runs again).
    const char* CallFunction(const char* name, const char* signature, ...);
    // True when the global `name` is a function (Lua or C).
    bool HasFunction(const char* name) const;

    // Exposes a C function under a global name; scripts call it with its
    // parameters converted from their last arguments.
    template <class R, class... A>
    bool RegisterFunction(const char* name, R (*fn)(A...), int upvalues = 0) {
        return qv_lua::Register(m_pState, name, &qv_lua::Dispatch<R, A...>, &fn, sizeof fn, upvalues);
    }

    lua_State* GetState() const { return m_pState; }
    const std::string& GetLastError() const { return m_strLastError; }

private:
    // A signature text checked and split once into its shape.
    struct CallShape {
        int argc = 0;          // the argument letters lead the text
        int resultCount = 0;
        int resultsAt = 0;     // where the result letters start in the text
        bool hasText = false;  // an 's' result: the result texts are kept
        bool valid = false;
    };
    // A call site: a function name and a signature text with the signature's
    // shape and a registry reference to the name's Lua string, so a repeated
    // call neither parses the signature nor measures, hashes and finds the
    // name again. Sites sit in a small table keyed by the two texts'
    // addresses; a hit also compares each text, so a buffer that later says
    // something else is read anew, unless the text is one of the program's
    // constants (a literal), which cannot change. Names or signatures longer
    // than a site holds are read at every call.
    static constexpr size_t SITE_NAME_MAX = 31;
    static constexpr size_t SITE_SIGNATURE_MAX = 23;
    static constexpr size_t SITE_SLOTS = 64;
    struct CallSite {
        const char* name = nullptr;   // null: an empty slot
        const char* signature = nullptr;
        int ref = -2;                 // LUA_NOREF: the name is pushed by its text
        CallShape shape;
        uint8_t nameLength = 0;
        uint8_t signatureLength = 0;
        bool nameConstant = false;       // a literal: never compared
        bool signatureConstant = false;
        char nameText[SITE_NAME_MAX + 1] = {};
        char signatureText[SITE_SIGNATURE_MAX + 1] = {};
    };
    // The site of a pair not found in its slot, kept there when both fit. A
    // copy: a call from inside the called function may replace the slot.
    struct SiteUse {
        CallShape shape;
        int ref;
    };
    // Every letter is checked before anything is pushed or a pointer
    // written; length gets the letters read (all of a valid text).
    static CallShape PlanSignature(const char* signature, size_t* length);
    [[gnu::noinline]] SiteUse ResolveSite(const char* name, const char* signature);
    // The error of a refused call: a bad letter in signature, or (null) no
    // room on the stack; of a failed call, the error object on the stack.
    [[gnu::noinline]] const char* RefuseCall(const char* signature);
    [[gnu::noinline]] const char* FailedCall();
    // A text result kept in the at'th result text; null when not a text.
    [[gnu::noinline]] const char* TextResult(int index, size_t at);

    bool Report(int status, const char* what);

    lua_State* m_pState = nullptr;
    bool m_bPending = false;
    std::string m_strLastError;
    // Texts of the last call's text results; kept (with their capacity) so a
    // repeated call reuses them.
    std::vector<std::string> m_vecResultTexts;
    CallSite m_sites[SITE_SLOTS];
};

// Hooks through which scripts read files ("include", loads of the manager):
// read answers a zero-terminated copy of the whole file or null; free
// releases it. Without hooks the engine file system is used.
using QvLuaReadHook = char* (*)(const char* name, size_t* length);
using QvLuaFreeHook = void (*)(char* text);
void qvLuaSetFileHooks(QvLuaReadHook read, QvLuaFreeHook free);
// Reads a whole file through the hooks or the engine file system; null when it
// cannot be read. Release with qvLuaFreeFile. flags are those of QvFile::OpenRead.
char* qvLuaReadFile(const char* name, size_t* length, uint32_t flags = 0);
void qvLuaFreeFile(char* text);

}  // namespace qv_base
