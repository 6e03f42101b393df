/*
 * Implements the kinds of placed objects: how each is saved, where it sits, which map cells it
 * covers and how its box is built. Serialize drives every kind: it handles the uid, calls the
 * kind's SerializeData and, after a load, UpdateTransform. Point kinds keep their position in
 * m_fX, m_fY and m_fZ, while matrix kinds keep it in row 3 of the matrix and treat those fields as
 * a copy. The light library and the vertex lighting sum at the end share the light record with the
 * light objects.
 */
#include "kbx_obj_kinds.h"

#include "kbxb_archive_io.h"
#include "kbxb_scene.h"
#include "qv_sound.h"
#include "qvm_collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

QV_OBJECT_IMPLEMENT_ABSTRACT(KbxObjSerial, KbxObject, 0);
QV_EVENT_MAP_NONE(KbxObjSerial);
QV_OBJECT_IMPLEMENT(KbxObjDummy, KbxObjSerial, 401);
QV_EVENT_MAP_NONE(KbxObjDummy);
QV_OBJECT_IMPLEMENT(KbxObjPos, KbxObjSerial, 403);
QV_EVENT_MAP_NONE(KbxObjPos);
QV_OBJECT_IMPLEMENT_ABSTRACT(KbxObjBoard, KbxObjPos, 0);
QV_EVENT_MAP_NONE(KbxObjBoard);
QV_OBJECT_IMPLEMENT(KbxObjMatrix, KbxObjSerial, 404);
QV_EVENT_MAP_NONE(KbxObjMatrix);
QV_OBJECT_IMPLEMENT_ABSTRACT(KbxObjActor, KbxObjMatrix, 0);
QV_EVENT_MAP_NONE(KbxObjActor);
QV_OBJECT_IMPLEMENT(KbxObjModel, KbxObjActor, 406);
QV_EVENT_MAP_NONE(KbxObjModel);
QV_OBJECT_IMPLEMENT(KbxObjAgent, KbxObjSerial, 407);
QV_EVENT_MAP_NONE(KbxObjAgent);
QV_OBJECT_IMPLEMENT_ABSTRACT(KbxObjAgentShadow, KbxObjActor, 0);
QV_EVENT_MAP_NONE(KbxObjAgentShadow);
QV_OBJECT_IMPLEMENT(KbxObjLight, KbxObjBoard, 409);
QV_EVENT_MAP_NONE(KbxObjLight);
QV_OBJECT_IMPLEMENT(KbxObjAudio, KbxObjBoard, 411);
QV_EVENT_MAP_NONE(KbxObjAudio);

namespace {

// Counts the KbxObjModel objects that exist, loaded or not; only their constructor and destructor
// change it.
int32_t g_iModelCount = 0;

}  // namespace

int KbxObjSerial::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    io(m_dwUid);
    if (!io.Ok() || SerializeData(archive, 0) == 0) return 0;
    // SerializeData fills only the stored form, for instance the matrix, so the values derived
    // from it have to be refreshed here after a load.
    if (io.IsLoading()) UpdateTransform();
    return qv_base::qvArchiveFailed(*archive) ? 0 : 1;
}

void KbxObjSerial::SetPosition(float x, float y, float z) {
    m_fX = x;
    m_fY = y;
    m_fZ = z;
    // Row 3 must be set before UpdateTransform runs: for matrix kinds that call copies the row
    // back into m_fX, m_fY and m_fZ, and a stale row would undo the move.
    if (auto* placed = dynamic_cast<KbxObjMatrix*>(this)) {
        placed->m_aMatrix[3][0] = x;
        placed->m_aMatrix[3][1] = y;
        placed->m_aMatrix[3][2] = z;
    }
    UpdateTransform();
}

