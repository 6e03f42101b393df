/*
 * Manages texture records by handle and makes their device objects when they are needed. A handle
 * leads through m_handles to a slot and from there to a pooled record; live records are also
 * chained in a list that the budget, device loss and statistics code walks. Use, refill and lock
 * calls go through TouchItem, which stamps the time and rebuilds a missing device object through
 * CreateDeviceTexture. The methods ending in Dev do the device work, while this code keeps the
 * counts of objects and bytes. Shutdown must run before destruction, as the destructor can only
 * report device objects that are left.
 */
#include "qvg_texture_imp.h"

#include "qv_archive.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_memory.h"
#include "qvg_device.h"
#include "qvg_resources_impl.h"
#include "qvm_image.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qv_graph {
namespace {

bool g_bBudgetMessageLogged = false;   // process-wide: the budget message appears once
// GetTextureInfo gives this out for a handle that is not held, so its callers never see null.
const QvgTextureInfo g_zeroInfo{};

qv_base::QvLog* Log() { return qvgGetGraphLog(); }

// A kind of zero or more is the file's index in m_files. The QVG_TEXTURE_ kinds must stay
// negative, or AllocItem would share their records like files.
bool IsFileKind(int32_t kind) { return kind >= 0; }

}  // namespace

// Counts four bytes a texel whatever the real format, and a quarter of that for each further
// level: 8x8 with 4 levels is 256 + 64 + 16 + 4 = 340. A mip count below 1 or an empty size gives
// 0. The loop ends once a level shrinks to nothing, so an overlong mip count adds no more.
uint32_t qvgTextureItemSize(const QvgTextureInfo& item) {
    if (item.iMipMapCount < 1 || item.iWidth <= 0 || item.iHeight <= 0) return 0;
    uint32_t level = uint32_t(item.iWidth) * uint32_t(item.iHeight) * 4u;
    uint32_t total = 0;
    for (int32_t i = 0; i < item.iMipMapCount && level; ++i) {
        total += level;
        level >>= 2;
    }
    return total;
}

// The old handle is released before the new texture is made. Loading the same file again through
// the sole reference therefore builds a new record, with the new arguments, instead of sharing the
// old one.
int32_t QvgTextureRef::Load(QvgDevice* device, const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount,
                            int32_t formatType, bool qualityManage) {
    QvgTexture* manager = device ? device->GetTextureManager() : nullptr;
    if (manager && m_iHandle) manager->ReleaseTexture(m_iHandle);
    m_iHandle = 0;
    if (manager) m_iHandle = manager->CreateTexture(name, alphaKind, loadNow, mipCount, formatType, qualityManage);
    return m_iHandle;
}

QvgTextureImp::QvgTextureImp() : m_pNowSeconds(&qv_base::qvNowSeconds) {
    m_slots.push_back(nullptr);   // 0 is never a valid slot
    for (const char* ext : {"bmp", "tga", "dds", "ifl", "jpg"}) m_files.AddExtension(ext);
}

// Parts of a derived class are already gone here, so a remaining device object is reported and not
// deleted. Kept source bytes are freed for the whole pool, including records that are not in use.
QvgTextureImp::~QvgTextureImp() {
    for (QvgTextureItem& item : m_pool) {
        if (item.pTexture)
            QVG_RESOURCE_LOG(Log(), Error, "QvgTextureImp: texture %d still has its device object at destruction.\n",
                    item.iHandle);
        FreeSource(&item);
    }
}

// Clears the pointer and size, so calling it again on the same record does nothing.
void QvgTextureImp::FreeSource(QvgTextureItem* item) {
    if (item->pSrcRGBData) QV_FREE(item->pSrcRGBData);
    item->pSrcRGBData = nullptr;
    item->iSrcSize = 0;
}

bool QvgTextureImp::Init(QvgDevice* device, qv_base::QvIni* ini) {
    m_pDevice = device;
    // Without settings there are no search paths yet; they can still come through AddSearchPath.
    if (!ini) return true;
    if (qv_base::QvIniSection* section = ini->FindSection("graph.texture.path")) {
        for (int32_t i = 0; i < section->GetItemCount(); ++i)
            AddSearchPath(section->ItemAt(i)->GetValue().c_str());
    }
    return true;
}

