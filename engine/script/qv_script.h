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
        const QvCallTypes& types = qv_script_call::TYPES<A...>;
        CallPlan plan;
        if (const CallSite* site = KeptSite(name, signature, types)) [[likely]] {
            // Copied out of the site: a call made from inside the called
            // function may replace it. The letters are read from the caller's
            // text, which stays as it is during the call.
            plan.state = m_pState;
            plan.signature = signature;
            plan.results = signature + site->shape.resultsAt;
            plan.argc = site->shape.argc;
            plan.resultCount = site->shape.resultCount;
            plan.hasText = site->shape.hasText;
            // The caller's frame holds MIN_STACK free slots (Lua's promise
            // to a C function, and to the host on a balanced stack), as a
            // raw call relies on; more are asked for.
            if (1 + plan.argc + plan.resultCount > MIN_STACK &&
                !qv_lua::CheckStack(plan.state, 1 + plan.argc + plan.resultCount)) [[unlikely]]
                return RefuseCall(signature, nullptr);
            // As lua_getglobal finds it (metamethods of the globals included).
            qv_lua::CALL_API.rawGetI(plan.state, qv_lua::REGISTRY_INDEX, site->ref);
            qv_lua::CALL_API.getTable(plan.state, qv_lua::GLOBALS_INDEX);
        } else {
            // Filled through another plan, so this one's fields can stay in registers.
            CallPlan unkept;
            if (const char* refused = BeginUnkeptCall(name, signature, types, unkept)) return refused;
            plan = unkept;
        }
        // Each value is pushed or read by its own type; only a letter that
        // the type leaves open (an integer as b, i, u or d) is looked at.
        [[maybe_unused]] int k = 0;
        (PushValue(plan, k++, args), ...);
        // The stack is left as found: the call pops the function and its
        // arguments and leaves exactly resultCount values (popped once read),
        // or one error object (popped by FailedCall).
        if (qv_lua::CALL_API.pcall(plan.state, plan.argc, plan.resultCount, 0) != 0) [[unlikely]]
            return FailedCall();
        if (plan.hasText) [[unlikely]]
            KeepResultTexts(plan.resultCount);
        k = 0;
        [[maybe_unused]] size_t texts = 0;
        (ReadResult(plan, k++, texts, args), ...);
        qv_lua::CALL_API.setTop(plan.state, -plan.resultCount - 1);
        return nullptr;
    }

    // True when the global `name` is a function (Lua or C).
    bool HasFunction(const char* name) const;

    // Exposes a C function under a global name; scripts call it with its
    // parameters converted from their last arguments.
    template <class R, class... A>
    bool RegisterFunction(const char* name, R (*fn)(A...), int upvalues = 0) {
        return qv_lua::Register(m_pState, name, &qv_lua::Dispatch<R, A...>, &fn, sizeof fn, upvalues);
    }
    // A function of one integer argument and one number result.
    bool RegisterIntFunction(const char* name, double (*fn)(int)) { return RegisterFunction(name, fn); }

    lua_State* GetState() const { return m_pState; }
    const std::string& GetLastError() const { return m_strLastError; }

