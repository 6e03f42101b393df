#include "qvg_texture_fake.h"

namespace qv_test {

using namespace qv_graph;

FakeTexture::FakeTexture() { m_slots.emplace_back(); }
FakeTexture::~FakeTexture() = default;

int32_t FakeTexture::Add(int32_t kind, int32_t width, int32_t height) {
    auto slot = std::make_unique<Slot>();
    slot->item.iKind = kind;
    slot->item.iWidth = width;
    slot->item.iHeight = height;
    slot->item.iSlot = int32_t(m_slots.size());
    slot->item.iHandle = slot->item.iSlot;   // handles equal slots here
    slot->item.iRefCount = 1;
    m_slots.push_back(std::move(slot));
    return m_slots.back()->item.iHandle;
}

std::vector<uint8_t>& FakeTexture::Pixels(int32_t handle) {
    Slot& slot = *m_slots.at(size_t(FindSlot(handle)));
    const size_t size = size_t(slot.item.iWidth) * size_t(slot.item.iHeight) * (m_bTwoBytes ? 2 : 4);
    if (slot.pixels.size() != size) slot.pixels.assign(size, 0);
    return slot.pixels;
}

bool FakeTexture::Init(QvgDevice*, qv_base::QvIni*) {
    calls.emplace_back("Init");
    return true;
}
void FakeTexture::Shutdown() { calls.emplace_back("Shutdown"); }
void FakeTexture::ChooseTextureFormats(int32_t bits) { calls.push_back("ChooseTextureFormats " + std::to_string(bits)); }
int32_t FakeTexture::CreateTexture(const char*, int32_t, bool, int32_t, int32_t, bool) { return Add(0, 8, 8); }
int32_t FakeTexture::CreateDynamicTexture(int32_t width, int32_t height, bool) {
    return Add(QVG_TEXTURE_DYNAMIC, width, height);
}
int32_t FakeTexture::CreateRenderTarget(int32_t width, int32_t height, bool) {
    return Add(QVG_TEXTURE_RENDERTARGET, width, height);
}

int32_t FakeTexture::ReleaseTexture(int32_t handle) {
    calls.push_back("Release " + std::to_string(handle));
    return FindSlot(handle) != 0 ? 1 : 0;
}

bool FakeTexture::UseTexture(int32_t stage, int32_t handle) {
    calls.push_back("Use " + std::to_string(stage) + " " + std::to_string(handle));
    return handle == 0 || FindSlot(handle) != 0;
}

bool FakeTexture::LockTexture(int32_t handle, QvgTextureLock* lock) {
    const int32_t slot = FindSlot(handle);
    if (slot == 0 || failLock) return false;
    std::vector<uint8_t>& pixels = Pixels(handle);
    const QvgTextureItem& item = m_slots[size_t(slot)]->item;
    lock->iIndex = slot;
    lock->iWidth = item.iWidth;
    lock->iHeight = item.iHeight;
    lock->iPitch = item.iWidth * (m_bTwoBytes ? 2 : 4);
    lock->pBits = pixels.data();
    calls.push_back("Lock " + std::to_string(handle));
    return true;
}

void FakeTexture::UnlockTexture(QvgTextureLock* lock) { calls.push_back("Unlock " + std::to_string(lock->iIndex)); }

const QvgTextureInfo* FakeTexture::GetTextureInfo(int32_t handle) {
    static const QvgTextureInfo zeros;
    const int32_t slot = FindSlot(handle);
    return slot ? &m_slots[size_t(slot)]->item : &zeros;
}

void FakeTexture::Dump(bool toFile) { calls.push_back(toFile ? "Dump file" : "Dump log"); }
void FakeTexture::OnDeviceReset() { calls.emplace_back("OnDeviceReset"); }
void FakeTexture::OnDeviceLost() { calls.emplace_back("OnDeviceLost"); }
void FakeTexture::OnFrameBegin() { calls.emplace_back("OnFrameBegin"); }
void FakeTexture::OnFrameEnd() { calls.emplace_back("OnFrameEnd"); }

int32_t FakeTexture::FindSlot(int32_t handle) {
    return handle > 0 && size_t(handle) < m_slots.size() ? handle : 0;
}

int32_t FakeTexture::GetSlotCount() { return slotCountOverride >= 0 ? slotCountOverride : int32_t(m_slots.size()); }

QvgTextureItem* FakeTexture::GetItem(int32_t slot) {
    return slot > 0 && size_t(slot) < m_slots.size() ? &m_slots[size_t(slot)]->item : nullptr;
}

void FakeTexture::TouchItem(QvgTextureItem* item) { calls.push_back("Touch " + std::to_string(item->iHandle)); }

}  // namespace qv_test