// Ignores reference counts: all handles still held become unknown. Device objects go first,
// because ReleaseAllDeviceTextures finds them through the live list that the loop then empties.
// Source bytes stay with the pooled records until reuse or destruction.
void QvgTextureImp::Shutdown() {
    ReleaseAllDeviceTextures();
    while (m_pLiveHead) {
        QvgTextureItem* item = m_pLiveHead;
        UnlinkLive(item);
        ReturnToPool(item);
    }
    m_handles.clear();
    m_fileTextures.clear();
}

void QvgTextureImp::ChooseTextureFormats(int32_t backBufferBits) { (void)backBufferBits; }

// ---- Records ---------------------------------------------------------------------

void QvgTextureImp::ResetItem(QvgTextureItem* item) {
    if (item->pTexture) ReleaseDeviceTexture(item);
    FreeSource(item);
    // The slot number outlives the wipe, since m_slots keeps pointing at this record for as long
    // as the pool exists.
    const int32_t slot = item->iSlot;
    *item = QvgTextureItem{};
    item->iSlot = slot;
    item->bQualityManage = true;
}

// Appends at the tail, so the list runs in order of creation. The owner pointer doubles as the
// mark of a live record, which GetItem checks.
void QvgTextureImp::LinkLive(QvgTextureItem* item) {
    item->pListOwner = this;
    item->pListPrev = m_pLiveTail;
    item->pListNext = nullptr;
    if (m_pLiveTail) m_pLiveTail->pListNext = item;
    else m_pLiveHead = item;
    m_pLiveTail = item;
    ++m_dwLiveCount;
}

void QvgTextureImp::UnlinkLive(QvgTextureItem* item) {
    // A record that is not on this list is left alone, so a second unlink cannot lower the count
    // twice.
    if (item->pListOwner != this) return;
    if (item->pListPrev) item->pListPrev->pListNext = item->pListNext;
    else m_pLiveHead = item->pListNext;
    if (item->pListNext) item->pListNext->pListPrev = item->pListPrev;
    else m_pLiveTail = item->pListPrev;
    item->pListOwner = nullptr;
    item->pListNext = item->pListPrev = nullptr;
    --m_dwLiveCount;
}

// Needs the record's handle and kind as they were in use, so it must run before any reset. The
// record keeps its slot while it waits in the free list.
void QvgTextureImp::ReturnToPool(QvgTextureItem* item) {
    m_handles.erase(item->iHandle);
    if (IsFileKind(item->iKind)) {
        auto it = m_fileTextures.find(item->iKind);
        if (it != m_fileTextures.end() && it->second == item) m_fileTextures.erase(it);
    }
    item->iRefCount = 0;
    m_free.push_back(item);
}

// A file that already has a live record gets that record back with its count raised. A new record
// comes back with a count of 0, and the caller must raise it; CreateTexture tells the two cases
// apart by this.
QvgTextureItem* QvgTextureImp::AllocItem(int32_t kind) {
    if (IsFileKind(kind)) {
        auto it = m_fileTextures.find(kind);
        if (it != m_fileTextures.end()) {
            ++it->second->iRefCount;
            return it->second;
        }
    }
    QvgTextureItem* item = nullptr;
    if (!m_free.empty()) {
        item = m_free.back();
        m_free.pop_back();
    } else {
        // m_slots, the live list and the free list keep this address, so m_pool must be a
        // container that does not move its elements as it grows.
        item = &m_pool.emplace_back();
    }
    // A slot of -1 marks a record fresh from the pool; a reused one keeps the slot it got the
    // first time.
    if (item->iSlot == -1) {
        item->iSlot = int32_t(m_slots.size());
        m_slots.push_back(item);
    }
    // The reset must come before LinkLive, because it would wipe the list links and the owner.
    ResetItem(item);
    item->pDevice = m_pDevice;
    item->iKind = kind;
    LinkLive(item);
    // A reused record gets a new handle, so an old handle to the same slot is no longer found.
    item->iHandle = m_iNextHandle++;
    m_handles[item->iHandle] = item->iSlot;
    if (IsFileKind(kind)) m_fileTextures[kind] = item;
    return item;
}

