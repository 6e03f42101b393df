#pragma once
// Loaded scripts. Each QvLuaScript owns its own Lua state with the base (and
// coroutine), io (and os), string, math and table libraries, the engine's
// "include" and the "ext" library of 32-bit value helpers; scripts share no
// globals. Main thread only.
#include "qv_lua_interface.h"
#include "qv_script_value.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

struct lua_State;

namespace qv_base {

// The kinds of a call's values, one letter per value for each role it can
// take: as an argument ('n' integer, 'r' floating, 't' text, 'p' pointer,
// 'z' null) and as a result's destination ('I' 32-bit integer, 'B' bool,
// 'D' double, 'F' float, 'S' text, 'P' pointer, '?' nothing a letter writes).
struct QvCallTypes {
    const char* arguments;
    const char* results;
    int count;
};

namespace qv_script_call {

template <class T>
constexpr char ArgumentKind() {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return std::is_floating_point_v<T> ? 'r' : 'n';
    } else if constexpr (std::is_null_pointer_v<T>) {
        return 'z';
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        return (std::is_same_v<P, char> || std::is_same_v<P, signed char> || std::is_same_v<P, unsigned char>) ? 't'
                                                                                                                : 'p';
    } else {
        static_assert(std::is_arithmetic_v<T>, "a script call takes numbers, texts and pointers");
        return '?';
    }
}

template <class T>
constexpr char ResultKind() {
    if constexpr (!std::is_pointer_v<T>) {
        return '?';
    } else {
        using D = std::remove_pointer_t<T>;   // what the result is written into
        if constexpr (std::is_const_v<D>) {
            return '?';
        } else if constexpr (std::is_same_v<D, bool>) {
            return 'B';
        } else if constexpr (std::is_same_v<D, int> || std::is_same_v<D, unsigned>) {
            return 'I';
        } else if constexpr (std::is_same_v<D, double>) {
            return 'D';
        } else if constexpr (std::is_same_v<D, float>) {
            return 'F';
        } else if constexpr (std::is_pointer_v<D>) {
            using P = std::remove_cv_t<std::remove_pointer_t<D>>;
            return std::is_same_v<P, char> ? 'S' : std::is_object_v<P> || std::is_void_v<P> ? 'P' : '?';
        } else {
            return '?';
        }
    }
}

template <class... A>
inline constexpr char ARGUMENT_KINDS[] = {ArgumentKind<A>()..., 0};
template <class... A>
inline constexpr char RESULT_KINDS[] = {ResultKind<A>()..., 0};
// One per list of value types: its address tells a call site's types apart.
template <class... A>
inline constexpr QvCallTypes TYPES = {ARGUMENT_KINDS<A...>, RESULT_KINDS<A...>, int(sizeof...(A))};

// A value of a call on its way to or from Lua, as its type gives it: an
// integer as itself and as the double its 'd' letter pushes, a floating
// value as a double, a text, a pointer or a result's destination as a pointer.
struct CallValue {
    union {
        int64_t integer;
        const void* pointer;
    };
    double number;
};

template <class T>
CallValue Pack(T value) {
    CallValue packed;
    if constexpr (std::is_floating_point_v<T>) {
        packed.integer = 0;
        packed.number = double(value);
    } else if constexpr (std::is_enum_v<T>) {
        packed.integer = int64_t(value);
        packed.number = double(packed.integer);
    } else if constexpr (std::is_arithmetic_v<T>) {
        packed.integer = int64_t(value);
        packed.number = double(value);
    } else {
        packed.pointer = value;   // null for nullptr
        packed.number = 0;
    }
    return packed;
}

}  // namespace qv_script_call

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
    //
    // The values' C++ types come along with them (no C variadic list): a
    // letter is checked once against the type of its value, and a value that
    // cannot be what its letter says (a text for 'i', a double* for an 'i'
    // result, a missing value) refuses the call before anything runs.
    // Numbers take the letter's meaning (an integer for 'd' is pushed as its
    // value, 'i' and 'u' take the low 32 bits); 'b' results also go into bool*.
    template <class... A>
    const char* CallFunction(const char* name, const char* signature, A... args) {
        const qv_script_call::CallValue values[sizeof...(A) > 0 ? sizeof...(A) : 1] = {
            qv_script_call::Pack(args)...};
        return Call(name, signature, qv_script_call::TYPES<A...>, values);
    }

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
    // A signature text checked and split once into its shape, and checked
    // against the kinds of the values a call site hands with it.
    enum class Refusal : uint8_t { None, BadLetter, TooFewValues, ValueMismatch };
    struct CallShape {
        int argc = 0;          // the argument letters lead the text
        int resultCount = 0;
        bool hasText = false;  // an 's' result: the result texts are kept
        Refusal refusal = Refusal::None;
        int mismatch = 0;      // the first value that does not fit its letter
        int resultsAt = 0;     // where the result letters start in the text
    };
    // A call site: a function name, a signature text and the types of the
    // values with what the signature does with each value (its step) and a
    // registry reference to the name's Lua string, so a repeated call neither
    // parses the signature nor measures, hashes and finds the name again.
    // Sites sit in a small table keyed by the two texts' addresses; a hit
    // also compares each text, so a buffer that later says something else is
    // read anew, unless the text is one of the program's constants (a
    // literal), which cannot change. Names or signatures longer than a site
    // holds are read at every call.
    static constexpr size_t SITE_NAME_MAX = 31;
    static constexpr size_t SITE_SIGNATURE_MAX = 23;
    static constexpr size_t SITE_SLOTS = 64;
    // A site takes a whole power of two of cache lines, so finding one's
    // place from its slot is a shift on the way to the first compare.
    struct alignas(128) CallSite {
        const char* name = nullptr;   // null: an empty slot
        const char* signature = nullptr;
        const QvCallTypes* types = nullptr;
        int ref = -2;                 // LUA_NOREF
        uint8_t argc = 0;
        uint8_t resultCount = 0;
        bool hasText = false;
        bool growsStack = false;      // needs more than the MIN_STACK free slots
        uint8_t nameLength = 0;
        uint8_t signatureLength = 0;
        bool nameConstant = false;    // a literal: never compared
        bool signatureConstant = false;
        uint8_t steps[SITE_SIGNATURE_MAX + 1] = {};   // one per value, arguments first
        char nameText[SITE_NAME_MAX + 1] = {};
        char signatureText[SITE_SIGNATURE_MAX + 1] = {};
    };
    // LUA_MINSTACK: the free slots Lua promises a C function.
    static constexpr int MIN_STACK = 20;
    // The values' steps for signatures up to this many letters fit on the
    // stack of a call whose site is not kept.
    static constexpr size_t STEPS_ON_STACK = 64;

    // Finds the kept site of the texts and types (or keeps a new one), pushes
    // the function and its arguments, calls it and writes its results.
    const char* Call(const char* name, const char* signature, const QvCallTypes& types,
                     const qv_script_call::CallValue* values);
    // A call whose site is not kept (yet): plans the signature and keeps the
    // site when it can, then makes the call, or refuses it.
    [[gnu::noinline]] const char* CallUnkept(const char* name, const char* signature, const QvCallTypes& types,
                                             const qv_script_call::CallValue* values);
    // After the function is pushed: the arguments, the call and the results
    // by their steps; the stack is left as found.
    const char* Perform(const uint8_t* steps, int argc, int resultCount, bool hasText,
                        const qv_script_call::CallValue* values);
    // Every letter is checked (then the values' kinds) before anything is
    // pushed or a pointer written; steps gets one step per value the letters
    // take (at most types.count), length the letters read (all of a valid text).
    static CallShape PlanSignature(const char* signature, const QvCallTypes& types, uint8_t* steps, size_t* length);
    // The site of a call not found in its slot, kept there when the texts fit
    // and the call is sound; ref gets the name's reference (LUA_NOREF when not kept).
    CallShape ResolveSite(const char* name, const char* signature, const QvCallTypes& types, uint8_t* steps, int* ref);
    // The error of a refused call: a bad letter in signature, a value that
    // does not fit, or (null shape) no room on the stack; of a failed call,
    // the error object on the stack.
    [[gnu::noinline]] const char* RefuseCall(const char* signature, const CallShape* shape);
    [[gnu::noinline]] const char* FailedCall();
    // Makes a result text slot for each result before any is handed out.
    [[gnu::noinline]] void KeepResultTexts(int resultCount);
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
