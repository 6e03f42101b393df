#pragma once
// aide::CValueList: a small typed argument list. One piece of code appends
// values of mixed types with <<, another takes them from the front with >>,
// each value checked against the type the reader asks for: chat passes a
// line's arguments through it, and the reminder callbacks of other systems
// read theirs back from it. Misuse is not fatal: the error policy prints it
// and the reader carries on (its variable unchanged, the list advanced past
// a mismatched value). Values are shared between copies of a list and never
// changed after insertion. Main thread only.
#include <cstdint>
#include <list>
#include <string>

// Chat channel ids (the wire ids of the channel table; any other value of
// the table is valid too).
enum EChannel : int32_t {
    CHANNEL_PRIVATE = 5,
    CHANNEL_SYSTEM = 7,
    CHANNEL_MEDIA = 14,
};

namespace aide {

// A held type: its descriptor is the address of its one instance, its name
// the readable one the reports print.
struct CValueType {
    const char* m_szName;
};
template <class T>
const CValueType* ValueTypeOf();
template <> const CValueType* ValueTypeOf<int>();
template <> const CValueType* ValueTypeOf<bool>();
template <> const CValueType* ValueTypeOf<uint32_t>();
template <> const CValueType* ValueTypeOf<float>();
template <> const CValueType* ValueTypeOf<uint64_t>();
template <> const CValueType* ValueTypeOf<std::string>();
template <> const CValueType* ValueTypeOf<EChannel>();

class CValueErrorInterface {
public:
    virtual ~CValueErrorInterface() = default;
    virtual void ReportError(const std::string& text) = 0;
};

// Writes "[Error: ]", the text and a line end to the standard output, flushed.
class CValueStdErr final : public CValueErrorInterface {
public:
    void ReportError(const std::string& text) override;
    static CValueStdErr& Instance();
};

template <class Policy>
class CValue {
public:
    virtual ~CValue() = default;
    virtual const CValueType* GetType() const = 0;
};

template <class Policy, class T>
class CValueImp final : public CValue<Policy> {
public:
    explicit CValueImp(const T& value) : m_value(value) {}
    const CValueType* GetType() const override { return ValueTypeOf<T>(); }
    void GetValue(T& out) const { out = m_value; }
    void SetValue(const T& in) { m_value = in; }

private:
    T m_value;
};

// A shared handle of one value: the value and a separately allocated count;
// the last handle to go deletes both.
class CValueHandle {
public:
    CValueHandle() = default;
    explicit CValueHandle(CValue<CValueStdErr>* value);
    CValueHandle(const CValueHandle& other);
    CValueHandle& operator=(const CValueHandle& other);
    ~CValueHandle();

    CValue<CValueStdErr>* Get() const { return m_pValue; }
    // The number of handles sharing the value (0 for an empty handle).
    int32_t GetCount() const { return m_pCount ? *m_pCount : 0; }

private:
    void Release();

    CValue<CValueStdErr>* m_pValue = nullptr;
    int32_t* m_pCount = nullptr;
};

template <class Policy>
class CValueList;

// The list the program uses: values reported through the standard output.
template <>
class CValueList<CValueStdErr> {
public:
    CValueList& operator<<(int value) { return Append(value); }
    CValueList& operator<<(bool value) { return Append(value); }
    CValueList& operator<<(uint32_t value) { return Append(value); }
    CValueList& operator<<(float value) { return Append(value); }
    CValueList& operator<<(uint64_t value) { return Append(value); }
    CValueList& operator<<(const std::string& value) { return Append(value); }
    CValueList& operator<<(const char* value) { return Append(std::string(value ? value : "")); }
    CValueList& operator<<(EChannel value) { return Append(value); }

    // There is no reader of EChannel: a channel is read back as nothing else.
    CValueList& operator>>(int& out) { return Take(out); }
    CValueList& operator>>(bool& out) { return Take(out); }
    CValueList& operator>>(uint32_t& out) { return Take(out); }
    CValueList& operator>>(float& out) { return Take(out); }
    CValueList& operator>>(uint64_t& out) { return Take(out); }
    CValueList& operator>>(std::string& out) { return Take(out); }

    size_t GetCount() const { return m_listValues.size(); }
    bool IsEmpty() const { return m_listValues.empty(); }
    void Clear() { m_listValues.clear(); }

private:
    template <class T>
    CValueList& Append(const T& value) {
        m_listValues.emplace_back(new CValueImp<CValueStdErr, T>(value));
        return *this;
    }
    template <class T>
    CValueList& Take(T& out) {
        if (m_listValues.empty()) {
            CValueStdErr::Instance().ReportError("Value list is empty,get value false.");
            return *this;
        }
        const CValue<CValueStdErr>* front = m_listValues.front().Get();
        if (front->GetType() == ValueTypeOf<T>()) {
            static_cast<const CValueImp<CValueStdErr, T>*>(front)->GetValue(out);
        } else {
            ReportMismatch(front->GetType(), ValueTypeOf<T>());
        }
        m_listValues.pop_front();
        return *this;
    }
    static void ReportMismatch(const CValueType* held, const CValueType* asked);

    std::list<CValueHandle> m_listValues;
};

}  // namespace aide
