// Fuzz target of the stream managers: the bytes are a sequence of locks (size,
// stride, group or static stream), unlocks of current and stale ids, frame
// resets and device resets against a ring of small memory buffers. Contract
// failures raise the engine's text exception and are caught here; any write
// outside a buffer, or a live id that does not resolve, is a crash.
#include "qvg_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class FuzzStreams final : public qv_graph_dx8::QvRenderStreamD3d {
public:
    ~FuzzStreams() override { ReleaseAllStreams(); }

protected:
    bool DeviceCreateBuffer(uint32_t size, bool, void** buffer) override {
        if (size > (1u << 20)) return false;
        auto* bytes = new std::vector<uint8_t>(size);
        *buffer = bytes;
        return true;
    }
    bool DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t, void** data) override {
        auto* bytes = static_cast<std::vector<uint8_t>*>(buffer);
        if (uint64_t(offset) + size > bytes->size()) abort();   // a range past its buffer
        *data = bytes->data() + offset;
        return true;
    }
    bool DeviceUnlockBuffer(void*) override { return true; }
    bool DeviceReleaseBuffer(void* buffer) override {
        delete static_cast<std::vector<uint8_t>*>(buffer);
        return true;
    }
    bool IsIndexManager() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStreams streams;
    const uint32_t sizes[3] = {256, 512, 128};
    streams.Init(3, sizes);
    streams.CreateHWStreams();
    std::vector<uint32_t> ids;
    qv_graph::QvHWStream* stream = nullptr;
    qv_graph::QvStreamGroup* group = nullptr;
    for (size_t i = 0; i + 2 < size; i += 3) {
        const uint8_t op = data[i] % 8;
        const uint32_t bytes = uint32_t(data[i + 1]) * 4 + (data[i] >> 3);
        const uint32_t stride = data[i + 2] % 40;
        try {
            switch (op) {
            case 0:
            case 1: {
                uint32_t id = 0;
                if (void* p = streams.Lock(&id, bytes, stride, op == 1 ? group : nullptr, nullptr)) std::memset(p, 0xA5, bytes);
                if (!streams.GetEntry(id)) abort();
                ids.push_back(id);
                break;
            }
            case 2:
                if (!ids.empty()) {
                    const uint32_t id = ids[bytes % ids.size()];
                    if (streams.GetEntry(id)) streams.Unlock(id);
                }
                break;
            case 3:
                if (!stream) stream = streams.CreateStream(bytes + 64, true);
                else {
                    uint32_t id = 0;
                    if (void* p = streams.Lock(&id, bytes, stride, nullptr, stream)) std::memset(p, 0x5A, bytes);
                    ids.push_back(id);
                }
                break;
            case 4:
                if (stream) {
                    streams.ReleaseStream(stream);
                    stream = nullptr;
                }
                break;
            case 5:
                if (group) streams.UnlockGroup(group);
                group = streams.LockGroup(bytes + 16, nullptr);
                break;
            case 6:
                streams.ResetFrameStats();
                break;
            default:
                if (group) {
                    streams.UnlockGroup(group);
                    group = nullptr;
                }
                streams.ReleaseHWStreams();
                streams.CreateHWStreams();
                break;
            }
        } catch (const char*) {
            // A refused request: the manager must still be whole for the next one.
        }
    }
    return 0;
}