// Turns a world coordinate into a map cell number, 320 units to a cell, after shifting it by the
// scene origin, which counts in blocks. With origin 0, a value of 650 gives 2.03 and so cell 2.
// The sum is done in double so that a large origin cannot overflow an integer product. NaN fails
// the first comparison and ends up as the lowest cell number.
int32_t KbxObjSerial::ToMapCell(float value, int32_t origin) const {
    const double cell = (double(value) + double(origin) * KBX_BLOCK_SIZE) / 320.0;
    // Absurd positions saturate instead of overflowing the conversion.
    if (!(cell > double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    if (cell >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(cell);
}

int KbxObjPos::SerializeData(qv_base::QvArchive* archive, int32_t /*version*/) {
    KbxArchiveIo io(archive);
    io(m_fX)(m_fY)(m_fZ);
    return io.Ok() ? 1 : 0;
}

// A point has no extents of its own, so it gets a cube 10 units wide around it. GetOrientedBox
// uses a much smaller one, 0.2 units wide.
void KbxObjPos::GetBoundBox(float min[3], float max[3]) const {
    const float position[3] = {m_fX, m_fY, m_fZ};
    for (int32_t i = 0; i < 3; ++i) {
        min[i] = position[i] - 5.0f;
        max[i] = position[i] + 5.0f;
    }
}

// A point lies in a single cell, so both corners of the rectangle are equal. Without a scene the
// origin counts as 0.
bool KbxObjPos::GetCellRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    const int32_t originX = m_pScene != nullptr ? m_pScene->GetOriginX() : 0;
    const int32_t originY = m_pScene != nullptr ? m_pScene->GetOriginY() : 0;
    *x0 = *x1 = ToMapCell(m_fX, originX);
    *y0 = *y1 = ToMapCell(m_fY, originY);
    return true;
}

void KbxObjPos::GetOrientedBox(float half[3], float centre[3], float axes[3][3]) const {
    const float position[3] = {m_fX, m_fY, m_fZ};
    for (int32_t i = 0; i < 3; ++i) {
        half[i] = 0.1f;
        centre[i] = position[i];
        for (int32_t j = 0; j < 3; ++j) axes[i][j] = i == j ? 1.0f : 0.0f;
    }
}

// Points are row vectors here: the local centre is multiplied by the rows and row 3 is added. With
// a matrix that scales by 2 and moves by (100, 0, 0), centre (1, 2, 3) becomes (102, 4, 6) and
// half extents (10, 20, 30) become (20, 40, 60). Since the scale is read from row 0 alone, the
// matrix must scale all axes alike.
void KbxObjMatrix::GetOrientedBox(float half[3], float centre[3], float axes[3][3]) const {
    for (int32_t c = 0; c < 3; ++c)
        centre[c] = m_aCenter[0] * m_aMatrix[0][c] + m_aCenter[1] * m_aMatrix[1][c] + m_aCenter[2] * m_aMatrix[2][c] +
                    m_aMatrix[3][c];
    // The uniform scale is the length of row 0.
    const float scale = std::sqrt(m_aMatrix[0][0] * m_aMatrix[0][0] + m_aMatrix[0][1] * m_aMatrix[0][1] +
                                  m_aMatrix[0][2] * m_aMatrix[0][2]);
    for (int32_t i = 0; i < 3; ++i) {
        half[i] = m_aHalfExtents[i] * scale;
        const float length = std::sqrt(m_aMatrix[i][0] * m_aMatrix[i][0] + m_aMatrix[i][1] * m_aMatrix[i][1] +
                                       m_aMatrix[i][2] * m_aMatrix[i][2]);
        // The scale already went into the half extents, so the axes are brought to unit length; a
        // zero row gives a zero axis instead of a division by zero.
        for (int32_t j = 0; j < 3; ++j) axes[i][j] = length > 0.0f ? m_aMatrix[i][j] / length : 0.0f;
    }
}

qv_base::QvMatrix16 KbxObjMatrix::GetMatrix16() const {
    const float(&m)[4][4] = m_aMatrix;
    return qv_base::QvMatrix16(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0],
                               m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]);
}

// Takes the segment into model space, where the box is aligned with the axes and a plain
// segment-box test is enough. An affine map keeps the parameter along a segment, so the entry
// value also holds for a..b in world space. A matrix that cannot be inverted counts as a miss.
bool KbxObjMatrix::SegmentEntersBox(const qv_base::QvVector3& a, const qv_base::QvVector3& b, float* enter) const {
    qv_base::QvMatrix16 inverse = GetMatrix16();
    if (!inverse.InvertChecked()) return false;
    qv_base::QvVector3 la, lb;
    qv_base::qvmTransformPoint(la, a, inverse);
    qv_base::qvmTransformPoint(lb, b, inverse);
    const qv_base::QvVector3 centre(m_aCenter[0], m_aCenter[1], m_aCenter[2]);
    const qv_base::QvVector3 half(m_aHalfExtents[0], m_aHalfExtents[1], m_aHalfExtents[2]);
    float in = 0.0f, out = 0.0f;
    if (!qv_base::qvmIntersectSegmentBox(la, lb, centre - half, centre + half, &in, &out)) return false;
    // A negative entry parameter would lie before a, so it is raised to 0, the start of the
    // segment.
    if (enter != nullptr) *enter = std::max(in, 0.0f);
    return true;
}

