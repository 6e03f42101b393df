/*
 * Gives named values typed access, with limits, access levels and change notices. A global
 * variable points at one value, its own or a bound one; a member variable holds an offset and is
 * joined with an object at each call. Globals constructed while no registry is live wait in a
 * pending list, which RegisterPending empties before its registry goes live. The registry resolves
 * dotted paths from a global through nested objects and picks the global or the member accessor by
 * whether an object came out. The pending list, live registry, finder and sink are process-wide
 * and used without locks.
 */
#include "qv_var.h"

#include "qv_ascii.h"

#include <cstdlib>
#include <cstring>

namespace qv_base {

namespace {

// These start as constant nulls, so they are ready before the constructor of a static variable in
// another source uses them.
QvVar* g_pPending = nullptr;                 // front = constructed last
QvVarRegistry* g_pLiveRegistry = nullptr;
QvVarMemberFinder g_pMemberFinder = nullptr;
QvVarModifiedSink g_pModifiedSink = nullptr;

// Treats the offset as bytes from the start of the object. Nothing is checked here: callers first
// make sure that the object is not null and that the variable is a member of type T.
template <class T>
T& FieldAt(void* object, size_t offset) {
    return *reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}
template <class T>
const T& FieldAt(const void* object, size_t offset) {
    return *reinterpret_cast<const T*>(static_cast<const char*>(object) + offset);
}

// The access level lives in the top byte. A type that leaves it zero gets DEFAULT_LEVEL, so level
// 0 cannot be asked for through a constructor, only through SetLevel.
uint32_t WithLevel(uint32_t type) { return (type & 0xFF000000u) ? type : type | (QvVar::DEFAULT_LEVEL << 24); }

// Parses in 64 bits and then limits the result, so "3000000000" gives 2147483647 instead of
// wrapping. Text after the digits is ignored, and text without digits gives 0.
int32_t ParseInt(const char* text) {
    const long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

QvVarRegistry* qvGetLiveVarRegistry() { return g_pLiveRegistry; }
void qvSetVarMemberFinder(QvVarMemberFinder finder) { g_pMemberFinder = finder; }
void qvSetVarModifiedSink(QvVarModifiedSink sink) { g_pModifiedSink = sink; }

// The name must be set before Register, which uses it as the key. Without a live registry the
// variable goes to the front of the pending list through m_pNext, and m_bPending tells the
// destructor to look for it there.
void QvVar::InitGlobal(const char* name, uint32_t type) {
    m_strName = name ? name : "";
    m_dwFlags = WithLevel(type);
    if (g_pLiveRegistry) {
        g_pLiveRegistry->Register(this);
    } else {
        m_pNext = g_pPending;
        g_pPending = this;
        m_bPending = true;
    }
}

QvVar::QvVar(const char* name, uint32_t type, bool initial) {
    m_own.b = initial;
    m_pValue = &m_own.b;
    // The constructor decides the kind: the low byte of the caller's type is cleared and replaced,
    // and the other flags and the level are kept.
    InitGlobal(name, (type & ~0xFFu) | VF_BOOL);
}

QvVar::QvVar(const char* name, uint32_t type, int32_t initial, int32_t minimum, int32_t maximum) {
    m_own.i = initial;
    m_pValue = &m_own.i;
    m_iMin = minimum;
    m_iMax = maximum;
    // Limits count only when they are in order; a maximum below the minimum means no range. The
    // initial value is stored as given and is first limited by a later set.
    InitGlobal(name, (type & ~0xFFu) | VF_INT | (maximum >= minimum ? uint32_t(VF_RANGE) : 0u));
}

QvVar::QvVar(const char* name, uint32_t type, float initial, float minimum, float maximum) {
    m_own.f = initial;
    m_pValue = &m_own.f;
    m_fMin = minimum;
    m_fMax = maximum;
    InitGlobal(name, (type & ~0xFFu) | VF_FLOAT | (minimum <= maximum ? uint32_t(VF_RANGE) : 0u));
}

QvVar::QvVar(const char* name, uint32_t type, const char* initial) {
    m_strOwnText = initial ? initial : "";
    m_pValue = &m_strOwnText;
    InitGlobal(name, (type & ~0xFFu) | VF_STRING);
}

// For both object kinds m_pValue is the object's address itself, not the address of a pointer to
// it. A type without a VF_OBJECT bit becomes VF_OBJECTPTR.
QvVar::QvVar(const char* name, uint32_t type, void* object) {
    m_pValue = object;
    InitGlobal(name, (type & ~0xFFu) | ((type & VF_OBJECT) ? VF_OBJECT : VF_OBJECTPTR));
}

// Works directly on the caller's variable, which must outlive this one or be replaced by
// UseOwnStorage. A null location falls back to the variable's own storage.
QvVar::QvVar(const char* name, uint32_t type, bool* location) {
    m_pValue = location ? static_cast<void*>(location) : &m_own.b;
    InitGlobal(name, (type & ~0xFFu) | VF_BOOL);
}

// The value found at the location is neither read nor limited here, unlike in BindInt.
QvVar::QvVar(const char* name, uint32_t type, int32_t* location, int32_t minimum, int32_t maximum) {
    m_pValue = location ? static_cast<void*>(location) : &m_own.i;
    m_iMin = minimum;
    m_iMax = maximum;
    InitGlobal(name, (type & ~0xFFu) | VF_INT | (maximum >= minimum ? uint32_t(VF_RANGE) : 0u));
}

QvVar::QvVar(const char* name, uint32_t type, float* location, float minimum, float maximum) {
    m_pValue = location ? static_cast<void*>(location) : &m_own.f;
    m_fMin = minimum;
    m_fMax = maximum;
    InitGlobal(name, (type & ~0xFFu) | VF_FLOAT | (minimum <= maximum ? uint32_t(VF_RANGE) : 0u));
}

QvVar::QvVar(const char* name, uint32_t type, std::string* location) {
    m_pValue = location ? static_cast<void*>(location) : &m_strOwnText;
    InitGlobal(name, (type & ~0xFFu) | VF_STRING);
}

// A member variable goes to the front of its class's list and never into the registry. The kind is
// taken from type as passed, since no argument here could tell it.
QvVar::QvVar(QvVar*& memberList, const char* name, uint32_t type, size_t offset) {
    m_strName = name ? name : "";
    m_dwFlags = WithLevel(type) | VF_MEMBER;
    m_uOffset = offset;
    m_pNext = memberList;
    memberList = this;
}

// Walks the pending list by the address of each link, so removing the first entry needs no special
// case. Unregister compares the variable itself, so one that shares a registered name does not
// remove the other.
QvVar::~QvVar() {
    if (m_bPending) {
        for (QvVar** link = &g_pPending; *link; link = &(*link)->m_pNext) {
            if (*link == this) {
                *link = m_pNext;
                break;
            }
        }
    }
    if (g_pLiveRegistry) g_pLiveRegistry->Unregister(this);
}

// Keeps the lower 24 bits and seven bits of the level, so levels run from 0 to 127; 130 would be
// stored as 2.
void QvVar::SetLevel(int32_t level) { m_dwFlags = (m_dwFlags & 0x00FFFFFFu) | (uint32_t(level & 0x7F) << 24); }

// Runs after the value is stored, so the sink reads the new one. It does not compare with the old
// value: setting the same value again also counts as a change.
void QvVar::Changed() {
    m_dwFlags |= VF_MODIFIED;
    if ((m_dwFlags & VF_NOTIFY) && g_pModifiedSink) g_pModifiedSink(this);
}

// Both limits are allowed values: with a range of 0 to 10, 15 becomes 10 and 10 stays.
int32_t QvVar::ClampInt(int32_t value) const {
    if (m_dwFlags & VF_RANGE) {
        if (value < m_iMin) return m_iMin;
        if (value > m_iMax) return m_iMax;
    }
    return value;
}

float QvVar::ClampFloat(float value) const {
    if (m_dwFlags & VF_RANGE) {
        if (value < m_fMin) return m_fMin;
        if (value > m_fMax) return m_fMax;
    }
    return value;
}

// The typed setters ignore a member variable or one of another type without reporting it, which
// also protects the cast of m_pValue.
void QvVar::SetBool(bool value) {
    if (!IsGlobalOf(VF_BOOL)) return;
    *static_cast<bool*>(m_pValue) = value;
    Changed();
}

void QvVar::SetInt(int32_t value) {
    if (!IsGlobalOf(VF_INT)) return;
    *static_cast<int32_t*>(m_pValue) = ClampInt(value);
    Changed();
}

void QvVar::SetFloat(float value) {
    if (!IsGlobalOf(VF_FLOAT)) return;
    *static_cast<float*>(m_pValue) = ClampFloat(value);
    Changed();
}

// A null value is stored as an empty string.
void QvVar::SetString(const char* value) {
    if (!IsGlobalOf(VF_STRING)) return;
    *static_cast<std::string*>(m_pValue) = value ? value : "";
    Changed();
}

// Only the address is replaced; the previous object is neither copied nor destroyed.
void QvVar::SetObject(void* object) {
    if (!IsGlobalOf(VF_OBJECT)) return;
    m_pValue = object;
    Changed();
}

void QvVar::BindBool(bool* location) {
    if (!IsGlobalOf(VF_BOOL) || !location) return;
    m_pValue = location;
    SetBool(*location);
}

// Setting the location to its own value applies the range to the caller's variable and reports a
// change. With a range of 0 to 10, a bound 25 becomes 10.
void QvVar::BindInt(int32_t* location) {
    if (!IsGlobalOf(VF_INT) || !location) return;
    m_pValue = location;
    SetInt(*location);
}

void QvVar::BindFloat(float* location) {
    if (!IsGlobalOf(VF_FLOAT) || !location) return;
    m_pValue = location;
    SetFloat(*location);
}

void QvVar::BindString(std::string* location) {
    if (!IsGlobalOf(VF_STRING) || !location) return;
    m_pValue = location;
    // The copy is needed because the location is now the target: without it the string would be
    // assigned from its own buffer.
    const std::string copy = *location;
    SetString(copy.c_str());
}

// Returns to internal storage without copying the bound value, so the variable then reads whatever
// its own storage held. Object kinds have no such storage and keep their address.
void QvVar::UseOwnStorage() {
    if (IsMember()) return;
    switch (GetType()) {
    case VF_BOOL: m_pValue = &m_own.b; break;
    case VF_INT: m_pValue = &m_own.i; break;
    case VF_FLOAT: m_pValue = &m_own.f; break;
    case VF_STRING: m_pValue = &m_strOwnText; break;
    default: break;
    }
}

bool QvVar::GetBool() const { return IsGlobalOf(VF_BOOL) ? *static_cast<const bool*>(m_pValue) : false; }
int32_t QvVar::GetInt() const { return IsGlobalOf(VF_INT) ? *static_cast<const int32_t*>(m_pValue) : 0; }
float QvVar::GetFloat() const { return IsGlobalOf(VF_FLOAT) ? *static_cast<const float*>(m_pValue) : 0.0f; }
// The pointer belongs to the stored string and is valid only until that string changes or is
// destroyed.
const char* QvVar::GetString() const {
    return IsGlobalOf(VF_STRING) ? static_cast<const std::string*>(m_pValue)->c_str() : "";
}

// Member setters leave VF_MODIFIED alone: the variable describes a field of every object of the
// class, so the flag could not say which one changed. The sink likewise receives only the
// variable.
void QvVar::SetBool(void* object, bool value) {
    if (!object || !IsMemberOf(VF_BOOL)) return;
    FieldAt<bool>(object, m_uOffset) = value;
    if ((m_dwFlags & VF_NOTIFY) && g_pModifiedSink) g_pModifiedSink(this);
}

void QvVar::SetInt(void* object, int32_t value) {
    if (!object || !IsMemberOf(VF_INT)) return;
    FieldAt<int32_t>(object, m_uOffset) = ClampInt(value);
    if ((m_dwFlags & VF_NOTIFY) && g_pModifiedSink) g_pModifiedSink(this);
}

void QvVar::SetFloat(void* object, float value) {
    if (!object || !IsMemberOf(VF_FLOAT)) return;
    FieldAt<float>(object, m_uOffset) = ClampFloat(value);
    if ((m_dwFlags & VF_NOTIFY) && g_pModifiedSink) g_pModifiedSink(this);
}

void QvVar::SetString(void* object, const char* value) {
    if (!object || !IsMemberOf(VF_STRING)) return;
    FieldAt<std::string>(object, m_uOffset) = value ? value : "";
    if ((m_dwFlags & VF_NOTIFY) && g_pModifiedSink) g_pModifiedSink(this);
}

bool QvVar::GetBool(const void* object) const {
    return object && IsMemberOf(VF_BOOL) ? FieldAt<bool>(object, m_uOffset) : false;
}
int32_t QvVar::GetInt(const void* object) const {
    return object && IsMemberOf(VF_INT) ? FieldAt<int32_t>(object, m_uOffset) : 0;
}
float QvVar::GetFloat(const void* object) const {
    return object && IsMemberOf(VF_FLOAT) ? FieldAt<float>(object, m_uOffset) : 0.0f;
}
const char* QvVar::GetString(const void* object) const {
    return object && IsMemberOf(VF_STRING) ? FieldAt<std::string>(object, m_uOffset).c_str() : "";
}
// A VF_OBJECT member is embedded, so its address is computed: offset 16 gives object plus 16.
// GetObjectPtr instead reads the pointer stored at that place.
void* QvVar::GetObject(void* object) const {
    return object && IsMemberOf(VF_OBJECT) ? static_cast<char*>(object) + m_uOffset : nullptr;
}
void* QvVar::GetObjectPtr(const void* object) const {
    return object && IsMemberOf(VF_OBJECTPTR) ? FieldAt<void*>(object, m_uOffset) : nullptr;
}

// ---- QvVarRegistry

QvVarRegistry::~QvVarRegistry() {
    if (g_pLiveRegistry != this) return;
    // Cleared before the variables are queued again, so none of them refers back to this registry
    // when it is destroyed later.
    g_pLiveRegistry = nullptr;
    // The variables outlive this registry (globals live until the program
    // ends): they wait again for the next registry that goes live.
    for (auto& [name, var] : m_mapVars) {
        var->m_pNext = g_pPending;
        var->m_bPending = true;
        g_pPending = var;
    }
}

// Does not replace an entry that already has this name; the earlier variable keeps it.
void QvVarRegistry::Register(QvVar* var) {
    if (!var || var->IsMember()) return;
    m_mapVars.emplace(var->m_strName, var);
}

void QvVarRegistry::Unregister(QvVar* var) {
    auto it = m_mapVars.find(var->m_strName);
    if (it == m_mapVars.end() || it->second != var) return;
    // Moves a running enumeration past the entry before erasing it, since erasing makes the
    // iterator to it invalid.
    if (m_itEnum == it) ++m_itEnum;
    m_mapVars.erase(it);
}

// Takes variables from the front, so a, b and c constructed in that order are registered as c, b,
// a, and among equal names the last constructed comes first. Each is unlinked and its mark cleared
// before registering, so its destructor will not search the pending list.
void QvVarRegistry::RegisterPending() {
    while (QvVar* var = g_pPending) {
        g_pPending = var->m_pNext;
        var->m_pNext = nullptr;
        var->m_bPending = false;
        Register(var);
    }
    g_pLiveRegistry = this;
}

// Resolves "a.b.c" by finding the global a, asking the member finder for b in a's object, then for
// c in b's object. The result is the last variable, with the object that holds it, or null for a
// plain global. On failure objectOut is not written, so callers set it to null first.
QvVar* QvVarRegistry::Find(const char* path, int32_t level, void** objectOut) const {
    if (!path) return nullptr;
    const char* dot = strchr(path, '.');
    const std::string first = dot ? std::string(path, size_t(dot - path)) : std::string(path);
    auto it = m_mapVars.find(first);
    if (it == m_mapVars.end()) return nullptr;
    QvVar* var = it->second;
    void* object = nullptr;
    while (dot) {
        const char* name = dot + 1;
        dot = strchr(name, '.');
        const std::string part = dot ? std::string(name, size_t(dot - name)) : std::string(name);
        const uint32_t type = var->GetType();
        if (type != QvVar::VF_OBJECT && type != QvVar::VF_OBJECTPTR) return nullptr;
        // No object yet means the first step, where the variable must be a global. Later steps
        // always have one, because a null object ends the search below.
        if (!object) {
            if (var->IsMember()) return nullptr;
            object = var->m_pValue;
        } else {
            if (!var->IsMember()) return nullptr;
            object = type == QvVar::VF_OBJECT ? var->GetObject(object) : var->GetObjectPtr(object);
        }
        if (!object || !g_pMemberFinder) return nullptr;
        var = g_pMemberFinder(object, part.c_str(), level);
        if (!var) return nullptr;
    }
    if (objectOut) *objectOut = object;
    return var;
}

// The position is kept in the registry, so only one enumeration can run at a time.
QvVar* QvVarRegistry::GetFirst() {
    m_itEnum = m_mapVars.begin();
    return GetNext();
}

QvVar* QvVarRegistry::GetNext() {
    if (m_itEnum == m_mapVars.end()) return nullptr;
    // Steps on before returning, so the caller may destroy the variable it receives and still
    // continue.
    return (m_itEnum++)->second;
}

// The caller's level must reach that of the variable at the end of the path: for level 5, 5 passes
// and 4 gives null.
QvVar* QvVarRegistry::FindAllowed(const char* path, int32_t level, void** object) const {
    QvVar* var = Find(path, level, object);
    return var && level >= var->GetLevel() ? var : nullptr;
}

// True means that the path was found and the level allowed it. The object from the search selects
// the setter: with one the variable is a field of it, without one a global.
bool QvVarRegistry::SetBool(const char* path, bool value, int32_t level) {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var) return false;
    object ? var->SetBool(object, value) : var->SetBool(value);
    return true;
}

bool QvVarRegistry::SetInt(const char* path, int32_t value, int32_t level) {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var) return false;
    object ? var->SetInt(object, value) : var->SetInt(value);
    return true;
}

bool QvVarRegistry::SetFloat(const char* path, float value, int32_t level) {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var) return false;
    object ? var->SetFloat(object, value) : var->SetFloat(value);
    return true;
}

