/*
 * Stores materials and the library that owns them, and lists the textures they use.
 * QV_Material::Serialize fixes the frame of a stored material and leaves the middle to
 * SerializeMembers of each class. The library writes its materials as embedded objects and passes
 * caching, releasing and listing on to each in list order. It holds them by raw pointer, so
 * ownership moves with AddMaterial and RemoveMaterial.
 */
#include "qv_material.h"

#include "qv_actor_io.h"

#include <cstring>

namespace qv_base {

namespace {

// An empty name means the slot has no texture. Names are appended without a check for duplicates,
// so a texture used in two slots is listed twice.
void AddTexture(std::vector<QvResourceRef>& list, const std::string& name) {
    if (!name.empty()) list.push_back({QvResourceRef::KIND_TEXTURE, name});
}

}  // namespace

void qvSerializeValue(QvActorIo& io, SRenderSettings& value) {
    io.U8(value.m_byTwoSided);
    for (uint8_t& flag : value.m_aFlags) io.U8(flag);
    io.I32(value.m_iBlendMode);
    io.String(value.m_strBlendName);
    io.End();
}

// The base part and the name come first and get their own end mark; the second End closes the
// members. The archive must not be null.
int QV_Material::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeBase(io);
    io.String(m_strName);
    io.End();
    SerializeMembers(io);
    io.End();
    return io.Ok() ? 1 : 0;
}

void QV_Material::CacheResources() { qvCacheTextureResources(*this, true); }
void QV_Material::ReleaseResources() { qvCacheTextureResources(*this, false); }

// The order of these calls is the file layout for loading and saving alike, so a line moved here
// makes stored materials unreadable.
void QV_MtlStandard::SerializeMembers(QvActorIo& io) {
    io.String(m_strBaseTexture);
    io.String(m_strSpecularTexture);
    io.String(m_strLayer1Texture);
    io.U8(m_byLayer1CoordMode);
    io.U8(m_byBaseCoordAnim);
    io.U8(m_byLayer1CoordAnim);
    qvSerializeValue(io, m_baseValue);
    // The qualifier is needed: inside the class, the member Serialize hides the free function for
    // tracks.
    qv_base::Serialize(io, m_track);
    io.U8(m_byTwoSided);
    io.U8(m_byFrameAnimated);
    io.U8(m_byFlag11);
    io.U8(m_byFlag12);
    io.U8(m_byBlendMode);
    io.U8(m_bySpecularMode);
    io.String(m_strBlendModeName);
    io.String(m_strSpecularModeName);
    io.String(m_strLayer1CoordName);
    io.U8(m_byFlag18);
    io.String(m_strLayer1MaskTexture);
    io.I32(m_iLayer1Combine);
    io.String(m_strLayer1CombineName);
    io.String(m_strLayer2Texture);
    io.String(m_strLayer2MaskTexture);
    io.U8(m_byLayer2CoordAnim);
    io.I32(m_iLayer2Combine);
    io.String(m_strLayer2CombineName);
    io.String(m_strLayer2CoordName);
    io.U8(m_byLayer2CoordMode);
}

void QV_MtlStandard::GetResources(std::vector<QvResourceRef>& list) {
    AddTexture(list, m_strBaseTexture);
    AddTexture(list, m_strSpecularTexture);
    AddTexture(list, m_strLayer1Texture);
    AddTexture(list, m_strLayer1MaskTexture);
    AddTexture(list, m_strLayer2Texture);
    AddTexture(list, m_strLayer2MaskTexture);
}

// The mode counts only when a first layer texture is set, and values outside 1 to 3 fall back to
// 0. Mode 2 without that texture gives 0, and so does mode 4 with it.
int QV_MtlStandard::GetTexCoordMode() const {
    if (m_strLayer1Texture.empty()) return 0;
    return m_byLayer1CoordMode >= 1 && m_byLayer1CoordMode <= 3 ? m_byLayer1CoordMode : 0;
}