int32_t QvgTextureImp::FindSlot(int32_t handle) {
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? 0 : it->second;
}

QvgTextureItem* QvgTextureImp::GetItem(int32_t slot) {
    if (slot < 1 || slot >= int32_t(m_slots.size())) return nullptr;
    QvgTextureItem* item = m_slots[size_t(slot)];
    // Slots of pooled records still point at them; the owner test is what hides those.
    return item && item->pListOwner == this ? item : nullptr;
}

// Used where an unknown handle is worth a message; the query methods call
// GetItem(FindSlot(handle)) and stay silent. The handle is compared once more, so a slot that now
// serves another texture is not mistaken for this one.
QvgTextureItem* QvgTextureImp::FindItem(int32_t handle, const char* operation) {
    const int32_t slot = FindSlot(handle);
    QvgTextureItem* item = GetItem(slot);
    if (!item || item->iHandle != handle) {
        QVG_RESOURCE_LOG(Log(), Error, "%s: texture handle %d is not held (never made or already released).\n", operation,
                handle);
        return nullptr;
    }
    return item;
}

// ---- Creation ---------------------------------------------------------------------

int32_t QvgTextureImp::CreateTexture(const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount,
                                     int32_t formatType, bool qualityManage) {
    const qv_base::SDepSearchEntry* entry = name ? m_files.Find(name) : nullptr;
    if (!entry) {
        std::string dir;
        if (qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem()) dir = fs->GetCurrentDir();
        QVG_RESOURCE_LOG(Log(), Warn, "CreateTexture: Cannot found '%s' at '%s'.\n", name ? name : "", dir.c_str());
        return 0;
    }
    // The index of the file entry becomes the kind, so names that lead to the same entry share one
    // record.
    QvgTextureItem* item = AllocItem(entry->m_iIndex);
    if (item->iRefCount > 0) return item->iHandle;   // shared: the other arguments are ignored
    item->bQualityManage = qualityManage;
    item->iMipMapCount = int16_t(mipCount);
    item->byFormatType = uint8_t(formatType);
    item->byAlphaKind = uint8_t(alphaKind);
    item->iRefCount = 1;
    // The result is not checked: a failed load still yields a handle, and the next touch tries
    // again.
    if (loadNow) CreateDeviceTexture(item);
    return item->iHandle;
}

int32_t QvgTextureImp::CreateMemoryTexture(const void* data, int32_t size, int32_t alphaKind, int32_t mipCount,
                                           int32_t formatType) {
    int width = 0, height = 0;
    // Accepts only what qvmIsBmp24 recognises, which also yields the size.
    if (!data || size <= 0 || !qv_base::qvmIsBmp24(data, size, &width, &height)) {
        QVG_RESOURCE_LOG(Log(), Error, "MemoryTexture Format error.\n");
        return 0;
    }
    // The record owns its copy, so the caller may drop the data after the call. Copying before
    // AllocItem means that a failed allocation leaves no live record behind. The bytes stay until
    // the release, because there is no file to read them from again.
    auto* bytes = static_cast<uint8_t*>(QV_MALLOC(size_t(size)));
    if (!bytes) return 0;
    std::memcpy(bytes, data, size_t(size));
    QvgTextureItem* item = AllocItem(QVG_TEXTURE_MEMORY);
    item->byAlphaKind = uint8_t(alphaKind);
    item->bQualityManage = false;
    item->iWidth = width;
    item->iHeight = height;
    item->iMipMapCount = int16_t(mipCount);
    item->byFormatType = uint8_t(formatType);
    item->pSrcRGBData = bytes;
    item->iSrcSize = size;
    ++item->iRefCount;
    CreateDeviceTexture(item);
    return item->iHandle;
}

// Makes the record with no contents; these come later through UpdateDynamicTexture.
int32_t QvgTextureImp::CreateDynamicTexture(int32_t width, int32_t height, bool loadNow) {
    QvgTextureItem* item = AllocItem(QVG_TEXTURE_DYNAMIC);
    item->iWidth = width;
    item->iHeight = height;
    ++item->iRefCount;
    item->bQualityManage = false;
    item->iMipMapCount = 1;
    if (loadNow) CreateDeviceTexture(item);
    return item->iHandle;
}