bool QvVarRegistry::SetString(const char* path, const char* value, int32_t level) {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var) return false;
    object ? var->SetString(object, value) : var->SetString(value);
    return true;
}

bool QvVarRegistry::GetBool(const char* path, int32_t level) const {
    void* object = nullptr;
    const QvVar* var = FindAllowed(path, level, &object);
    return var ? (object ? var->GetBool(object) : var->GetBool()) : false;
}

int32_t QvVarRegistry::GetInt(const char* path, int32_t level) const {
    void* object = nullptr;
    const QvVar* var = FindAllowed(path, level, &object);
    return var ? (object ? var->GetInt(object) : var->GetInt()) : 0;
}

float QvVarRegistry::GetFloat(const char* path, int32_t level) const {
    void* object = nullptr;
    const QvVar* var = FindAllowed(path, level, &object);
    return var ? (object ? var->GetFloat(object) : var->GetFloat()) : 0.0f;
}

// Returns a copy, so the text stays valid when the variable changes afterwards.
std::string QvVarRegistry::GetString(const char* path, int32_t level) const {
    void* object = nullptr;
    const QvVar* var = FindAllowed(path, level, &object);
    return var ? (object ? var->GetString(object) : var->GetString()) : "";
}

void* QvVarRegistry::GetObject(const char* path, int32_t level) const {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var || var->GetType() != QvVar::VF_OBJECT) return nullptr;
    return object ? var->GetObject(object) : var->GetValueLocation();
}

