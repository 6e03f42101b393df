#pragma once
// QvScriptValue: a value read from or passed to a script: a number, a bool,
// a text, a table of values keyed by values, or a user-data pointer. A value
// owns its text and table; copies are deep.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qv_base {

class QvScriptValue {
public:
    enum Type : int32_t { TYPE_NONE = 0, TYPE_NUMBER = 1, TYPE_BOOL = 2, TYPE_STRING = 3, TYPE_TABLE = 4, TYPE_USERDATA = 5 };
    struct Less {
        bool operator()(const QvScriptValue& a, const QvScriptValue& b) const { return a < b; }
    };
    using Table = std::map<QvScriptValue, QvScriptValue, Less>;

    QvScriptValue() = default;
    explicit QvScriptValue(Type type);
    QvScriptValue(double number);
    QvScriptValue(int number);
    QvScriptValue(bool value);
    QvScriptValue(const char* text);   // null gives a value of type none
    QvScriptValue(const std::string& text);
    QvScriptValue(const QvScriptValue& other);
    QvScriptValue& operator=(const QvScriptValue& other);
    QvScriptValue(QvScriptValue&&) noexcept = default;
    QvScriptValue& operator=(QvScriptValue&&) noexcept = default;
    ~QvScriptValue() = default;

    Type GetType() const { return m_iType; }
    // Setters reset every other member.
    void SetNumber(double number);
    void SetBool(bool value);
    void SetString(std::string text);
    void SetTable(Table table);
    void SetUserData(void* pointer);
    void Clear();

    // Getters store only when the type matches and leave the out unchanged otherwise.
    void GetInt(int32_t& out) const;
    void GetInt(int16_t& out) const;
    void GetInt(int8_t& out) const;
    void GetDWord(uint32_t& out) const;
    void GetFloat(float& out) const;
    void GetFloat(double& out) const;
    void GetBool(bool& out) const;
    void GetString(const char*& out) const;
    void GetText(std::string& out) const;
    void GetTable(Table& out) const;
    void GetUserData(void*& out) const;

    // The value's own map for a table, a shared empty map otherwise.
    const Table& GetTableRef() const;
    // The entry of a key, or null.
    const QvScriptValue* Find(const QvScriptValue& key) const;

    double GetNumber() const { return m_dNumber; }
    bool GetBoolValue() const { return m_bBool; }
    const std::string& GetStringRef() const { return m_strText; }

    // Numbers by value, strings byte by byte (unsigned), false before true;
    // values of different types order by type.
    bool operator<(const QvScriptValue& other) const;

private:
    double m_dNumber = 0;
    bool m_bBool = false;
    std::string m_strText;
    std::unique_ptr<Table> m_pTable;
    void* m_pUserData = nullptr;
    Type m_iType = TYPE_NONE;
};

}  // namespace qv_base
