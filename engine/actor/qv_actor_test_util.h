#pragma once
// Helpers of the actor data tests: write an object with its class header,
// read bytes back as a given class, and small byte builders for damaged files.
#include "qv_object_data.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_actor_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Write(qv_base::QV_ObjectData& object) { return qv_base::qvWriteObjectDataToMemory(object); }

// The object of class T, or null (any other class read is deleted).
template <class T>
std::unique_ptr<T> Read(const Bytes& bytes) {
    qv_base::QV_ObjectData* data = qv_base::qvReadObjectDataFromMemory(bytes.data(), bytes.size());
    T* typed = dynamic_cast<T*>(data);
    if (typed == nullptr) delete data;
    return std::unique_ptr<T>(typed);
}

// Reads and writes again: the bytes a loaded copy gives.
template <class T>
Bytes Rewrite(const Bytes& bytes) {
    std::unique_ptr<T> object = Read<T>(bytes);
    return object ? Write(*object) : Bytes{};
}

// The class header of a class with id 0.
inline Bytes Header(const std::string& name) {
    Bytes out = {0, 0, uint8_t(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

inline int32_t ReadI32(const Bytes& bytes, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline float ReadF32(const Bytes& bytes, size_t offset) {
    float value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline void PutI32(Bytes& bytes, size_t offset, int32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// Records what the data asks to be cached.
class RecordingCache final : public qv_base::QV_ActorResourceCache {
public:
    RecordingCache() { qv_base::qvSetActorResourceCache(this); }
    ~RecordingCache() override { qv_base::qvSetActorResourceCache(nullptr); }
    void CacheTexture(const std::string& name) override { m_calls.push_back("+tex " + name); }
    void UncacheTexture(const std::string& name) override { m_calls.push_back("-tex " + name); }
    void CacheSoundFile(const std::string& name) override { m_calls.push_back("+snd " + name); }
    void UncacheSoundFile(const std::string& name) override { m_calls.push_back("-snd " + name); }
    std::vector<std::string> m_calls;
};

}  // namespace qv_actor_test