void QV_MtlBlend::SerializeMembers(QvActorIo& io) {
    io.String(m_strBaseTexture);
    io.String(m_strMaskTexture);
    io.String(m_strSecondTexture);
    io.U8(m_byFlag4);
    io.F32(m_fValue5);
    qvSerializeValue(io, m_render);
    qvSerializeValue(io, m_baseValue);
    qv_base::Serialize(io, m_track);
    io.U8(m_byFrameAnimated);
    io.U8(m_byBaseCoordAnim);
    io.U8(m_byMaskCoordAnim);
    io.U8(m_bySecondCoordAnim);
    io.I32(m_iBaseCoordMode);
    io.I32(m_iMaskCoordMode);
    io.I32(m_iSecondCoordMode);
    io.String(m_strBaseCoordName);
    io.String(m_strMaskCoordName);
    io.String(m_strSecondCoordName);
}

void QV_MtlBlend::GetResources(std::vector<QvResourceRef>& list) {
    AddTexture(list, m_strBaseTexture);
    AddTexture(list, m_strMaskTexture);
    AddTexture(list, m_strSecondTexture);
}

QV_MaterialLib::~QV_MaterialLib() {
    for (QV_Material* material : m_listMaterials) delete material;
}

int QV_MaterialLib::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeBase(io);
    // The smallest material: class header of 3 bytes, prefix, name, ends.
    int32_t count = int32_t(m_listMaterials.size());
    // The count is checked before the old materials are deleted, so a refused count leaves the
    // current list in place.
    if (!io.Count(count, 16, "material library")) return 0;
    if (io.Loading()) {
        // Loading replaces the list, so pointers obtained earlier from GetMaterial or FindMaterial
        // are dangling after this.
        for (QV_Material* material : m_listMaterials) delete material;
        m_listMaterials.clear();
        m_listMaterials.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            // An entry that cannot be read refuses the whole library, so no
            // caller ever meets a hole in it.
            QV_Material* material = qvReadEmbedded<QV_Material>(io, "material library");
            // Materials read before the failure stay in the list and are freed by the destructor,
            // but the result 0 tells the caller that the load did not complete.
            if (material == nullptr) return 0;
            // Set after reading, for loaded materials only; AddMaterial leaves the origin as it
            // finds it.
            material->m_byOrigin = ORIGIN_EMBEDDED;
            m_listMaterials.push_back(material);
        }
    } else {
        for (QV_Material* material : m_listMaterials) {
            if (!qvWriteEmbedded(io, *material)) return 0;
        }
    }
    io.End();
    return io.Ok() ? 1 : 0;
}

void QV_MaterialLib::CacheResources() {
    for (QV_Material* material : m_listMaterials) material->CacheResources();
}

void QV_MaterialLib::ReleaseResources() {
    for (QV_Material* material : m_listMaterials) material->ReleaseResources();
}

void QV_MaterialLib::GetResources(std::vector<QvResourceRef>& list) {
    for (QV_Material* material : m_listMaterials) material->GetResources(list);
}

QV_Material* QV_MaterialLib::GetMaterial(int index) const {
    return index >= 0 && size_t(index) < m_listMaterials.size() ? m_listMaterials[size_t(index)] : nullptr;
}

// Names must match exactly, case included. Loading does not check for equal names, so the first
// match in list order wins.
QV_Material* QV_MaterialLib::FindMaterial(const char* name) const {
    if (name == nullptr) return nullptr;
    for (QV_Material* material : m_listMaterials) {
        if (material->m_strName == name) return material;
    }
    return nullptr;
}

// On true the library owns the material and will delete it; on false it stays with the caller. An
// empty name counts like any other, so a second unnamed material is refused.
bool QV_MaterialLib::AddMaterial(QV_Material* material) {
    if (material == nullptr || FindMaterial(material->m_strName.c_str()) != nullptr) return false;
    m_listMaterials.push_back(material);
    return true;
}

// The caller owns the returned material and must delete it. Later materials move down by one, so
// an index held from before may now mean another material.
QV_Material* QV_MaterialLib::RemoveMaterial(const char* name) {
    if (name == nullptr) return nullptr;
    for (auto it = m_listMaterials.begin(); it != m_listMaterials.end(); ++it) {
        if ((*it)->m_strName == name) {
            QV_Material* material = *it;
            // The pointer is saved first because erase invalidates the iterator, and the loop is
            // left at once for the same reason.
            m_listMaterials.erase(it);
            return material;
        }
    }
    return nullptr;
}

}  // namespace qv_base