int32_t QvgTextureImp::CreateRenderTarget(int32_t width, int32_t height, bool readable) {
    QvgTextureItem* item = AllocItem(QVG_TEXTURE_RENDERTARGET);
    item->iWidth = width;
    item->iHeight = height;
    ++item->iRefCount;
    item->bQualityManage = false;
    item->iMipMapCount = 1;
    // Must be set before the device object is made on the next line. A target made without it
    // refuses LockTexture.
    item->bReadable = readable;
    CreateDeviceTexture(item);
    return item->iHandle;
}

int32_t QvgTextureImp::CreateDepthStencil(bool loadNow) {
    (void)loadNow;
    qv_base::qvAssertFailed("No DepthStencil", "qvg_texture", __LINE__);
}

int32_t QvgTextureImp::CreateBumpMap(int32_t width, int32_t height, int32_t kind) {
    // The abilities are checked before a record is taken, so a refusal leaves
    // no live record behind that nobody could release.
    const QvgAbility* ability = m_pDevice ? &m_pDevice->GetAbility() : nullptr;
    if (!ability || !ability->bTexOpBumpEnvMap) {
        QVG_RESOURCE_LOG(Log(), Error, "\xB4\xED\xCE\xF3: Device\xB2\xBB\xD6\xA7\xB3\xD6" "BumpMap, \xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8" "BumpMap.\n");
        return 0;
    }
    // Without luminance support the request is not refused but served as the plain kind.
    if (kind == 2 && !ability->bTexOpBumpEnvMapLuminance) {
        QVG_RESOURCE_LOG(Log(), Error,
                "\xB4\xED\xCE\xF3: Device\xB2\xBB\xD6\xA7\xB3\xD6" "BumpMapLuminance, \xD7\xD4\xB6\xAF\xD7\xAA\xB3\xC9\xCA\xB9\xD3\xC3" "BumpMap.\n");
        kind = 1;
    }
    QvgTextureItem* item = AllocItem(QVG_TEXTURE_BUMPMAP);
    item->iWidth = width;
    item->iHeight = height;
    ++item->iRefCount;
    item->bQualityManage = false;
    item->iMipMapCount = 1;
    // 4 stands for the plain two-byte format and 5 for the one with luminance; the fill loop below
    // picks its packing by this value.
    item->byFormatType = kind == 2 ? 5 : 4;
    CreateDeviceTexture(item);

    QvgTextureLock lock;
    // A failed lock still returns the handle, and the texture then stays without its pattern.
    // LockTexture itself makes one more attempt at a missing device object.
    if (!LockTexture(item->iHandle, &lock) || !lock.pBits) return item->iHandle;
    auto* rows = static_cast<uint8_t*>(lock.pBits);
    // Stays within the smaller of the asked and the locked size, so rows are not overrun if the
    // two differ.
    const int32_t w = std::min(width, lock.iWidth), h = std::min(height, lock.iHeight);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = rows + size_t(y) * size_t(lock.iPitch);
        for (int32_t x = 0; x < w; ++x) {
            // The angle depends on the sum of x/width and y/height, which gives diagonal waves. It
            // starts at -4 pi in the corner; with a width of 8 each step in x adds a quarter turn.
            const float a = ((float(y) / float(height) - 0.5f) + (float(x) / float(width) - 0.5f)) * 4.0f * 3.1415927f;
            const float c = std::cos(a), s = std::sin(a);
            if (item->byFormatType == 4) {
                // The cast goes through a signed byte so that negative values keep their two's
                // complement form: -64 is stored as 0xC0.
                row[2 * x] = uint8_t(int8_t(int32_t(c * 64.0f)));
                row[2 * x + 1] = uint8_t(int8_t(int32_t(s * 64.0f)));
            } else {
                const int32_t u = int32_t(c * 16.0f), v = int32_t(s * 16.0f);
                // U and V keep five bits each, so -16 and 16 both store as 16. The top six bits
                // hold u + v + 32; as the two lie on a circle of radius 16, their sum stays within
                // 22 of zero and the result between 10 and 54, which fits. For (1, 0) the texel is
                // 16 | 48 << 10 = 0xC010.
                const uint16_t texel = uint16_t((u & 31) | ((v & 31) << 5) | (((u + v + 32) & 63) << 10));
                std::memcpy(row + 2 * x, &texel, 2);
            }
        }
    }
    UnlockTexture(&lock);
    return item->iHandle;
}

