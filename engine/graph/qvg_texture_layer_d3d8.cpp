/*
 * Turns the texture manager's opaque handles into calls on the layer's textures and surfaces.
 * CreateTexture picks the kind of object and wraps it on the heap, the other calls branch on which
 * pointer is set, and Release ends the handle. Only creating, copying and binding need the device;
 * locking, queries and release go through the object itself. Failures come back as false, zero or
 * an unknown format.
 */
#include "qvg_texture_layer_d3d8.h"

#include "qv_d3d8_device.h"

namespace qv_graph_dx8 {

namespace {

// What stands behind a handle: exactly one of the two, with a reference held.
struct LayerObject {
    QvD3DTexture* texture = nullptr;
    QvD3DSurface* surface = nullptr;
};

// The cast cannot check anything: the handle must come from CreateTexture and not have been
// released yet.
LayerObject* Object(void* handle) { return static_cast<LayerObject*>(handle); }

bool Ok(QvD3DResult r) { return r == QVD3D_OK; }

// The level surface of a texture handle or the handle's own surface (a new reference).
QvD3DSurface* SurfaceForCopy(LayerObject* object) {
    // The extra reference makes both paths alike for CopyLevel, which releases whatever it gets;
    // without it that release would use up the handle's own reference.
    if (object->surface) {
        object->surface->AddRef();
        return object->surface;
    }
    QvD3DSurface* level = nullptr;
    if (!object->texture || !Ok(object->texture->GetSurfaceLevel(0, &level))) return nullptr;
    return level;
}

}  // namespace

QvD3DTexture* QvgTextureLayerD3D8::TextureOf(void* handle) { return handle ? Object(handle)->texture : nullptr; }
QvD3DSurface* QvgTextureLayerD3D8::SurfaceOf(void* handle) { return handle ? Object(handle)->surface : nullptr; }

bool QvgTextureLayerD3D8::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, QvD3DFormat format,
                                        uint32_t usage, QvD3DPool pool, void** texture) {
    if (!texture) return false;
    *texture = nullptr;
    if (!m_pDevice) return false;
    auto* object = new LayerObject;
    QvD3DResult r = QVD3DERR_INVALIDCALL;
    // Tested before the pool, so a depth request ends up here whatever its pool; levels, pool and
    // the caller's format play no part.
    if (usage & QVD3DUSAGE_DEPTHSTENCIL) {
        // The manager names a colour format for its depth textures; the layer's
        // depth buffers have their own.
        r = m_pDevice->CreateDepthStencilSurface(width, height, QVD3DFMT_D24S8, 0, &object->surface);
    } else if (pool == QVD3DPOOL_SYSTEMMEM && levels == 1 && !(usage & QVD3DUSAGE_RENDERTARGET)) {
        // Such a handle has no texture behind it, so SetTexture and LockLevelRect refuse it. Two
        // levels in system memory would still make a texture.
        r = m_pDevice->CreateImageSurface(width, height, format, &object->surface);
    } else {
        r = m_pDevice->CreateTexture(width, height, levels, usage, format, pool, &object->texture);
    }
    if (!Ok(r)) {
        delete object;
        return false;
    }
    *texture = object;
    return true;
}

uint32_t QvgTextureLayerD3D8::GetLevelCount(void* texture) {
    if (!texture) return 0;
    LayerObject* object = Object(texture);
    return object->texture ? object->texture->GetLevelCount() : 1;
}

bool QvgTextureLayerD3D8::LockLevel(void* texture, uint32_t level, uint32_t flags, uint8_t** bits, int32_t* pitch,
                                    uint32_t* width, uint32_t* height) {
    if (!texture || !bits || !pitch || !width || !height) return false;
    LayerObject* object = Object(texture);
    QvD3DLockedRect locked;
    QvD3DSurfaceDesc desc;
    if (object->texture) {
        // The description is read before the lock, so if it fails nothing is left locked. The
        // outputs are written only after both succeed.
        if (!Ok(object->texture->GetLevelDesc(level, desc)) ||
            !Ok(object->texture->LockRect(level, locked, nullptr, flags)))
            return false;
    } else {
        if (level != 0 || !Ok(object->surface->GetDesc(desc)) ||
            !Ok(object->surface->LockRect(locked, nullptr, flags)))
            return false;
    }
    *bits = static_cast<uint8_t*>(locked.pBits);
    *pitch = locked.Pitch;
    *width = desc.Width;
    *height = desc.Height;
    return true;
}

bool QvgTextureLayerD3D8::LockLevelRect(void* texture, uint32_t level, int32_t x, int32_t y, int32_t width,
                                        int32_t height, uint32_t flags, uint8_t** bits, int32_t* pitch) {
    if (!texture || !bits || !pitch || !Object(texture)->texture) return false;
    QvD3DLockedRect locked;
    // Right and bottom are edges, not sizes: x 2, y 1, width 3, height 2 gives (2, 1)-(5, 3).
    const QvD3DRect rect{x, y, x + width, y + height};
    if (!Ok(Object(texture)->texture->LockRect(level, locked, &rect, flags))) return false;
    *bits = static_cast<uint8_t*>(locked.pBits);
    *pitch = locked.Pitch;
    return true;
}

QvD3DFormat QvgTextureLayerD3D8::GetLevelFormat(void* texture) {
    if (!texture) return QVD3DFMT_UNKNOWN;
    LayerObject* object = Object(texture);
    QvD3DSurfaceDesc desc;
    // Level 0 speaks for the whole texture. Both arms of the choice yield true on failure.
    if (object->texture ? !Ok(object->texture->GetLevelDesc(0, desc)) : !Ok(object->surface->GetDesc(desc)))
        return QVD3DFMT_UNKNOWN;
    return desc.Format;
}

bool QvgTextureLayerD3D8::UnlockLevel(void* texture, uint32_t level) {
    if (!texture) return false;
    LayerObject* object = Object(texture);
    if (object->texture) return Ok(object->texture->UnlockRect(level));
    return level == 0 && Ok(object->surface->UnlockRect());
}

bool QvgTextureLayerD3D8::CopyLevel(void* from, void* to) {
    if (!m_pDevice || !from || !to || from == to) return false;
    QvD3DSurface* source = SurfaceForCopy(Object(from));
    QvD3DSurface* destination = SurfaceForCopy(Object(to));
    // No rectangles means the whole surface is copied, and only level 0 of a texture takes part.
    const bool ok = source && destination && Ok(m_pDevice->CopyRects(source, nullptr, 0, destination, nullptr));
    // Each side is released on its own, since one may have been obtained when the other was not.
    if (source) source->Release();
    if (destination) destination->Release();
    return ok;
}

void QvgTextureLayerD3D8::Release(void* texture) {
    if (!texture) return;
    LayerObject* object = Object(texture);
    if (object->texture) object->texture->Release();
    if (object->surface) object->surface->Release();
    delete object;
}

bool QvgTextureLayerD3D8::SetTexture(uint32_t stage, void* texture) {
    if (!m_pDevice) return false;
    if (texture && !Object(texture)->texture) return false;   // surfaces are not sampled
    // A null handle becomes a null texture here, which clears the stage.
    return Ok(m_pDevice->SetTexture(stage, TextureOf(texture)));
}

}  // namespace qv_graph_dx8
