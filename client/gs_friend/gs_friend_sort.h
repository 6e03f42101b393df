#pragma once
// The comparators the connection window sorts its lists with: aide::CComp
// (an abstract comparator of two keys given by address), aide::CGreater
// (descending order of one key type) and CMultiKeyLess (several keys per
// element, the first key that differs decides). Equal elements keep their
// order when sorted stably. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aide {

class CComp {
public:
    virtual ~CComp() = default;
    // Whether the key at a goes before the key at b.
    [[nodiscard]] virtual bool Less(const void* a, const void* b) const = 0;
    [[nodiscard]] virtual bool Equal(const void* a, const void* b) const = 0;
    [[nodiscard]] virtual std::unique_ptr<CComp> Clone() const = 0;
};

// Descending order: a before b when a > b.
template <class T>
class CGreater final : public CComp {
public:
    bool Less(const void* a, const void* b) const override {
        return *static_cast<const T*>(a) > *static_cast<const T*>(b);
    }
    bool Equal(const void* a, const void* b) const override {
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    }
    std::unique_ptr<CComp> Clone() const override { return std::make_unique<CGreater<T>>(*this); }
};

// A flag kept in a byte: compared as the unsigned byte it is, so a set flag
// goes before a clear one.
template <>
class CGreater<bool> final : public CComp {
public:
    bool Less(const void* a, const void* b) const override {
        return *static_cast<const uint8_t*>(a) > *static_cast<const uint8_t*>(b);
    }
    bool Equal(const void* a, const void* b) const override {
        return *static_cast<const uint8_t*>(a) == *static_cast<const uint8_t*>(b);
    }
    std::unique_ptr<CComp> Clone() const override { return std::make_unique<CGreater<bool>>(*this); }
};

}  // namespace aide

// Orders elements by their keys, key i compared by comparator i: an element
// goes before another when, at the first key whose comparator does not call
// them equal, its key is the lesser; elements with all keys equal are not
// ordered. Each element's keys are given as an array of addresses.
class CMultiKeyLess {
public:
    // The comparator of the next key (a copy is kept).
    void AddComp(const aide::CComp& comp) { m_vecComps.push_back(comp.Clone()); }
    size_t GetKeyCount() const { return m_vecComps.size(); }
    bool operator()(const void* const* a, const void* const* b) const {
        for (size_t i = 0; i < m_vecComps.size(); ++i) {
            if (!m_vecComps[i]->Equal(a[i], b[i])) return m_vecComps[i]->Less(a[i], b[i]);
        }
        return false;
    }

private:
    std::vector<std::unique_ptr<aide::CComp>> m_vecComps;
};