// ---- Device objects ------------------------------------------------------------

void QvgTextureImp::TouchItem(QvgTextureItem* item) {
    if (!item) return;
    item->tLastUse = Now();
    // This is where a texture never loaded, reclaimed for the budget or dropped by a device loss
    // gets its device object back.
    if (!item->pTexture) CreateDeviceTexture(item);
}

bool QvgTextureImp::CreateDeviceTexture(QvgTextureItem* item) {
    // An existing object is left as it is, so it cannot be counted twice.
    if (item->pTexture) return true;
    bool ok = false;
    const char* what = nullptr;
    switch (item->iKind) {
    case QVG_TEXTURE_BUMPMAP:
        ok = CreateBumpMapDev(item);
        what = "BumpMap";
        break;
    case QVG_TEXTURE_DEPTHSTENCIL:
        ok = CreateTextureDepthStencilDev(item);
        what = "DepthStencil";
        break;
    case QVG_TEXTURE_RENDERTARGET:
        ok = CreateTextureRenderTargetDev(item);
        what = "RenderTarget";
        break;
    case QVG_TEXTURE_DYNAMIC:
        ok = CreateDynamicTextureDev(item);
        what = "Dynamic";
        break;
    default: ok = LoadFileData(item); break;
    }
    if (ok && item->pTexture) {
        // Counted after the creation because a file's size and mip count may become known only
        // while it loads. ReleaseDeviceTexture works the amount out again from the same fields, so
        // they must not change while the object exists.
        m_dwDeviceBytes += qvgTextureItemSize(*item);
        ++m_dwDeviceCount;
        // A file texture in the managed pool survives device loss and can be
        // read again for a later re-creation: its file bytes need not stay.
        if (IsFileKind(item->iKind) && item->bManaged) FreeSource(item);
        return true;
    }
    // File and memory textures leave this null, as their load path logs its own errors.
    if (what)
        QVG_RESOURCE_LOG(Log(), Error, "CreateTexture error: %s (%d,%d) Mipmap:%d.\n", what, item->iWidth, item->iHeight,
                int(item->iMipMapCount));
    // A failure may mean that memory ran out, so idle textures are dropped now. The creation is
    // not tried again here; the next touch does that.
    OnEndRender();
    return false;
}

bool QvgTextureImp::LoadFileData(QvgTextureItem* item) {
    // Kept bytes win over the file: a memory texture always loads from them, and a file whose
    // creation failed is not read a second time.
    if (!item->pSrcRGBData) {
        if (!IsFileKind(item->iKind)) return false;   // a memory texture without its bytes
        if (item->iKind >= m_files.GetCount()) {
            QVG_RESOURCE_LOG(Log(), Error, "Texture file %d is no longer in the index.\n", item->iKind);
            return false;
        }
        const char* path = m_files.GetEntry(item->iKind).m_szPath;
        qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
        qv_base::QvArchive* archive = fs ? fs->OpenRead(path, 0) : nullptr;
        if (!archive) {
            const std::string dir = fs ? fs->GetCurrentDir() : std::string();
            QVG_RESOURCE_LOG(Log(), Warn, "Not found texture '%s', dir='%s'.\n", path, dir.c_str());
            return false;
        }
        const int32_t size = archive->GetSize();
        // Checked before the allocation, so an empty or oversized file costs no memory.
        if (size <= 0 || size > MAX_FILE_BYTES) {
            QVG_RESOURCE_LOG(Log(), Error, "Texture '%s' has %d bytes; refused.\n", path, size);
            fs->Close(archive);
            return false;
        }
        item->pSrcRGBData = static_cast<uint8_t*>(QV_MALLOC(size_t(size)));
        if (!item->pSrcRGBData) {
            fs->Close(archive);
            return false;
        }
        const int32_t got = archive->Serialize(item->pSrcRGBData, size);
        if (got < size) QVG_RESOURCE_LOG(Log(), Warn, "Read texture '%s' failed.\n", path);
        // A short read is not refused here; the record notes how many bytes arrived and the
        // decoding step decides.
        item->iSrcSize = got > 0 ? got : 0;
        fs->Close(archive);
    }
    return CreateTextureByMemDev(item);
}