int KbxObjMatrix::SerializeData(qv_base::QvArchive* archive, int32_t /*version*/) {
    KbxArchiveIo io(archive);
    for (auto& row : m_aMatrix)
        for (float& value : row) io(value);
    return io.Ok() ? 1 : 0;
}

// The matrix is the master copy; code that writes its row 3 directly has to call this before the
// position fields are read.
void KbxObjMatrix::UpdateTransform() {
    m_fX = m_aMatrix[3][0];
    m_fY = m_aMatrix[3][1];
    m_fZ = m_aMatrix[3][2];
}

// Transforms the eight corners of the local box and takes their extremes, so the result also
// encloses a rotated model. The start values are reversed so that the first corner replaces both.
void KbxObjMatrix::GetBoundBox(float min[3], float max[3]) const {
    for (int32_t i = 0; i < 3; ++i) {
        min[i] = std::numeric_limits<float>::max();
        max[i] = -std::numeric_limits<float>::max();
    }
    // Bit i of the corner number picks the side on axis i: corner 5, binary 101, is plus on x,
    // minus on y and plus on z.
    for (int32_t corner = 0; corner < 8; ++corner) {
        float local[3];
        for (int32_t i = 0; i < 3; ++i)
            local[i] = m_aCenter[i] + ((corner >> i) & 1 ? m_aHalfExtents[i] : -m_aHalfExtents[i]);
        for (int32_t c = 0; c < 3; ++c) {
            const float world =
                local[0] * m_aMatrix[0][c] + local[1] * m_aMatrix[1][c] + local[2] * m_aMatrix[2][c] + m_aMatrix[3][c];
            min[c] = std::min(min[c], world);
            max[c] = std::max(max[c], world);
        }
    }
}

// Covers the whole world box, so a large or turned model can be filed in several cells, including
// some it does not touch. Callers that walk cells may meet the same object more than once.
bool KbxObjMatrix::GetCellRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    float min[3];
    float max[3];
    GetBoundBox(min, max);
    const int32_t originX = m_pScene != nullptr ? m_pScene->GetOriginX() : 0;
    const int32_t originY = m_pScene != nullptr ? m_pScene->GetOriginY() : 0;
    *x0 = ToMapCell(min[0], originX);
    *y0 = ToMapCell(min[1], originY);
    *x1 = ToMapCell(max[0], originX);
    *y1 = ToMapCell(max[1], originY);
    return true;
}

KbxObjModel::KbxObjModel() {
    m_bIsModel = 1;
    m_bOcclusionTest = 0;
    ++g_iModelCount;
}

// Unload has to run here, while the model's own fields still exist; the base destructor only takes
// the object off its state list.
KbxObjModel::~KbxObjModel() {
    Unload();
    --g_iModelCount;
}

int32_t KbxObjModel::GetObjectCount() { return g_iModelCount; }

// The lower percentage wins and the two are not multiplied: opacity 60 with occlusion 50 gives
// 0.5.
float KbxObjModel::GetAlpha() const {
    return float(std::min<int32_t>(m_chOpacityPercent, m_byOcclusionPercent)) / 100.0f;
}

// The order is matrix, model id, flags, colour count, colours, the same for loading and saving;
// changing it changes the stored format.
int KbxObjModel::SerializeData(qv_base::QvArchive* archive, int32_t version) {
    if (KbxObjMatrix::SerializeData(archive, version) == 0) return 0;
    KbxArchiveIo io(archive);
    io(m_dwModelId)(m_wModelFlags);
    uint32_t count = uint32_t(m_vecVertexColors.size());
    io(count);
    if (!io.Ok()) return 0;
    if (io.IsLoading()) {
        // The count comes from the archive, so it is checked against the bytes left before memory
        // is taken for it. The product is 64-bit because in 32 bits a count of 0x40000001 would
        // wrap to 4 bytes and pass.
        if (int64_t(count) * 4 > io.Left()) {
            KbxSceneError("KbxObjModel::SerializeData: %u vertex colours do not fit the object\n", count);
            return 0;
        }
        m_vecVertexColors.assign(count, 0);
    }
    if (count != 0) io.Bytes(m_vecVertexColors.data(), int32_t(count * 4));
    if (!io.Ok()) {
        m_vecVertexColors.clear();
        return 0;
    }
    return 1;
}

KbxObjLight::KbxObjLight() {
    m_iKind = KBX_KIND_LIGHT;
    // The entry points into this same object, so it must leave any light list before the object is
    // destroyed.
    m_entry.m_pLight = &m_light;
    m_light.m_aDiffuse[0] = m_light.m_aDiffuse[1] = m_light.m_aDiffuse[2] = 1.0f;
    m_light.m_fRange = 200.0f;
    m_light.m_aAttenuation[1] = 0.005f;
}

