#include "gs_value_list.h"

#include <cstdio>

namespace aide {

// One descriptor per held type; the names are what a developer reads in a
// mismatch report (the platform's type names are mangled).
#define AIDE_VALUE_TYPE(T, name)                  \
    template <>                                   \
    const CValueType* ValueTypeOf<T>() {          \
        static const CValueType type{name};       \
        return &type;                             \
    }
AIDE_VALUE_TYPE(int, "int")
AIDE_VALUE_TYPE(bool, "bool")
AIDE_VALUE_TYPE(uint32_t, "unsigned long")
AIDE_VALUE_TYPE(float, "float")
AIDE_VALUE_TYPE(uint64_t, "uint64")
AIDE_VALUE_TYPE(std::string, "string")
AIDE_VALUE_TYPE(EChannel, "EChannel")
#undef AIDE_VALUE_TYPE

void CValueStdErr::ReportError(const std::string& text) {
    std::fputs("[Error: ]", stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

CValueStdErr& CValueStdErr::Instance() {
    static CValueStdErr policy;
    return policy;
}

CValueHandle::CValueHandle(CValue<CValueStdErr>* value) : m_pValue(value), m_pCount(value ? new int32_t(1) : nullptr) {}

CValueHandle::CValueHandle(const CValueHandle& other) : m_pValue(other.m_pValue), m_pCount(other.m_pCount) {
    if (m_pCount) ++*m_pCount;
}

CValueHandle& CValueHandle::operator=(const CValueHandle& other) {
    if (this != &other) {
        // Raised before the release, so assigning a handle of the same value keeps it.
        if (other.m_pCount) ++*other.m_pCount;
        Release();
        m_pValue = other.m_pValue;
        m_pCount = other.m_pCount;
    }
    return *this;
}

CValueHandle::~CValueHandle() { Release(); }

void CValueHandle::Release() {
    if (m_pCount && --*m_pCount == 0) {
        delete m_pValue;
        delete m_pCount;
    }
    m_pValue = nullptr;
    m_pCount = nullptr;
}

void CValueList<CValueStdErr>::ReportMismatch(const CValueType* held, const CValueType* asked) {
    CValueStdErr::Instance().ReportError(std::string("[") + held->m_szName + "] and [" + asked->m_szName +
                                         "]is not match!!");
}

}  // namespace aide