void QvgTextureImp::ReleaseDeviceTexture(QvgTextureItem* item) {
    if (!item->pTexture) return;
    // Worked out before the delete, so nothing the delete does to the record can change the amount
    // taken off. If the delete fails the counts stay as they are.
    const uint32_t size = qvgTextureItemSize(*item);
    if (DeleteTextureDev(item)) {
        m_dwDeviceBytes -= size;
        --m_dwDeviceCount;
    }
}

void QvgTextureImp::ReleaseAllDeviceTextures() {
    for (QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext) ReleaseDeviceTexture(item);
}

// Brings the device bytes under the budget by dropping textures that were not used lately; their
// records stay live and are rebuilt when touched. The budget is compared after a whole pass, so
// one pass drops all textures idle for its limit. With a limit of 10 at time 50, a texture last
// used at 40 goes and one used at 41 stays.
bool QvgTextureImp::OnEndRender() {
    if (m_dwDeviceBytes == 0 || m_dwBudget >= m_dwDeviceBytes) return true;
    const uint32_t now = Now();
    for (uint32_t idle : RECLAIM_IDLE_SECONDS) {
        for (QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext)
            if (item->pTexture && uint32_t(item->tLastUse + idle) <= now) ReleaseDeviceTexture(item);
        if (m_dwBudget >= m_dwDeviceBytes) return true;
    }
    // The message appears once until RearmBudgetMessage, but the answer is false each time the
    // budget is still exceeded.
    if (!g_bBudgetMessageLogged) {
        g_bBudgetMessageLogged = true;
        QVG_RESOURCE_LOG(Log(), Error, "QvgTextureImp::OnEndRender: Texture video memory not enough.\n");
    }
    return false;
}

void QvgTextureImp::RearmBudgetMessage() { g_bBudgetMessageLogged = false; }

void QvgTextureImp::OnDeviceReset() {
    const uint32_t avail = m_pDevice ? m_pDevice->GetAvailableTextureMem() : 0;
    if (m_dwBudget == 0) {
        // The subtraction is unsigned: with less memory than the reserve it wraps to a huge value,
        // which the last line of the method cuts back to what is available.
        m_dwBudget = avail - BUDGET_RESERVE;
        if (m_dwBudget < BUDGET_FLOOR) m_dwBudget = avail > BUDGET_FLOOR ? BUDGET_FLOOR : avail;
    }
    // A budget already set is kept over a reset and only lowered when the device now offers less.
    if (m_dwBudget > avail) m_dwBudget = avail;
}

// Textures in the managed pool survive the loss and stay. The others lose their device object but
// keep handle and record, and come back at the next touch.
void QvgTextureImp::OnDeviceLost() {
    for (QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext)
        if (item->pTexture && !item->bManaged) ReleaseDeviceTexture(item);
}

// ---- Use, refill, lock, release -------------------------------------------------

int32_t QvgTextureImp::ReleaseTexture(int32_t handle) {
    QvgTextureItem* item = FindItem(handle, "ReleaseTexture");
    if (!item) return 0;
    // A shared file texture needs one release for each CreateTexture that returned it.
    if (--item->iRefCount > 0) return 1;
    ReleaseDeviceTexture(item);
    FreeSource(item);   // nothing can reach the record's bytes any more
    // Unlinking makes GetItem refuse the slot, and ReturnToPool then forgets the handle, so
    // neither leads to the record from here on.
    UnlinkLive(item);
    ReturnToPool(item);
    return 1;
}

int32_t QvgTextureImp::GetTextureSize(int32_t handle) {
    const QvgTextureItem* item = GetItem(FindSlot(handle));
    return item ? int32_t(qvgTextureItemSize(*item)) : 0;
}

