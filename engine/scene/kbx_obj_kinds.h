#pragma once
// The kinds of scene object and their serial forms: dummies (401) standing
// for objects of other blocks, positioned objects (403) and the icon boards
// (sound 411 and light 409 markers), matrix-placed objects (404), library
// models (406) and the generic objects of game code (407). A block's object
// list stores each as its class reference, the 4-byte uid and the kind's
// data. Drawing and model loading belong to the scene graph. Also the light
// record and the scene's light library. Main thread only.
#include "kbx_obj.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvArchive;
}
namespace qv_audio {
class QvSoundEntity;
}
namespace qv_base {
class QvCamera;
class QV_ActorInstance;
class QV_SkinInstance;
}
namespace qv_graph {
class QvgDevice;
struct QvgRenderState;
}
class KbxObjectLibrary;
struct KbxPlantBatch;

// The engine's form of a device light: 92 bytes, all 32-bit fields.
struct KbxLightRecord {
    int32_t m_iType = 0;   // 0 point, 1 spot, 2 directional
    float m_aDiffuse[3] = {};
    float m_aSpecular[3] = {};
    float m_aAmbient[3] = {};
    float m_aPosition[3] = {};
    float m_aDirection[3] = {};
    float m_fRange = 0.0f;
    float m_fFalloff = 0.0f;
    float m_fTheta = 0.0f;
    float m_fPhi = 0.0f;
    float m_aAttenuation[3] = {};
};
static_assert(sizeof(KbxLightRecord) == 92);

// An entry of a light list (the scene graph's light query): a light record,
// the squared distance to the queried point and the next entry.
struct KbxLightEntry {
    const KbxLightRecord* m_pLight = nullptr;
    float m_fDistance2 = 0.0f;
    KbxLightEntry* m_pNext = nullptr;
};

// The engine's point lighting of a position and unit normal by a light list,
// with diffuse and ambient factors 1, no ambient light and no emissive part:
// a point light within its range adds diffuse x clamp(N.L, 0, 1) (L the unit
// vector to the light), a directional light the same with L the reverse of
// its direction; spot lights add nothing (logged). Packed 0xFFRRGGBB.
uint32_t KbxApplyLights(const float position[3], const float normal[3], const KbxLightEntry* lights);

enum KbxObjKind : int32_t {
    KBX_KIND_PLAIN = 0,
    KBX_KIND_DUMMY = 1,
    KBX_KIND_AUDIO = 2,
    KBX_KIND_LIGHT = 3,
    KBX_KIND_ACTOR = 5,
};

// Writes or reads uid and kind data; loading then updates the transform.
// Non-zero on success.
class KbxObjSerial : public KbxObject {
    QV_OBJECT_DECLARE(KbxObjSerial)

public:
    int Serialize(qv_base::QvArchive* archive) override;
    virtual int SerializeData(qv_base::QvArchive* archive, int32_t version) = 0;
    virtual void UpdateTransform() {}
    // World bounds and the map cells they cover; nothing for kinds without geometry.
    virtual void GetBoundBox(float /*min*/[3], float /*max*/[3]) const {}
    virtual bool GetCellRect(int32_t* /*x0*/, int32_t* /*y0*/, int32_t* /*x1*/, int32_t* /*y1*/) const { return false; }
    // Oriented box: half extents, centre and three unit axes (rows); nothing
    // for kinds without geometry.
    virtual void GetOrientedBox(float /*half*/[3], float /*centre*/[3], float /*axes*/[3][3]) const {}
    // Draws the object in a pass (2 opaque, 1 transparent); nothing by default.
    virtual void Render(qv_base::QvCamera* /*camera*/, qv_graph::QvgDevice* /*device*/, uint32_t /*passFlags*/) {}
    void SetPosition(float x, float y, float z);
    void SetPendingDelete(uint8_t flag) { m_bPendingDelete = flag; }
    uint8_t IsPendingDelete() const { return m_bPendingDelete; }
    // Deletes an object through its virtual destructor; true also for null.
    static bool DestroyObject(KbxObject* object) {
        delete object;
        return true;
    }

protected:
    // Map cell of a world coordinate on one axis: truncated toward zero.
    int32_t ToMapCell(float value, int32_t origin) const;
};

