#pragma once
// Typed variables: a name, a type, an access level (0-127) and optional range
// limits for a program value, so it can be read and changed as text from the
// console and the profiler. Global variables register in the engine's
// QvVarRegistry (pending until the registry goes live at start-up); member
// variables describe a field of every object of a class by its offset and are
// reached through an object. The registry does not own the variables.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qv_base {

class QvVar {
public:
    enum : uint32_t {
        VF_BOOL = 0x1,
        VF_INT = 0x2,
        VF_FLOAT = 0x4,
        VF_STRING = 0x8,
        VF_OBJECT = 0x10,
        VF_OBJECTPTR = 0x20,
        VF_NOTIFY = 0x200,      // raise "VarModified" on every change
        VF_MODIFIED = 0x1000,
        VF_RANGE = 0x2000,
        VF_MEMBER = 0x10000,
    };
    static constexpr uint32_t DEFAULT_LEVEL = 9;
    // The level bits of a type word; bit 31 marks the level as given, so that
    // level 0 can be asked for (a word without level bits gets level 9).
    static constexpr uint32_t LevelBits(int32_t level) { return 0x80000000u | (uint32_t(level & 0x7F) << 24); }

    // Global variables with their own storage.
    QvVar(const char* name, uint32_t type, bool initial);
    QvVar(const char* name, uint32_t type, int32_t initial, int32_t minimum, int32_t maximum);
    QvVar(const char* name, uint32_t type, float initial, float minimum, float maximum);
    QvVar(const char* name, uint32_t type, const char* initial);
    // An object (VF_OBJECT) or object pointer (otherwise) variable: the pointer is the value location.
    QvVar(const char* name, uint32_t type, void* object);
    // Global variables bound to outside storage (own storage when the location is null).
    QvVar(const char* name, uint32_t type, bool* location);
    QvVar(const char* name, uint32_t type, int32_t* location, int32_t minimum, int32_t maximum);
    QvVar(const char* name, uint32_t type, float* location, float minimum, float maximum);
    QvVar(const char* name, uint32_t type, std::string* location);
    // A member variable: put at the front of the class's member list.
    QvVar(QvVar*& memberList, const char* name, uint32_t type, size_t offset);
    // Leaves the pending list and the live registry, so nothing keeps a dangling pointer.
    ~QvVar();
    QvVar(const QvVar&) = delete;
    QvVar& operator=(const QvVar&) = delete;

    const std::string& GetName() const { return m_strName; }
    uint32_t GetType() const { return m_dwFlags & 0xFF; }
    uint32_t GetFlags() const { return m_dwFlags; }
    int32_t GetLevel() const { return int32_t((m_dwFlags >> 24) & 0x7F); }
    void SetLevel(int32_t level);
    void SetModified() { m_dwFlags |= VF_MODIFIED; }
    bool IsMember() const { return (m_dwFlags & VF_MEMBER) != 0; }
    QvVar* GetNext() const { return m_pNext; }
    size_t GetOffset() const { return m_uOffset; }

    // Global forms: nothing when the type does not match or for a member.
    void SetBool(bool value);
    void SetInt(int32_t value);
    void SetFloat(float value);
    void SetString(const char* value);
    void SetObject(void* object);
    void BindBool(bool* location);
    void BindInt(int32_t* location);
    void BindFloat(float* location);
    void BindString(std::string* location);
    void UseOwnStorage();
    bool GetBool() const;
    int32_t GetInt() const;
    float GetFloat() const;
    const char* GetString() const;   // "" when not a string
    void* GetValueLocation() const { return m_pValue; }

    // Member forms on an object.
    void SetBool(void* object, bool value);
    void SetInt(void* object, int32_t value);
    void SetFloat(void* object, float value);
    void SetString(void* object, const char* value);
    bool GetBool(const void* object) const;
    int32_t GetInt(const void* object) const;
    float GetFloat(const void* object) const;
    const char* GetString(const void* object) const;   // "" when not a string member
    void* GetObject(void* object) const;
    void* GetObjectPtr(const void* object) const;

private:
    friend class QvVarRegistry;
    void InitGlobal(const char* name, uint32_t type);
    void Changed();
    int32_t ClampInt(int32_t value) const;
    float ClampFloat(float value) const;
    bool IsGlobalOf(uint32_t type) const { return !IsMember() && GetType() == type; }
    bool IsMemberOf(uint32_t type) const { return IsMember() && GetType() == type; }

    std::string m_strName;
    uint32_t m_dwFlags = 0;
    std::string m_strOwnText;
    union {
        bool b;
        int32_t i;
        float f;
    } m_own{};
    size_t m_uOffset = 0;
    int32_t m_iMin = 0, m_iMax = 0;
    float m_fMin = 0, m_fMax = 0;
    void* m_pValue = nullptr;
    QvVar* m_pNext = nullptr;
    bool m_bPending = false;
};

// Looks up a member variable of an object's class (refusing members above the
// level); installed by the object system. Without it, dotted paths end at the
// first name.
using QvVarMemberFinder = QvVar* (*)(void* object, const char* name, int32_t level);
void qvSetVarMemberFinder(QvVarMemberFinder finder);
// Receives every "VarModified"; installed by the engine base.
using QvVarModifiedSink = void (*)(QvVar* var);
void qvSetVarModifiedSink(QvVarModifiedSink sink);

class QvVarRegistry;
// The registry that went live (RegisterPending), or null.
QvVarRegistry* qvGetLiveVarRegistry();

class QvVarRegistry {
public:
    QvVarRegistry() = default;
    ~QvVarRegistry();
    QvVarRegistry(const QvVarRegistry&) = delete;
    QvVarRegistry& operator=(const QvVarRegistry&) = delete;

    void Register(QvVar* var);   // first of a name stays; members never enter
    // Registers the pending variables (the last constructed first) and goes live:
    // variables constructed from then on register here at once.
    void RegisterPending();
    void Shutdown() {}
    void Unregister(QvVar* var);

    // Follows a dotted path through object and object-pointer variables.
    QvVar* Find(const char* path, int32_t level, void** object = nullptr) const;
    QvVar* GetFirst();
    QvVar* GetNext();
    size_t GetCount() const { return m_mapVars.size(); }

    bool SetBool(const char* path, bool value, int32_t level);
    bool SetInt(const char* path, int32_t value, int32_t level);
    bool SetFloat(const char* path, float value, int32_t level);
    bool SetString(const char* path, const char* value, int32_t level);
    bool GetBool(const char* path, int32_t level) const;
    int32_t GetInt(const char* path, int32_t level) const;
    float GetFloat(const char* path, int32_t level) const;
    std::string GetString(const char* path, int32_t level) const;
    void* GetObject(const char* path, int32_t level) const;
    void* GetObjectPtr(const char* path, int32_t level) const;
    bool SetFromString(const char* path, const char* text, int32_t level);

private:
    QvVar* FindAllowed(const char* path, int32_t level, void** object) const;

    std::map<std::string, QvVar*> m_mapVars;
    std::map<std::string, QvVar*>::iterator m_itEnum = m_mapVars.end();
};

}  // namespace qv_base