// True means that the handle and stage were accepted, not that the texture is bound. If its device
// object cannot be made, the stage is left as it was.
bool QvgTextureImp::UseTexture(int32_t stage, int32_t handle) {
    if (handle == 0) {
        UseTextureDev(stage, nullptr);
        return true;
    }
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) {
        QVG_RESOURCE_LOG(Log(), Error, "UseTexture: texture handle %d is not held.\n", handle);
        return false;
    }
    const int32_t slot = it->second;
    if (slot >= int32_t(m_slots.size()) || !m_pDevice || !m_pDevice->IsStageUsable(stage)) {
        // A refused slot or stage is still unbound, so an earlier texture does not stay in its
        // place.
        UseTextureDev(stage, nullptr);
        QVG_RESOURCE_LOG(Log(), Error, "UseTexture: Texture ID overbound.\n");
        return false;
    }
    // No check for a live record is needed, since ReturnToPool removes the handle from m_handles.
    QvgTextureItem* item = m_slots[size_t(slot)];
    TouchItem(item);
    if (item->pTexture && !UseTextureDev(stage, item)) QVG_RESOURCE_LOG(Log(), Error, "UseTexture: UseTextureDev error.\n");
    return true;
}

bool QvgTextureImp::UpdateTexture(int32_t handle, const uint32_t* pixels) {
    QvgTextureItem* item = FindItem(handle, "UpdateTexture");
    if (!item || !pixels) return false;
    TouchItem(item);
    return item->pTexture && UpdateTextureDev(item, pixels);
}

bool QvgTextureImp::UpdateDynamicTexture(int32_t handle, const uint32_t* pixels) {
    QvgTextureItem* item = FindItem(handle, "UpdateDynamicTexture");
    if (!item || !pixels || item->iKind != QVG_TEXTURE_DYNAMIC) return false;
    // May first rebuild a lost texture from its kept copy, which the refill then replaces.
    TouchItem(item);
    return item->pTexture && UpdateTextureDynamicDev(item, pixels);
}

bool QvgTextureImp::UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                             const uint32_t* pixels, int32_t pitch) {
    QvgTextureItem* item = FindItem(handle, "UpdateDynamicTextureRect");
    if (!item || !pixels || item->iKind != QVG_TEXTURE_DYNAMIC) return false;
    // 64-bit sums: a corner far outside must not wrap back inside.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > item->iWidth ||
        int64_t(y) + height > item->iHeight || pitch < width) {
        QVG_RESOURCE_LOG(Log(), Warn, "UpdateDynamicTextureRect: the rectangle does not fit the texture.\n");
        return false;
    }
    // Touched only after the checks, so a refused rectangle neither makes a device object nor
    // renews the time of last use.
    TouchItem(item);
    return item->pTexture && UpdateTextureDynamicRectDev(item, x, y, width, height, pixels, pitch);
}

// A successful lock must go back to UnlockTexture in the same structure, since its index is how
// the texture is found again.
bool QvgTextureImp::LockTexture(int32_t handle, QvgTextureLock* lock) {
    QvgTextureItem* item = FindItem(handle, "LockTexture");
    if (!item || !lock) return false;
    TouchItem(item);
    return item->pTexture && TextureLockDev(item, lock);
}

void QvgTextureImp::UnlockTexture(QvgTextureLock* lock) {
    // An index of 0 or out of range is ignored without a message; a slot whose device object has
    // gone since the lock is logged.
    if (!lock || lock->iIndex <= 0 || lock->iIndex >= int32_t(m_slots.size())) return;
    QvgTextureItem* item = GetItem(lock->iIndex);
    if (!item || !item->pTexture) {
        QVG_RESOURCE_LOG(Log(), Error, "UnlockTexture: slot %d holds no locked texture.\n", lock->iIndex);
        return;
    }
    TextureUnlockDev(item, lock);
}

// ---- Descriptions, files, statistics ---------------------------------------------

const QvgTextureInfo* QvgTextureImp::GetTextureInfo(int32_t handle) {
    const QvgTextureItem* item = GetItem(FindSlot(handle));
    return item ? static_cast<const QvgTextureInfo*>(item) : &g_zeroInfo;
}

const char* QvgTextureImp::GetTextureFileName(int32_t handle) {
    const QvgTextureItem* item = GetItem(FindSlot(handle));
    // The index can have become shorter than the kind since the record was made, so it is checked
    // before the entry is read.
    if (!item || !IsFileKind(item->iKind) || item->iKind >= m_files.GetCount()) return nullptr;
    return m_files.GetEntry(item->iKind).m_szPath;
}