void KbxObjLight::SetAttenuation(float constant, float linear, float quadratic) {
    m_light.m_aAttenuation[0] = constant;
    m_light.m_aAttenuation[1] = linear;
    m_light.m_aAttenuation[2] = quadratic;
}

int KbxObjLight::SerializeData(qv_base::QvArchive* archive, int32_t version) {
    if (KbxObjPos::SerializeData(archive, version) == 0) return 0;
    KbxArchiveIo io(archive);
    // Reading into a copy leaves m_light as it was when the data runs short. The record is stored
    // as raw bytes, so its layout is part of the format.
    KbxLightRecord record = m_light;
    io.Bytes(&record, int32_t(sizeof(record)));
    if (!io.Ok()) return 0;
    m_light = record;
    return 1;
}

KbxObjAudio::~KbxObjAudio() {
    // The service frees what it made; without it the entity is no longer ours to touch.
    if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance(); sound != nullptr && m_pEntity != nullptr)
        sound->DeleteEntity(m_pEntity);
}

void KbxObjAudio::UpdateTransform() {
    if (m_pEntity != nullptr) m_pEntity->SetPosition(qv_base::QvVector3(m_fX, m_fY, m_fZ));
}

// Makes the entity on the first call that finds a sound service, and tries again on later calls if
// that fails. File, repeat and volume are read here only at that moment. Repeat 4 and volume 50
// give an interval entity with base 4000, jitter 2000 and volume 0.5; repeat 0 gives a loop.
void KbxObjAudio::Update() {
    qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance();
    if (sound == nullptr) return;
    if (m_pEntity == nullptr) {
        m_pEntity = sound->CreateEntity(m_strSoundFile.c_str(),
                                        m_byRepeat > 0 ? qv_audio::QV_SOUND_ENTITY_INTERVAL
                                                       : qv_audio::QV_SOUND_ENTITY_LOOP,
                                        1, float(m_byVolume) / 100.0f);
        if (m_pEntity != nullptr) m_pEntity->SetInterval(int32_t(m_byRepeat) * 1000, int32_t(m_byRepeat) * 500);
        // UpdateTransform calls made before the entity existed did nothing, so the new entity gets
        // its position here.
        UpdateTransform();
    }
    // A registration lasts for one frame of the service, so an object that is to stay heard needs
    // an Update every frame.
    if (m_pEntity != nullptr) sound->AddEntity(m_pEntity);
}

// Does nothing until Update has made the entity.
void KbxObjAudio::Play() {
    if (m_pEntity != nullptr) m_pEntity->Start();
}

void KbxObjAudio::Stop() {
    if (m_pEntity != nullptr) m_pEntity->Stop();
}

int KbxObjAudio::SerializeData(qv_base::QvArchive* archive, int32_t version) {
    if (KbxObjPos::SerializeData(archive, version) == 0) return 0;
    KbxArchiveIo io(archive);
    io.String(m_strSoundFile);
    io(m_byRepeat)(m_byVolume);
    return io.Ok() ? 1 : 0;
}

// Takes the lowest free number for the name but a fresh id from the counter: with names 1 and 3 in
// use the new one is named 2, and its id still follows the last one given. Names can therefore
// come back after a removal while the counter moves on. Null when all 999 names are taken.
KbxLightDef* KbxLightLibrary::AddDefinition() {
    ++m_iNextId;
    char name[20];
    for (int32_t i = 1; i < 1000; ++i) {
        // "light%d"
        std::snprintf(name, sizeof(name), "\xB5\xC6\xB9\xE2%d", i);
        if (FindByName(name) != nullptr) continue;
        auto def = std::make_unique<KbxLightDef>();
        def->m_dwId = uint32_t(m_iNextId);
        def->m_strName = name;
        const float grey = 80.0f / 255.0f;
        def->m_light.m_aDiffuse[0] = def->m_light.m_aDiffuse[1] = def->m_light.m_aDiffuse[2] = grey;
        def->m_light.m_fRange = 200.0f;
        def->m_light.m_aAttenuation[1] = 0.003f;
        m_listDefs.push_back(std::move(def));
        return m_listDefs.back().get();
    }
    return nullptr;
}

// Destroys the definition, so pointers to it from AddDefinition or FindByName become invalid;
// pointers to other definitions stay good.
void KbxLightLibrary::RemoveDefinition(uint32_t id) {
    m_listDefs.remove_if([&](auto& def) { return def->m_dwId == id; });
}

