/*
 * Keeps texture records with plain byte buffers and writes down what was asked of it, so a test
 * can read both the effects and the order of calls. The creation methods that make a texture all
 * go through Add. Refills and locks share the buffer from Pixels, so a refill is visible in the
 * next lock and bytes written under a lock stay. FindSlot decides which handles are known. A
 * rectangle refill works only after a whole one has marked the slot as filled.
 */
#include "qvg_texture_fake.h"

#include <cstring>

namespace qv_test {

using namespace qv_graph;

// The null entry in slot 0 makes the first handle 1 and leaves 0 free to mean no texture.
FakeTexture::FakeTexture() { m_slots.emplace_back(); }
FakeTexture::~FakeTexture() = default;

// Slots are held by pointer, so item addresses given out earlier stay valid when the list grows.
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

// The buffer is made at first need, and made anew with zeros when the size no longer fits, as
// after a switch of pixel width: 8x8 takes 256 bytes, or 128 with two-byte pixels. The handle must
// be known, since slot 0 holds no record to read.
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
// Names are not looked at: two calls with one name give two separate 8x8 records.
int32_t FakeTexture::CreateTexture(const char*, int32_t, bool, int32_t, int32_t, bool) { return Add(0, 8, 8); }
int32_t FakeTexture::CreateDynamicTexture(int32_t width, int32_t height, bool) {
    const int32_t handle = Add(QVG_TEXTURE_DYNAMIC, width, height);
    SetFormat(handle, dynamicFormat);
    return handle;
}
int32_t FakeTexture::CreateRenderTarget(int32_t width, int32_t height, bool) {
    return Add(QVG_TEXTURE_RENDERTARGET, width, height);
}

// The record stays in its slot, so the handle is still found afterwards and a second release
// answers 1 again.
int32_t FakeTexture::ReleaseTexture(int32_t handle) {
    calls.push_back("Release " + std::to_string(handle));
    const int32_t slot = FindSlot(handle);
    // The pixels go (a lock hands out zeros again), so that a long run of
    // made and released textures holds only the live ones' pixels.
    if (slot != 0) std::vector<uint8_t>().swap(m_slots[size_t(slot)]->pixels);
    return slot != 0 ? 1 : 0;
}

// Logged before the check, so refused uses show up too. Handle 0 means unbind and succeeds.
bool FakeTexture::UseTexture(int32_t stage, int32_t handle) {
    calls.push_back("Use " + std::to_string(stage) + " " + std::to_string(handle));
    return handle == 0 || FindSlot(handle) != 0;
}

bool FakeTexture::UpdateDynamicTexture(int32_t handle, const uint32_t* pixels) {
    const int32_t slot = FindSlot(handle);
    // Two-byte mode is refused because the source holds four bytes a pixel. The caller must supply
    // width * height pixels.
    if (slot == 0 || !pixels || m_bTwoBytes || m_slots[size_t(slot)]->item.iKind != QVG_TEXTURE_DYNAMIC) return false;
    std::vector<uint8_t>& bytes = Pixels(handle);
    std::memcpy(bytes.data(), pixels, bytes.size());
    m_slots[size_t(slot)]->filled = true;
    updates.push_back("Update " + std::to_string(handle));
    return true;
}

bool FakeTexture::UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                           const uint32_t* pixels, int32_t pitch) {
    const int32_t slot = FindSlot(handle);
    // The filled flag is set only by UpdateDynamicTexture, which accepts no other kind, so it also
    // proves that the texture is dynamic.
    if (slot == 0 || !pixels || m_bTwoBytes || !m_slots[size_t(slot)]->filled) return false;
    const QvgTextureItem& item = m_slots[size_t(slot)]->item;
    // The sums are 64-bit so that a huge width cannot wrap round and pass.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > item.iWidth ||
        int64_t(y) + height > item.iHeight || pitch < width)
        return false;
    std::vector<uint8_t>& bytes = Pixels(handle);
    for (int32_t row = 0; row < height; ++row) {
        // The pitch counts pixels, not bytes. In a texture 4 wide, a rectangle at (1, 1) starts at
        // byte (1 * 4 + 1) * 4 = 20.
        std::memcpy(&bytes[(size_t(y + row) * size_t(item.iWidth) + size_t(x)) * 4], pixels + size_t(row) * size_t(pitch),
                    size_t(width) * 4);
    }
    updates.push_back("UpdateRect " + std::to_string(handle) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                      std::to_string(width) + "x" + std::to_string(height));
    return true;
}

void FakeTexture::SetFormat(int32_t handle, uint32_t format) {
    if (const int32_t slot = FindSlot(handle)) m_slots[size_t(slot)]->format = format;
}

uint32_t FakeTexture::GetTextureFormat(int32_t handle) {
    const int32_t slot = FindSlot(handle);
    return slot ? m_slots[size_t(slot)]->format : 0u;
}

bool FakeTexture::LockTexture(int32_t handle, QvgTextureLock* lock) {
    const int32_t slot = FindSlot(handle);
    // A refused lock leaves the structure untouched and adds nothing to calls.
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

// Nothing is copied back, because the lock handed out the kept buffer itself.
void FakeTexture::UnlockTexture(QvgTextureLock* lock) { calls.push_back("Unlock " + std::to_string(lock->iIndex)); }

// An unknown handle gets a shared record of defaults, so the answer is never null.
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

// Zero counts as an override too; only a negative value gives the real count, which includes the
// empty slot 0.
int32_t FakeTexture::GetSlotCount() { return slotCountOverride >= 0 ? slotCountOverride : int32_t(m_slots.size()); }

QvgTextureItem* FakeTexture::GetItem(int32_t slot) {
    return slot > 0 && size_t(slot) < m_slots.size() ? &m_slots[size_t(slot)]->item : nullptr;
}

void FakeTexture::TouchItem(QvgTextureItem* item) { calls.push_back("Touch " + std::to_string(item->iHandle)); }

}  // namespace qv_test