class KbxObjDummy : public KbxObjSerial {
    QV_OBJECT_DECLARE(KbxObjDummy)

public:
    KbxObjDummy() { m_iKind = KBX_KIND_DUMMY; }
    int SerializeData(qv_base::QvArchive*, int32_t) override { return 1; }
};

class KbxObjAgent : public KbxObjSerial {
    QV_OBJECT_DECLARE(KbxObjAgent)

public:
    int SerializeData(qv_base::QvArchive*, int32_t) override { return 1; }
};

class KbxObjPos : public KbxObjSerial {
    QV_OBJECT_DECLARE(KbxObjPos)

public:
    int SerializeData(qv_base::QvArchive* archive, int32_t version) override;
    void GetBoundBox(float min[3], float max[3]) const override;
    bool GetCellRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const override;
    void GetOrientedBox(float half[3], float centre[3], float axes[3][3]) const override;
};

// A marker drawn as a 40 x 40 icon facing the viewer while the scene's icon
// switch is on (KbxModelServices); the icon's render state is the kind's.
class KbxObjBoard : public KbxObjPos {
    QV_OBJECT_DECLARE(KbxObjBoard)

public:
    virtual const qv_graph::QvgRenderState* GetTexture() const = 0;
    void Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t passFlags) override;
};

class KbxObjMatrix : public KbxObjSerial {
    QV_OBJECT_DECLARE(KbxObjMatrix)

public:
    int SerializeData(qv_base::QvArchive* archive, int32_t version) override;
    void UpdateTransform() override;
    void GetBoundBox(float min[3], float max[3]) const override;
    bool GetCellRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const override;
    void GetOrientedBox(float half[3], float centre[3], float axes[3][3]) const override;
    // Whether the segment a..b meets the object's box, taken into the
    // object's own space through the inverse of its matrix; enter (when not
    // null) gets the fraction of a..b where it enters (0 from inside). A
    // flattened matrix (no inverse) has no inside: false.
    bool SegmentEntersBox(const qv_base::QvVector3& a, const qv_base::QvVector3& b, float* enter = nullptr) const;
    // m_aMatrix as the math library's matrix.
    qv_base::QvMatrix16 GetMatrix16() const;

    // Row-major, translation in row 3.
    float m_aMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float m_aHalfExtents[3] = {1.0f, 1.0f, 1.0f};
    float m_aCenter[3] = {};
};

class KbxObjActor : public KbxObjMatrix {
    QV_OBJECT_DECLARE(KbxObjActor)

public:
    KbxObjActor() { m_iKind = KBX_KIND_ACTOR; }
};

class KbxObjAgentShadow : public KbxObjActor {
    QV_OBJECT_DECLARE(KbxObjAgentShadow)
};

// A library model. Its actor instance is loaded on demand (Load, when the
// model is about to be drawn) and given back by the soft cache (TrimCache);
// loading, drawing and the cache are in kbx_model.cpp.
class KbxObjModel : public KbxObjActor {
    QV_OBJECT_DECLARE(KbxObjModel)

public:
    static constexpr uint16_t FLAG_PLANT = 4;

    KbxObjModel();
    ~KbxObjModel() override;
    int SerializeData(qv_base::QvArchive* archive, int32_t version) override;
    static int32_t GetObjectCount();