private:
    // A signature text checked and split once into its shape, and checked
    // against the kinds of the values a call site hands with it.
    enum class Refusal : uint8_t { None, BadLetter, TooFewValues, ValueMismatch };
    struct CallShape {
        int argc = 0;          // the argument letters lead the text
        int resultCount = 0;
        int resultsAt = 0;     // where the result letters start in the text
        bool hasText = false;  // an 's' result: the result texts are kept
        Refusal refusal = Refusal::None;
        int mismatch = 0;      // the first value that does not fit its letter
    };
    // A call site: a function name, a signature text and the types of the
    // values with the signature's shape and a registry reference to the
    // name's Lua string, so a repeated call neither parses the signature nor
    // measures, hashes and finds the name again. Sites sit in a small table
    // keyed by the two texts' addresses; a hit also compares each text, so a
    // buffer that later says something else is read anew, unless the text is
    // one of the program's constants (a literal), which cannot change. Names
    // or signatures longer than a site holds are read at every call.
    static constexpr size_t SITE_NAME_MAX = 31;
    static constexpr size_t SITE_SIGNATURE_MAX = 23;
    static constexpr size_t SITE_SLOTS = 64;
    // A site takes a whole power of two of cache lines, so finding one's
    // place from its slot is a shift on the way to the first compare.
    struct alignas(128) CallSite {
        const char* name = nullptr;   // null: an empty slot
        const char* signature = nullptr;
        const QvCallTypes* types = nullptr;
        int ref = -2;                 // LUA_NOREF: the name is pushed by its text
        CallShape shape;
        uint8_t nameLength = 0;
        uint8_t signatureLength = 0;
        bool nameConstant = false;       // a literal: never compared
        bool signatureConstant = false;
        char nameText[SITE_NAME_MAX + 1] = {};
        char signatureText[SITE_SIGNATURE_MAX + 1] = {};
    };
    // A call on its way: the function is pushed; the argument letters lead
    // the signature, the result letters start at results.
    struct CallPlan {
        lua_State* state = nullptr;
        const char* signature = nullptr;
        const char* results = nullptr;
        int argc = 0;
        int resultCount = 0;
        bool hasText = false;
    };
    // LUA_MINSTACK: the free slots Lua promises a C function.
    static constexpr int MIN_STACK = 20;
    // The kept site of the texts and types, or null. The address of a text
    // picks the slot; a hit also compares each text unless it is a literal.
    const CallSite* KeptSite(const char* name, const char* signature, const QvCallTypes& types) const {
        const CallSite& site = m_sites[SiteOf(name, signature)];
        if (site.name == name && site.signature == signature && site.types == &types &&
            (site.signatureConstant || SameText(site.signatureText, signature, site.signatureLength)) &&
            (site.nameConstant || SameText(site.nameText, name, site.nameLength))) [[likely]]
            return &site;
        return nullptr;   // null texts never match: a site keeps none
    }
    // Texts are literals or buffers at any alignment: the addresses are mixed
    // before they pick a slot.
    static size_t SiteOf(const char* name, const char* signature) {
        const uint64_t mixed =
            (uint64_t(reinterpret_cast<uintptr_t>(name)) ^ (uint64_t(reinterpret_cast<uintptr_t>(signature)) << 7)) *
            0x9E3779B97F4A7C15ull;
        return size_t(mixed >> 52) & (SITE_SLOTS - 1);
    }
    // The kept text (length bytes and its zero) against the caller's, byte
    // by byte up to the first difference: a shorter caller's text differs at
    // its zero, so no byte past it is read, and no separate length scan is
    // made. Every byte is read on every call, so a buffer that changed in any
    // byte is noticed.
    // Inlined where the caller's text is a short literal, an optimising GCC
    // reports the reads past its end on the path where its zero matched a
    // kept byte; no kept byte is zero, so that path is never taken.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    static bool SameText(const char* kept, const char* text, size_t length) {
        size_t i = 0;
        // Four bytes a step: the compares do not wait on each other.
        for (; i + 4 <= length; i += 4)
            if (kept[i] != text[i] || kept[i + 1] != text[i + 1] || kept[i + 2] != text[i + 2] ||
                kept[i + 3] != text[i + 3])
                return false;
        for (; i < length; ++i)
            if (kept[i] != text[i]) return false;
        return text[length] == 0;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // For a call whose site is not kept (yet): plans the signature and keeps
    // the site when it can, refuses a call that cannot be made (the error
    // text) or pushes the function and fills plan (null).
    [[gnu::noinline]] const char* BeginUnkeptCall(const char* name, const char* signature, const QvCallTypes& types,
                                                  CallPlan& plan);
    // Makes a result text slot for each result before any is handed out.
    [[gnu::noinline]] void KeepResultTexts(int resultCount);

    // The k'th value when it is an argument; its kind was checked against
    // its letter.
    template <class T>
    static void PushValue(const CallPlan& plan, int k, T value) {
        if (k >= plan.argc) return;
        lua_State* const state = plan.state;
        const qv_lua::CallApi& lua = qv_lua::CALL_API;
        if constexpr (std::is_floating_point_v<T>) {
            lua.pushNumber(state, double(value));   // 'd', 'f'
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            // As the value read by a C variadic list: 'b', 'i' and 'u' take its low 32 bits.
            const int64_t word = int64_t(value);
            switch (plan.signature[k]) {
                case 'b': lua.pushBoolean(state, int(word) != 0); break;
                case 'i': lua.pushNumber(state, double(int(word))); break;
                case 'u': lua.pushNumber(state, double(unsigned(word))); break;
                default:   // 'd', 'f'
                    if constexpr (std::is_enum_v<T>)
                        lua.pushNumber(state, double(word));
                    else
                        lua.pushNumber(state, double(value));
                    break;
            }
        } else if constexpr (qv_script_call::ArgumentKind<T>() == 't') {
            if (!value)
                lua.pushNil(state);
            else if (plan.signature[k] == 's')
                lua.pushString(state, reinterpret_cast<const char*>(value));
            else
                lua.pushLightUserData(state, const_cast<void*>(static_cast<const void*>(value)));
        } else if constexpr (std::is_null_pointer_v<T>) {
            lua.pushNil(state);   // 'p' and 's'
        } else if (value) {
            lua.pushLightUserData(state, const_cast<void*>(static_cast<const void*>(value)));   // 'p'
        } else {
            lua.pushNil(state);
        }
    }

    // The k'th value when it is a result's destination; its kind was checked
    // against its letter.
    template <class T>
    void ReadResult(const CallPlan& plan, int k, size_t& texts, T to) {
        constexpr char kind = qv_script_call::ResultKind<T>();
        if constexpr (kind != '?') {
            const int r = k - plan.argc;
            if (r < 0 || r >= plan.resultCount) return;
            lua_State* const state = plan.state;
            const int index = r - plan.resultCount;   // from the top: the first result is deepest
            using D = std::remove_pointer_t<T>;
            if constexpr (kind == 'I') {
                switch (plan.results[r]) {
                    case 'b': *to = qv_lua::CALL_API.toBoolean(state, index) ? 1 : 0; break;
                    case 'i': *to = D(qv_lua::NumberToInt(ResultNumber(state, index))); break;
                    default: *to = D(qv_lua::NumberToUnsigned(ResultNumber(state, index))); break;   // 'u'
                }
            } else if constexpr (kind == 'B') {
                *to = qv_lua::CALL_API.toBoolean(state, index) != 0;
            } else if constexpr (kind == 'D') {
                *to = ResultNumber(state, index);
            } else if constexpr (kind == 'F') {
                *to = float(ResultNumber(state, index));
            } else if constexpr (kind == 'S') {
                if (plan.results[r] == 's') {
                    const char* text = TextResult(index, texts);
                    if (text) ++texts;
                    *to = const_cast<D>(text);
                } else {
                    *to = static_cast<D>(qv_lua::ResultPointer(state, index));   // 'p'
                }
            } else {
                *to = static_cast<D>(qv_lua::ResultPointer(state, index));   // 'P'
            }
        }
    }
    // A number result is a number only: anything else, a numeric text too,
    // reads as 0.
    static double ResultNumber(lua_State* state, int index) {
        const qv_lua::CallApi& lua = qv_lua::CALL_API;
        return lua.type(state, index) == qv_lua::NUMBER_TYPE ? lua.toNumber(state, index) : 0.0;
    }
    // Every letter is checked (then the values' kinds) before anything is
    // pushed or a pointer written; length gets the letters read (all of a
    // valid text).
    static CallShape PlanSignature(const char* signature, const QvCallTypes& types, size_t* length);
    // The site of a call not found in its slot, kept there when the texts fit
    // and the call is sound; ref gets the name's reference (LUA_NOREF when not kept).
    CallShape ResolveSite(const char* name, const char* signature, const QvCallTypes& types, int* ref);
    // The error of a refused call: a bad letter in signature, a value that
    // does not fit, or (null shape) no room on the stack; of a failed call,
    // the error object on the stack.
    [[gnu::noinline]] const char* RefuseCall(const char* signature, const CallShape* shape);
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