// A global of this kind already holds the object's address as its value location, so it needs no
// further read; a member's pointer is fetched from its object.
void* QvVarRegistry::GetObjectPtr(const char* path, int32_t level) const {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var || var->GetType() != QvVar::VF_OBJECTPTR) return nullptr;
    return object ? var->GetObjectPtr(object) : var->GetValueLocation();
}

// Converts the text by the variable's own type, then uses the same setters, so ranges and notices
// apply here too. Null text and object kinds are refused with false.
bool QvVarRegistry::SetFromString(const char* path, const char* text, int32_t level) {
    void* object = nullptr;
    QvVar* var = FindAllowed(path, level, &object);
    if (!var || !text) return false;
    switch (var->GetType()) {
    // The words are matched as beginnings, and other text counts as a number: "2" is true, "0" is
    // false, and "yes" has no digits and is therefore false.
    case QvVar::VF_BOOL: {
        bool value;
        if (qvStartsWithNoCase(text, "true"))
            value = true;
        else if (qvStartsWithNoCase(text, "false"))
            value = false;
        else
            value = ParseInt(text) != 0;
        object ? var->SetBool(object, value) : var->SetBool(value);
        return true;
    }
    case QvVar::VF_INT:
        object ? var->SetInt(object, ParseInt(text)) : var->SetInt(ParseInt(text));
        return true;
    case QvVar::VF_FLOAT: {
        // Text without a leading number gives 0, which is then limited to the range like any other
        // value.
        const float value = float(strtod(text, nullptr));
        object ? var->SetFloat(object, value) : var->SetFloat(value);
        return true;
    }
    case QvVar::VF_STRING:
        object ? var->SetString(object, text) : var->SetString(text);
        return true;
    default:
        return false;
    }
}

}  // namespace qv_base