    // Looks the entry up in the library; found: Load, else a warning and the
    // object is marked for deletion (false).
    bool SetModelId(uint32_t id, const KbxObjectLibrary* library);
    // The actor instance of the entry's file (or the shared one); true when loaded.
    bool Load();
    void Unload();
    // The actor placed on the matrix (scale taken out into the actor's scale).
    void UpdateTransform() override;
    // The far image in a pass with bit 0, else the actor in that pass.
    void Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t passFlags) override;
    qv_base::QV_ActorInstance* GetActor() const { return m_pActor; }

    // The soft cache over the loaded models (kind 5 with the model flag).
    static void TrimCache();
    static void UnloadOldest();
    static void UnloadAllPossible();
    static void UnloadModelsOfId(uint32_t id);
    static int32_t GetLoadedCount();
    // Draws the culling's batches of shared models (the first model, then the
    // others newest first) through the entry's master: far images as one
    // quad batch, near ones as the master's first skin mesh placed at every
    // model of the group, one draw per 16-bit index range.
    static void RenderBatch(qv_base::QvCamera* camera, qv_graph::QvgDevice* device,
                            const std::vector<KbxPlantBatch>& groups);

    uint16_t m_wModelFlags = 0;
    std::vector<uint32_t> m_vecVertexColors;
    int8_t m_chOpacityPercent = 100;
    uint8_t m_byOcclusionPercent = 100;
    float GetAlpha() const;

    uint8_t m_bDrawFar = 0;
    int32_t m_iFarTexture = 0;
    qv_base::QV_ActorInstance* m_pActor = nullptr;
    // Skin instances named "hss_" [h][c][w]: hit, camera-collision and walkable parts.
    qv_base::QV_SkinInstance* m_pPartCollide = nullptr;
    qv_base::QV_SkinInstance* m_pPartWalk = nullptr;
    qv_base::QV_SkinInstance* m_pPartHit = nullptr;
    uint32_t m_dwLastUse = 0;
};

class KbxObjLight : public KbxObjBoard {
    QV_OBJECT_DECLARE(KbxObjLight)

public:
    KbxObjLight();
    int SerializeData(qv_base::QvArchive* archive, int32_t version) override;
    const qv_graph::QvgRenderState* GetTexture() const override;
    // The shared light icon: alpha test, one stage with the file's texture.
    static void LoadIcon(qv_graph::QvgDevice* device, const char* file);
    static void ReleaseIcon(qv_graph::QvgDevice* device);
    void SetAttenuation(float constant, float linear, float quadratic);

    KbxLightRecord m_light;
    // Scratch of the scene graph's light query; its record is m_light.
    KbxLightEntry m_entry;
};

// A positioned sound: the first Update near the listener makes its entity
// in the engine's sound service (looping for repeat 0, else once every
// repeat seconds, give or take half of it, at volume percent); every later
// Update registers it again for the frame. The entity follows the object's
// position and is deleted with the object.
class KbxObjAudio : public KbxObjBoard {
    QV_OBJECT_DECLARE(KbxObjAudio)

public:
    KbxObjAudio() { m_iKind = KBX_KIND_AUDIO; }
    ~KbxObjAudio() override;
    int SerializeData(qv_base::QvArchive* archive, int32_t version) override;
    const qv_graph::QvgRenderState* GetTexture() const override;
    static void LoadIcon(qv_graph::QvgDevice* device, const char* file);
    static void ReleaseIcon(qv_graph::QvgDevice* device);
    void UpdateTransform() override;
    void Update();
    void Play();
    void Stop();
    qv_audio::QvSoundEntity* GetEntity() const { return m_pEntity; }
    void SetSoundFile(const char* file) { m_strSoundFile = file != nullptr ? file : ""; }
    const char* GetSoundFile() const { return m_strSoundFile.c_str(); }
    void SetRepeat(uint8_t seconds) { m_byRepeat = seconds; }
    uint8_t GetRepeat() const { return m_byRepeat; }
    void SetVolume(uint8_t percent) { m_byVolume = percent; }
    uint8_t GetVolume() const { return m_byVolume; }

    std::string m_strSoundFile;
    uint8_t m_byRepeat = 0;
    uint8_t m_byVolume = 100;

private:
    qv_audio::QvSoundEntity* m_pEntity = nullptr;
};

struct KbxLightDef {
    uint32_t m_dwId = 0;
    std::string m_strName;
    KbxLightRecord m_light;
};

// The scene's named light definitions, in insertion order.
class KbxLightLibrary {
public:
    static constexpr uint8_t VERSION = 1;

    // A new point light named "<light>%d" with the first free number (null after 999).
    KbxLightDef* AddDefinition();
    void RemoveDefinition(uint32_t id);
    KbxLightDef* FindByName(const char* name) const;
    const std::list<std::unique_ptr<KbxLightDef>>& GetDefinitions() const { return m_listDefs; }
    void Clear() { m_listDefs.clear(); }
    // In the archive's direction; reading appends. False for a damaged library.
    [[nodiscard]] bool Serialize(qv_base::QvArchive* archive);

private:
    std::list<std::unique_ptr<KbxLightDef>> m_listDefs;
    int32_t m_iNextId = 0;
};