KbxLightDef* KbxLightLibrary::FindByName(const char* name) const {
    for (auto& def : m_listDefs)
        if (def->m_strName == name) return def.get();
    return nullptr;
}

bool KbxLightLibrary::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    uint8_t version = VERSION;
    io(version);
    if (!io.IsLoading()) {
        uint32_t count = uint32_t(m_listDefs.size());
        io(count);
        for (auto& def : m_listDefs) {
            io(def->m_dwId);
            io.String(def->m_strName);
            io.Bytes(&def->m_light, int32_t(sizeof(KbxLightRecord)));
        }
        // The counter is stored as well, so that ids of removed definitions are not given out
        // again after a reload.
        uint32_t next = uint32_t(m_iNextId);
        io(next);
        return io.Ok();
    }
    uint32_t count = 0;
    io(count);
    // The least a definition can take, with 4 bytes allowed for the name. It rejects an absurd
    // count before the loop; longer names can still run past the end, so each record is checked
    // again below.
    constexpr int64_t MIN_RECORD = 4 + 4 + int64_t(sizeof(KbxLightRecord));
    if (!io.Ok() || int64_t(count) * MIN_RECORD > io.Left()) {
        KbxSceneError("KbxLightLibrary::Serialize: %u light definitions do not fit the library\n", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto def = std::make_unique<KbxLightDef>();
        def->m_light.m_aAttenuation[0] = 1.0f;
        io(def->m_dwId);
        io.String(def->m_strName);
        io.Bytes(&def->m_light, int32_t(sizeof(KbxLightRecord)));
        if (!io.Ok()) {
            KbxSceneError("KbxLightLibrary::Serialize: light definition %u of %u cut short\n", i, count);
            return false;
        }
        // Only a completely read definition joins the list; one that is cut short is freed on
        // return.
        m_listDefs.push_back(std::move(def));
    }
    uint32_t next = 0;
    io(next);
    if (!io.Ok()) return false;
    m_iNextId = int32_t(next);
    return true;
}

// Sums the diffuse light reaching a vertex and packs it as an opaque colour. The normal should
// have unit length, since the dot product is used as the share of light received. A light straight
// along the normal with diffuse 0.5 in each channel gives 127.5, cut to 127, so 0xFF7F7F7F. An
// empty list gives black, 0xFF000000. Range is a hard limit here, and the attenuation factors play
// no part.
uint32_t KbxApplyLights(const float position[3], const float normal[3], const KbxLightEntry* lights) {
    float sum[3] = {};
    for (const KbxLightEntry* entry = lights; entry != nullptr; entry = entry->m_pNext) {
        const KbxLightRecord& light = *entry->m_pLight;
        float l[3];
        if (light.m_iType == 0) {
            for (int32_t i = 0; i < 3; ++i) l[i] = light.m_aPosition[i] - position[i];
            const float d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            // A light exactly at its range still counts; the negated test also skips a NaN
            // distance.
            if (!(d <= light.m_fRange)) continue;
            // A light right at the vertex has no direction: l stays zero, and it adds nothing
            // instead of dividing by zero.
            if (d > 0.0f)
                for (float& c : l) c /= d;
        } else if (light.m_iType == 2) {
            // The stored direction is the way the light travels, so it is reversed to point from
            // the vertex towards the light.
            for (int32_t i = 0; i < 3; ++i) l[i] = -light.m_aDirection[i];
            const float d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            if (!(d > 0.0f)) continue;
            for (float& c : l) c /= d;
        } else {
            // "Warning: spot lights are not supported yet."
            KbxSceneWarn("\xBE\xAF\xB8\xE6: \xC4\xBF\xC7\xB0\xB2\xBB\xD6\xA7\xB3\xD6\xBE\xDB\xB9\xE2\xB5\xC6.\n");
            continue;
        }
        // The lower bound keeps a light behind the surface from taking away what the other lights
        // gave.
        const float dot = std::clamp(normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2], 0.0f, 1.0f);
        for (int32_t i = 0; i < 3; ++i) sum[i] += light.m_aDiffuse[i] * dot;
    }
    uint32_t color = 0xFF000000;
    // Channel 0 goes to bits 16..23, channel 1 to 8..15 and channel 2 to 0..7. The clamp comes
    // before the shift so that a bright sum cannot spill into the next channel: 1.6 gives 408 and
    // is held at 255.
    for (int32_t i = 0; i < 3; ++i)
        color |= uint32_t(std::clamp(sum[i] * 255.0f, 0.0f, 255.0f)) << (16 - 8 * i);
    return color;
}