bool QvgTextureImp::AddSearchPath(const char* directory) {
    if (!directory) return false;
    m_files.AddSearchDir(directory);
    return true;
}

const char* QvgTextureImp::FindTextureFile(const char* name) { return name ? m_files.FindPath(name) : nullptr; }

void QvgTextureImp::RescanSearchPaths() { m_files.Rescan(); }

// Counts live records whether or not they have a device object, so the sum can exceed
// m_dwDeviceBytes.
uint32_t QvgTextureImp::GetUsedBytes() {
    uint32_t total = 0;
    for (const QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext) total += qvgTextureItemSize(*item);
    return total;
}

uint32_t QvgTextureImp::GetSourceBytes() const {
    uint32_t total = 0;
    for (const QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext)
        if (item->pSrcRGBData) total += uint32_t(item->iSrcSize);
    return total;
}

std::string QvgTextureImp::NameOf(const QvgTextureItem& item) {
    switch (item.iKind) {
    case QVG_TEXTURE_DYNAMIC: return "Dynamic";
    case QVG_TEXTURE_RENDERTARGET: return "RenderTarget";
    case QVG_TEXTURE_DEPTHSTENCIL: return "DepthStencil";
    case QVG_TEXTURE_BUMPMAP: return "BumpMap";
    case QVG_TEXTURE_MEMORY: return "Memory";
    default: return item.iKind < m_files.GetCount() ? m_files.GetEntry(item.iKind).m_szPath : "";
    }
}

void QvgTextureImp::Dump(bool toFile) {
    if (!toFile) {
        qv_base::QvLog* log = Log();
        if (!log) return;
        log->Info("Memory: Used %dbyte(%dtex), Unuse %dbyte(%dtex)\n", int(GetUsedBytes()), int(GetUsedCount()),
                  int(GetCachedBytes()), int(GetCachedCount()));
        log->Info("Video : Device %dbyte, Used %dbyte(%dtex), Free %dbyte\n", int(m_dwBudget), int(m_dwDeviceBytes),
                  int(m_dwDeviceCount), int(GetFreeVideoMemory()));
        uint32_t sourceCount = 0;
        for (const QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext) sourceCount += item->pSrcRGBData != nullptr;
        // Left out when no record keeps source bytes, as when the file textures are all managed
        // and loaded.
        if (sourceCount) log->Info("Source: Kept %dbyte(%dtex)\n", int(GetSourceBytes()), int(sourceCount));
        for (const QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext)
            log->Info("  '%s' (%dx%d Mip:%d Q:%s Size:%d)\n", NameOf(*item).c_str(), item->iWidth, item->iHeight,
                      int(item->iMipMapCount), item->bQualityManage ? "Enable" : "Disable",
                      int(qvgTextureItemSize(*item)));
        return;
    }
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    qv_base::QvArchive* archive = fs ? fs->OpenWrite(0, "DumpTexture.csv", 0) : nullptr;
    if (!archive) return;
    char line[512];
    int n = std::snprintf(line, sizeof line, "%s",
                          "\"Path\",\"File\",\"Width\",\"Height\",\"Size\",\"MinMap\",\"QualityManage\"\n");
    // snprintf returns the length it wanted to write, so the count is cut to the 511 characters
    // the buffer can hold.
    archive->Serialize(line, std::min(n, int(sizeof line) - 1));
    for (const QvgTextureItem* item = m_pLiveHead; item; item = item->pListNext) {
        n = std::snprintf(line, sizeof line, "\"%s\",\"%d\",\"%d\",\"%d\",\"%d\",\"%s\"\n", NameOf(*item).c_str(),
                          item->iWidth, item->iHeight, int(qvgTextureItemSize(*item)), int(item->iMipMapCount),
                          item->bQualityManage ? "Enable" : "Disable");
        // A negative result means a formatting error and the row is skipped; a row with a very
        // long path is written cut off.
        if (n > 0) archive->Serialize(line, std::min(n, int(sizeof line) - 1));
    }
    fs->Close(archive);
}

}  // namespace qv_graph
