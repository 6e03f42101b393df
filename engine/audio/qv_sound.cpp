/*
 * Plays sound effects and decides at each update which sounds placed in the world may be heard.
 * PlaySound hands a one-shot straight to the device. An entity is made by CreateEntity and must be
 * registered with AddEntity before each Update that is to consider it, because Update empties that
 * list. Update sorts the registered entities in reach by distance, lets the nearest m_iMaxActive
 * start or go on, and stops the others. m_allEntities holds the living entities, registered or
 * not, so that Shutdown can cut them off from the device.
 */
#include "qv_sound.h"

#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_sound_dx8.h"

#include <algorithm>
#include <cmath>

using qv_base::GetLogger;

namespace qv_audio {

QV_EVENT_MAP_NONE(QvSound);
QV_OBJECT_IMPLEMENT(QvSound, qv_base::QvEngine, 0);

QvSound* QvSound::s_pInstance = nullptr;

namespace {

bool SoundHasDriveLetter(const char* file) { return file[0] != '\0' && file[1] == ':'; }

// 0 means no sound and -1 a sound the device refused; neither may be passed to the device as a
// handle.
bool IsPlayingHandle(int32_t handle) { return handle != 0 && handle != -1; }

}  // namespace

// QvSoundEntity

void QvSoundEntity::Reset() {
    // This also wipes a refusal mark of -1, so a file that was refused may be tried again after an
    // explicit Stop.
    m_iHandle = 0;
    m_bIdle = true;
    if (m_byKind == QV_SOUND_ENTITY_INTERVAL) {
        // For a random number that is not negative, k runs from -1000 to 999 and scales the
        // jitter. With a base of 5000, a jitter of 2000 and k = 500 the wait is 5000 + 500 * 2000
        // / 1000 = 6000 ms. The product is taken in 64 bits so that a large jitter does not
        // overflow.
        const int32_t k = qv_base::qvmRand() % 2000 - 1000;
        m_iCountdown = m_iIntervalBase + int32_t(int64_t(k) * m_iIntervalJitter / 1000);
    }
}

void QvSoundEntity::Start() {
    // A refused entity stays idle, so Update keeps calling Start for it; the test for -1 spares
    // the device the repeated request.
    if (m_iHandle == -1 || !m_pDevice) return;
    const int32_t handle = m_pDevice->Play(m_strFile.c_str(), m_fVolume, m_byKind == QV_SOUND_ENTITY_LOOP, m_b3D, &m_params);
    if (handle == 0) {
        m_iHandle = -1;   // refused: never tried again
        return;
    }
    m_iHandle = handle;
    m_bIdle = false;
}

void QvSoundEntity::Stop() {
    // The device may still be fading the sound when Reset forgets its handle, so the entity can no
    // longer reach it.
    if (IsPlayingHandle(m_iHandle) && m_pDevice) m_pDevice->Stop(m_iHandle, m_iStopFadeInterval);
    Reset();
}

void QvSoundEntity::SetVolume(float volume) {
    // NaN is turned into silence here, as clamp would pass it on to the device.
    m_fVolume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (IsPlayingHandle(m_iHandle) && m_pDevice) m_pDevice->SetSoundVolume(m_iHandle, m_fVolume);
}

void QvSoundEntity::SetMinMaxDistance(float minDistance, float maxDistance) {
    m_params.flMinDistance = minDistance;
    m_params.flMaxDistance = maxDistance;
    // The values are stored for the next start and also sent at once to a sound that is already
    // playing.
    if (IsPlayingHandle(m_iHandle) && m_pDevice) m_pDevice->SetSound3D(m_iHandle, &m_params);
}

bool QvSoundEntity::IsPlaying() const {
    return IsPlayingHandle(m_iHandle) && m_pDevice && m_pDevice->IsPlaying(m_iHandle);
}

// QvSound

QvSound::QvSound(QvSoundOutput output, qv_base::QvFile* fileSystem) : m_output(output), m_pFileSystem(fileSystem) {
    QV_ASSERT(s_pInstance==NULL);  // NOLINT: the text of the assertion
    s_pInstance = this;
    SetName("Sound");
    // Update clears and refills these two lists but keeps their memory, so up to 64 entries in
    // each need no allocation.
    m_near.reserve(64);
    m_far.reserve(64);
}

QvSound::~QvSound() {
    Shutdown();
    for (QvSoundEntity* entity : m_allEntities) {
        entity->m_pDevice = nullptr;
        entity->m_bLinked = false;
    }
    if (s_pInstance == this) s_pInstance = nullptr;
}

bool QvSound::Init(qv_base::QvIni* config) {
    Shutdown();
    // Set before the device is tried, so Shutdown does its full work even after a failed start.
    m_bStarted = true;
    auto device = std::make_unique<QvSoundDeviceDx8>(m_pFileSystem);
    if (!device->Init(m_output)) {
        if (auto* log = GetLogger()) log->Info("QvSound::Init: Audio init fail!\n");
        return true;
    }
    // Stored only after its Init has succeeded. The null tests in this class rely on that: a
    // device that is there is a working one.
    m_pDevice = std::move(device);
    m_pDevice->SetMasterVolume(m_fMasterVolume);
    const char* path = config ? config->GetString("audio", "path") : nullptr;
    SetSoundPath(path && path[0] ? path : "audio/");
    return true;
}

void QvSound::Shutdown() {
    if (!m_bStarted) return;
    m_bStarted = false;
    if (m_pDevice) {
        m_pDevice->Shutdown();
        m_pDevice.reset();
    }
    // Only a report: the entities stay in m_allEntities and in the count, so their owners can
    // still hand them to DeleteEntity.
    if (m_iCntSoundEntity > 0) {
        if (auto* log = GetLogger())
            log->Error("QvSound::Shutdown: \xBB\xB9\xD3\xD0 %d \xB8\xF6\xD2\xF4\xD0\xA7\xCA\xB5\xCC\xE5\xCE\xB4\xC9\xBE"
                       "\xB3\xFD\n",
                       m_iCntSoundEntity);
    }
    // Entities outlive the device with their owners; they must not reach it any more.
    for (QvSoundEntity* entity : m_allEntities) {
        // The handles belonged to the device that has gone, so they are dropped without a Stop. A
        // later Init does not attach these entities again; they stay silent, and new ones must be
        // created.
        entity->m_pDevice = nullptr;
        entity->m_iHandle = 0;
        entity->m_bIdle = true;
        entity->m_bLinked = false;
    }
    m_listEntities.clear();
}

void QvSound::SetSoundPath(const char* path) {
    m_strSoundPath = path ? path : "";
    if (m_strSoundPath.empty() || (m_strSoundPath.back() != '/' && m_strSoundPath.back() != '\\')) m_strSoundPath += '/';
}

std::string QvSound::FullPath(const char* file) const {
    if (!file) return {};
    if (SoundHasDriveLetter(file)) return file;
    return m_strSoundPath + file;
}

void QvSound::PlaySound(const char* file, bool play3D, float volume, const QvVector3& position) {
    if (!m_pDevice || !file) return;
    QvSound3DParams params;
    params.vPosition = position;
    // The handle is not kept, so a sound started here cannot be stopped or moved singly later.
    m_pDevice->Play(FullPath(file).c_str(), volume, false, play3D, &params);
}

void QvSound::SetListenerPosition(float x, float y, float z) {
    if (!m_pDevice) return;
    // Orientation and velocity stay as they are: only the position moves.
    m_listener.vPosition = QvVector3(x, y, z);
    m_pDevice->SetListener(m_listener);
}

void QvSound::SetMasterVolume(float volume) {
    // Kept without a device too: the settings show what was chosen, and a
    // device started later plays at it.
    m_fMasterVolume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (m_pDevice) m_pDevice->SetMasterVolume(m_fMasterVolume);
}

float QvSound::GetMasterVolume() const { return m_pDevice ? m_pDevice->GetMasterVolume() : m_fMasterVolume; }

// The caller holds the entity and must give it back through DeleteEntity; a plain delete would
// leave its pointer in the lists. Nothing plays yet: that takes AddEntity and an Update, or a
// direct Start. Without a device or a file name the answer is null.
QvSoundEntity* QvSound::CreateEntity(const char* file, uint8_t kind, uint8_t play3D, float volume) {
    if (!m_pDevice || !file) return nullptr;
    auto* entity = new QvSoundEntity();
    entity->m_pDevice = m_pDevice.get();
    entity->m_byKind = kind;
    entity->m_b3D = play3D != 0;
    entity->m_fVolume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    entity->m_strFile = FullPath(file);
    m_allEntities.push_back(entity);
    ++m_iCntSoundEntity;
    return entity;
}

void QvSound::AddEntity(QvSoundEntity* entity) {
    // m_bLinked keeps an entity from being listed twice, which would use up two of the active
    // places and run its countdown twice as fast.
    if (!entity || entity->m_bLinked || !m_pDevice) return;
    entity->m_bLinked = true;
    m_listEntities.push_back(entity);
}

void QvSound::Unlink(QvSoundEntity* entity) {
    if (!entity->m_bLinked) return;
    const auto it = std::find(m_listEntities.begin(), m_listEntities.end(), entity);
    if (it != m_listEntities.end()) m_listEntities.erase(it);
    entity->m_bLinked = false;
}

void QvSound::DeleteEntity(QvSoundEntity* entity) {
    if (!entity) return;
    // The pointer leaves both lists before the delete; otherwise the next Update or Shutdown would
    // follow it into freed memory.
    Unlink(entity);
    const auto it = std::find(m_allEntities.begin(), m_allEntities.end(), entity);
    if (it != m_allEntities.end()) m_allEntities.erase(it);
    --m_iCntSoundEntity;
    QV_ASSERT(m_iCntSoundEntity>=0);  // NOLINT: the text of the assertion
    entity->Stop();   // after the device has gone, this only resets it
    delete entity;
}

bool QvSound::CacheSoundFile(const char* file) {
    if (!file) return false;
    // Built with the same FullPath as PlaySound and CreateEntity use, so the name cached is the
    // name played. Without an instance the default folder stands in.
    const std::string path = s_pInstance ? s_pInstance->FullPath(file) : std::string("audio/") + file;
    // The path must be shorter than the limit, which leaves room for a terminating zero in a
    // buffer of that size.
    if (path.size() >= size_t(QV_SOUND_PATH_BUFFER)) {
        if (auto* log = GetLogger()) log->Error("QvSound: sound path too long: %.64s...\n", path.c_str());
        return false;
    }
    qv_base::QvFile* fs = s_pInstance && s_pInstance->m_pFileSystem ? s_pInstance->m_pFileSystem
                                                                     : qv_base::qvGetEngineFileSystem();
    return fs && fs->CacheFile(path.c_str());
}

void QvSound::UncacheSoundFile(const char* file) {
    if (!file) return;
    const std::string path = s_pInstance ? s_pInstance->FullPath(file) : std::string("audio/") + file;
    // CacheSoundFile refuses such a path, so it has put nothing in the cache that would need
    // removing.
    if (path.size() >= size_t(QV_SOUND_PATH_BUFFER)) return;
    qv_base::QvFile* fs = s_pInstance && s_pInstance->m_pFileSystem ? s_pInstance->m_pFileSystem
                                                                     : qv_base::qvGetEngineFileSystem();
    if (fs) fs->UncacheFile(path.c_str());
}

void QvSound::Update(int32_t elapsedMs) {
    if (!m_pDevice) return;
    m_pDevice->Update();

    m_near.clear();
    m_far.clear();
    const QvVector3& at = m_listener.vPosition;
    for (QvSoundEntity* entity : m_listEntities) {
        const QvVector3& p = entity->m_params.vPosition;
        const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float reach = entity->m_params.flMaxDistance;
        // Squares are compared to save the root. With a reach of 10 and an offset of (6, 8, 0)
        // both sides are 100, so an entity exactly at the edge counts as far, and one with a reach
        // of 0 is far at any distance.
        if (d2 < reach * reach) m_near.push_back({d2, entity});
        else m_far.push_back(entity);
    }
    // Equal distances keep their order of registration.
    std::stable_sort(m_near.begin(), m_near.end(), [](const Near& a, const Near& b) { return a.fDistance2 < b.fDistance2; });

    m_iProcessed = 0;
    for (const Near& near : m_near) {
        QvSoundEntity& entity = *near.pEntity;
        // Places go by rank, not by sound: an idle interval entity or a refused one takes a place
        // too. With a limit of 2 and three entities in reach, the third is stopped, yet
        // m_iProcessed ends at 3.
        if (m_iProcessed < m_iMaxActive) {
            // Must come before the kinds are handled: an ended loop becomes idle here and starts
            // again in the same pass, while an interval entity draws a new wait.
            if (!entity.m_bIdle && !m_pDevice->IsPlaying(entity.m_iHandle)) entity.Reset();
            if (entity.m_byKind == QV_SOUND_ENTITY_LOOP) {
                if (entity.m_bIdle) entity.Start();
            } else if (entity.m_byKind == QV_SOUND_ENTITY_INTERVAL && entity.m_bIdle) {
                entity.m_iCountdown -= elapsedMs;
                // With 10 ms left and 16 elapsed the countdown is -6 and the sound starts; at
                // exactly 0 it waits for another update. Time runs only while the entity is
                // registered and holds an active place.
                if (entity.m_iCountdown < 0) entity.Start();
            }
            // Sent at each update, also right after a start, so a sound follows its entity when
            // the owner moves it.
            if (!entity.m_bIdle) m_pDevice->SetSound3D(entity.m_iHandle, &entity.m_params);
        } else if (IsPlayingHandle(entity.m_iHandle)) {
            m_pDevice->Stop(entity.m_iHandle, entity.m_iStopFadeInterval);
            entity.Reset();
        }
        ++m_iProcessed;
    }
    // Registration lasts for one update. The flags must fall together with the list, or AddEntity
    // would turn these entities away from now on.
    for (QvSoundEntity* entity : m_listEntities) entity->m_bLinked = false;
    m_listEntities.clear();
    m_iPeakProcessed = std::max(m_iPeakProcessed, m_iProcessed);
    for (QvSoundEntity* entity : m_far) {
        // An idle entity is skipped, so an interval entity out of reach keeps the countdown it
        // had.
        if (!IsPlayingHandle(entity->m_iHandle)) continue;
        m_pDevice->Stop(entity->m_iHandle, entity->m_iStopFadeInterval);
        entity->Reset();
    }
}

void QvSound::StopAll(int32_t fadeInterval) {
    // The entities are not told. An active one whose sound has ended is reset by the next Update,
    // so a loop that is still registered starts again.
    if (m_pDevice) m_pDevice->StopAll(fadeInterval);
}

void QvSound::ReleaseAll() {
    if (m_pDevice) m_pDevice->ReleaseAll();
}

int32_t QvSound::GetLoadedCount() const { return m_pDevice ? m_pDevice->GetLoadedCount() : 0; }
int32_t QvSound::GetLoadedBytes() const { return m_pDevice ? m_pDevice->GetLoadedBytes() : 0; }

}  // namespace qv_audio
