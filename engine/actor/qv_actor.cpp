/*
 * Reads, writes, evaluates and merges the data of an animated model. Serialize runs the same
 * routines in both directions, so the order of the io calls is the file layout. After a read,
 * Build turns parent names into the child lists that ComputeSkeleton walks to refresh the bones'
 * current matrices. MergeRelated appends another actor's frames and shifts its poses by the old
 * frame count. CacheResources does that merging first, then records the sounds that
 * ReleaseResources hands back.
 */
#include "qv_actor.h"

#include "qv_actor_io.h"
#include "qv_effect.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_material.h"
#include "qv_skin.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace qv_base {

namespace {

// Bytes of the smallest record of each list, for the count checks.
constexpr int32_t MIN_POSE_BYTES = 21;
// Two strings, an int32 and the end mark: 4 + 4 + 4 + 1, with an empty string taken as 4 bytes, as
// in the related files list.
constexpr int32_t MIN_EVENT_BYTES = 13;
constexpr int32_t MIN_BONE_BYTES = 10;
// An int16 and the sample count: 2 + 4.
constexpr int32_t MIN_TRAIL_BYTES = 6;
constexpr int32_t MIN_OBJECT_BYTES = 8;
// A related file adds at most this many frames (an hour at 30 per second);
// more is a damaged file, not an animation.
constexpr int32_t MAX_MERGED_FRAMES = 30 * 3600;
// The longest sound name a pose event may carry.
constexpr size_t MAX_SOUND_NAME = 255;

void SerializeMatrix(QvActorIo& io, QvMatrix12& m) { io.Floats(m.m, 12); }

void SerializeEvent(QvActorIo& io, SPoseEvent& event) {
    io.String(event.m_strName);
    io.String(event.m_strParam);
    io.I32(event.m_iFrame);
    io.End();
}

// The map key is not part of this record: SerializeBody handles it just before calling here.
void SerializePose(QvActorIo& io, SPose& pose) {
    io.String(pose.m_strName);
    io.I32(pose.m_iFirstFrame);
    io.I32(pose.m_iLastFrame);
    if (!io.Resize(pose.m_vecEvents, MIN_EVENT_BYTES, "pose events")) return;
    for (SPoseEvent& event : pose.m_vecEvents) {
        if (!io.Ok()) return;
        SerializeEvent(io, event);
    }
    io.End();
}

// Matrices and trail frames are in the file only when the flag is exactly 1. With another value
// the end mark follows at once, and frames held in memory are not written.
void SerializeBone(QvActorIo& io, SBone& bone) {
    io.String(bone.m_strName);
    io.String(bone.m_strParent);
    io.U8(bone.m_byHasFrames);
    if (bone.m_byHasFrames == 1) {
        // 48 bytes are the twelve 4-byte floats of one matrix.
        if (!io.Resize(bone.m_vecFrames, 48, "bone matrices")) return;
        for (QvMatrix12& m : bone.m_vecFrames) SerializeMatrix(io, m);
        if (!io.Resize(bone.m_vecTrailFrames, MIN_TRAIL_BYTES, "bone trail frames")) return;
        for (SBoneTrailFrame& trail : bone.m_vecTrailFrames) {
            if (!io.Ok()) return;
            io.I16(trail.m_nLast);
            // Three int16 values make 6 bytes a sample.
            if (!io.Resize(trail.m_vecSamples, 6, "bone trail samples")) return;
            for (SBoneTrailSample& s : trail.m_vecSamples) {
                io.I16(s.x);
                io.I16(s.y);
                io.I16(s.z);
            }
        }
    }
    io.End();
}

// "%s %f" of a sound event: the name and a probability. False when either is missing.
bool ParseSoundParam(const std::string& param, std::string& name) {
    // For "step 0.5" the name runs from 0 to 4 and the rest " 0.5" goes to strtof. "step" alone
    // has no blank after it and is refused.
    size_t pos = param.find_first_not_of(" \t\r\n\v\f");
    if (pos == std::string::npos) return false;
    const size_t end = param.find_first_of(" \t\r\n\v\f", pos);
    if (end == std::string::npos) return false;
    if (end - pos > MAX_SOUND_NAME) return false;
    const char* rest = param.c_str() + end;
    char* after = nullptr;
    errno = 0;
    (void)std::strtof(rest, &after);
    // strtof leaves the end pointer at its start when it finds no number, so "step loud" is
    // refused. The number itself is not kept.
    if (after == rest) return false;
    name = param.substr(pos, end - pos);
    return true;
}

}  // namespace

SBone::SBone() {
    m_matCurrent.SetIdentity();
    m_matCurrentRotation.SetIdentity();
}

QV_Actor::~QV_Actor() {
    for (QV_Skin* skin : m_vecSkins) delete skin;
    for (QV_Effect* effect : m_vecEffects) delete effect;
}

// Returns 1 on success and 0 on failure. A failed read can leave the actor partly filled, so the
// result must be checked before the actor is used.
int QV_Actor::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    // A local copy works for both directions: writing sends VERSION out, reading overwrites the
    // copy and compares it.
    int32_t version = VERSION;
    io.I32(version);
    if (!io.Ok()) return 0;
    if (version != VERSION) {
        if (QvLog* log = qvActorLog()) log->Error("QV_Actor: version %d refused (%d expected)\n", version, VERSION);
        return 0;
    }
    SerializeBody(io);
    if (!io.Ok()) return 0;
    if (io.Loading()) {
        for (QV_Skin* skin : m_vecSkins) skin->m_byOrigin = ORIGIN_EMBEDDED;
        for (QV_Effect* effect : m_vecEffects) effect->m_byOrigin = ORIGIN_EMBEDDED;
        if (!Build()) return 0;
    }
    return 1;
}

// Moving, adding or removing a call here changes the format for reading and writing alike, so
// files already written would no longer match VERSION.
void QV_Actor::SerializeBody(QvActorIo& io) {
    SerializeBase(io);
    io.U8(m_byReserved);
    io.I32(m_iFrameCount);
    if (io.Loading() && io.Ok() && m_iFrameCount < 0) {
        io.Fail("QV_Actor: frame count %d refused", m_iFrameCount);
        return;
    }

    int32_t poseCount = int32_t(m_mapPoses.size());
    if (!io.Count(poseCount, MIN_POSE_BYTES, "poses")) return;
    if (io.Loading()) {
        m_mapPoses.clear();
        // A key that occurs twice keeps its last pose, so a later write can hold fewer poses than
        // were read.
        for (int32_t i = 0; i < poseCount && io.Ok(); ++i) {
            std::string key;
            SPose pose;
            io.String(key);
            SerializePose(io, pose);
            if (io.Ok()) m_mapPoses.insert_or_assign(key, std::move(pose));
        }
    } else {
        for (auto& [key, pose] : m_mapPoses) {
            // The map key is const, but io.String takes a string it may also read into, so a copy
            // is passed.
            std::string name = key;
            io.String(name);
            SerializePose(io, pose);
        }
    }

    if (!io.Resize(m_vecBones, MIN_BONE_BYTES, "bones")) return;
    for (SBone& bone : m_vecBones) {
        if (!io.Ok()) return;
        SerializeBone(io, bone);
    }

    int32_t skinCount = int32_t(m_vecSkins.size());
    if (!io.Count(skinCount, MIN_OBJECT_BYTES, "skins")) return;
    if (io.Loading()) {
        // Reading into an actor that already holds skins frees the old ones first.
        for (QV_Skin* skin : m_vecSkins) delete skin;
        m_vecSkins.clear();
        for (int32_t i = 0; i < skinCount; ++i) {
            QV_Skin* skin = qvReadEmbedded<QV_Skin>(io, "actor skins");
            if (skin == nullptr) return;
            // The skin joins the owning list as soon as it is read, so the destructor frees it
            // even if a later one fails.
            m_vecSkins.push_back(skin);
        }
    } else {
        for (QV_Skin* skin : m_vecSkins) {
            if (!qvWriteEmbedded(io, *skin)) return;
        }
    }

    int32_t effectCount = int32_t(m_vecEffects.size());
    if (!io.Count(effectCount, MIN_OBJECT_BYTES, "effects")) return;
    if (io.Loading()) {
        for (QV_Effect* effect : m_vecEffects) delete effect;
        m_vecEffects.clear();
        for (int32_t i = 0; i < effectCount; ++i) {
            QV_Effect* effect = qvReadEmbedded<QV_Effect>(io, "actor effects");
            if (effect == nullptr) return;
            m_vecEffects.push_back(effect);
        }
    } else {
        for (QV_Effect* effect : m_vecEffects) {
            if (!qvWriteEmbedded(io, *effect)) return;
        }
    }

    // Six floats, size and centre, make 24 bytes a box.
    if (!io.Resize(m_vecFrameBoxes, 24, "frame boxes")) return;
    for (SFrameBox& box : m_vecFrameBoxes) {
        io.Floats(box.m_vSize.Ptr(), 3);
        io.Floats(box.m_vCentre.Ptr(), 3);
    }
    if (!io.Resize(m_vecRelatedFiles, 4, "related files")) return;
    for (std::string& name : m_vecRelatedFiles) io.String(name);
    io.I32(m_iShadowMode);
    io.I32(m_iLightingMode);
    io.F32(m_fPoseSpeed);
    io.Bool(m_bDepthTest);
    io.U8(m_aStoredFlags[0]);
    io.U8(m_aStoredFlags[1]);
    io.F32(m_fAlpha);
    io.Floats(m_vScale.Ptr(), 3);
    io.Floats(m_vOffset.Ptr(), 3);
    io.String(m_strName1);
    io.String(m_strName2);
    io.End();
}

// Works in three passes: index the names, find parents and look for loops, then fill the child
// lists. It clears those lists first, so it can run again on the same skeleton.
bool QV_Actor::Build() {
    const int count = int(m_vecBones.size());
    std::unordered_map<std::string, int> firstByName;
    for (int i = 0; i < count; ++i) {
        m_vecBones[size_t(i)].m_vecChildren.clear();
        // try_emplace keeps the first bone of a name, so children of a doubled name hang below the
        // one with the lower index.
        firstByName.try_emplace(m_vecBones[size_t(i)].m_strName, i);
    }
    std::vector<int> parents(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        const SBone& bone = m_vecBones[size_t(i)];
        // The text "NULL" marks a bone without a parent; it is not looked up as a name.
        if (bone.m_strParent == "NULL") continue;
        auto it = firstByName.find(bone.m_strParent);
        if (it == firstByName.end()) {
            if (QvLog* log = qvActorLog()) {
                log->Error("%s: [%s] can't get parent bone [%s]\n", "QV_Actor::Build", m_strPoolKey.c_str(),
                           bone.m_strParent.c_str());
            }
            // An unknown parent does not refuse the actor. The bone keeps parent -1 and joins no
            // child list, so EvaluateBones does not reach it.
            continue;
        }
        parents[size_t(i)] = it->second;
    }
    // A chain that comes back to a bone on it would send the depth-first
    // evaluation round for ever: refuse the skeleton.
    enum : uint8_t { UNSEEN, ON_PATH, DONE };
    // ON_PATH marks the chain being followed, DONE chains known to end. If bones 0 and 1 name each
    // other as parent, the walk marks 0, then 1, and comes back to 0 while it is still ON_PATH:
    // refused. Meeting a DONE bone ends the walk early, so a bone is put on a path once.
    std::vector<uint8_t> state(size_t(count), UNSEEN);
    std::vector<int> path;
    for (int i = 0; i < count; ++i) {
        path.clear();
        int b = i;
        while (b >= 0 && state[size_t(b)] == UNSEEN) {
            state[size_t(b)] = ON_PATH;
            path.push_back(b);
            b = parents[size_t(b)];
        }
        if (b >= 0 && state[size_t(b)] == ON_PATH) {
            if (QvLog* log = qvActorLog()) {
                log->Error("%s: [%s] bone [%s] is its own ancestor\n", "QV_Actor::Build", m_strPoolKey.c_str(),
                           m_vecBones[size_t(b)].m_strName.c_str());
            }
            return false;
        }
        for (int p : path) state[size_t(p)] = DONE;
    }
    // Children are linked after the loop check, so a refused skeleton is left with empty child
    // lists. Going up by index also puts siblings in index order.
    for (int i = 0; i < count; ++i) {
        if (parents[size_t(i)] >= 0) m_vecBones[size_t(parents[size_t(i)])].m_vecChildren.push_back(i);
    }
    return true;
}

// Returns the first bone of that name. The pointer goes into m_vecBones and is lost when that
// vector is resized.
SBone* QV_Actor::FindBone(const char* name) {
    if (name == nullptr) return nullptr;
    for (SBone& bone : m_vecBones) {
        if (bone.m_strName == name) return &bone;
    }
    return nullptr;
}

// The mask wraps the index before the range check: 256 gives bone 0, and -1 gives 255, which is
// null unless the actor has 256 bones.
SBone* QV_Actor::GetBone(int index) {
    const size_t i = size_t(index & 0xFF);
    return i < m_vecBones.size() ? &m_vecBones[i] : nullptr;
}

// index is left untouched when the result is false.
bool QV_Actor::FindBoneIndex(const char* name, uint8_t& index) const {
    if (name == nullptr) return false;
    for (size_t i = 0; i < m_vecBones.size(); ++i) {
        if (m_vecBones[i].m_strName == name) {
            index = uint8_t(i);
            return true;
        }
    }
    return false;
}

// Searches by map key, which a file stores apart from the pose's own m_strName, so the two can
// differ.
SPose* QV_Actor::FindPose(const char* name) {
    if (name == nullptr) return nullptr;
    auto it = m_mapPoses.find(name);
    return it == m_mapPoses.end() ? nullptr : &it->second;
}

QV_Skin* QV_Actor::FindSkin(const char* name) const {
    if (name == nullptr) return nullptr;
    for (QV_Skin* skin : m_vecSkins) {
        if (skin->m_strName == name) return skin;
    }
    return nullptr;
}

// With 10 frames 9.9 is accepted and 10.0 is not. A single-frame actor takes exactly 0, so 0.5 is
// refused there. NaN fails the comparisons, and an actor with no frames refuses everything.
bool QV_Actor::IsFrameInRange(float frame) const {
    if (m_iFrameCount == 1 && frame != 0.0f) return false;
    return frame >= 0.0f && frame < float(m_iFrameCount);
}

bool QV_Actor::ComputeSkeleton(float frame, int ignored) {
    (void)ignored;
    if (!IsFrameInRange(frame)) return false;
    // EvaluateBones reads bone 0 unchecked, so an empty skeleton must not get there; the frame
    // still counts as computed.
    if (!m_vecBones.empty()) {
        qvActorStatistics().m_iSkeletonBones += int32_t(m_vecBones.size());
        // The fraction is dropped, not blended: 9.9 evaluates frame 9.
        EvaluateBones(int(frame));
    }
    return true;
}

void QV_Actor::EvaluateBones(int frame) {
    // Depth first below bone 0, children in order; Build made sure every
    // chain ends, so each bone is met once at most.
    std::vector<int>& stack = m_vecBoneStack;
    // Bone 0 itself is not evaluated, its children start the walk. They are pushed in reverse
    // because the stack is taken from the back, so the first child comes out first.
    stack.assign(m_vecBones[0].m_vecChildren.rbegin(), m_vecBones[0].m_vecChildren.rend());
    while (!stack.empty()) {
        SBone& bone = m_vecBones[size_t(stack.back())];
        stack.pop_back();
        if (bone.m_byHasFrames == 1 && !bone.m_vecFrames.empty()) {
            // A bone with fewer matrices than frames holds its last one.
            const size_t index = std::min(size_t(frame), bone.m_vecFrames.size() - 1);
            // The stored matrices are already in model space, so the parent's matrix is not
            // multiplied in. A bone without frames skips this and keeps the matrix it had,
            // identity after construction.
            bone.m_matCurrent = bone.m_vecFrames[index];
        }
        bone.m_matCurrentRotation = bone.m_matCurrent;
        bone.m_matCurrentRotation.Row(3).Zero();
        stack.insert(stack.end(), bone.m_vecChildren.rbegin(), bone.m_vecChildren.rend());
    }
}

bool QV_Actor::LoadRelatedActs() {
    if (m_bRelatedLoaded) return true;
    // Set before the work, so a file that is refused or fails to load is not tried again on the
    // next call.
    m_bRelatedLoaded = true;
    const auto start = std::chrono::steady_clock::now();
    const size_t cut = m_strFullPath.find_last_of("\\/");
    // The separator stays on the directory: "act/a.qva" gives "act/", ready for the name to be
    // added.
    const std::string directory = cut == std::string::npos ? m_strFullPath : m_strFullPath.substr(0, cut + 1);
    for (const std::string& name : m_vecRelatedFiles) {
        if (!qvIsSafeRelativePath(name.c_str())) {
            if (QvLog* log = qvActorLog()) {
                log->Error("QV_Actor: related file [%s] of [%s] leaves the game folder, refused\n", name.c_str(),
                           m_strPoolKey.c_str());
            }
            continue;
        }
        QV_ObjectData* data = qvLoadObjectData((directory + name).c_str());
        // An object of another class is skipped. Merging copies what it needs, so the loaded actor
        // can be deleted right after; its own list of related files is not taken over.
        if (auto* related = dynamic_cast<QV_Actor*>(data)) MergeRelated(*related);
        delete data;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (QvLog* log = qvActorLog()) log->Info("load related act file used [%d] ms\n", int(ms.count()));
    return true;
}

void QV_Actor::MergeRelated(const QV_Actor& related) {
    const int32_t added = related.m_iFrameCount;
    // The bounds on added come first, so the subtraction cannot overflow. A refusal happens before
    // anything in this actor has changed.
    if (added < 0 || added > MAX_MERGED_FRAMES || m_iFrameCount > INT32_MAX - added) {
        if (QvLog* log = qvActorLog()) {
            log->Error("QV_Actor: related actor with %d frames not merged into [%s]\n", added, m_strPoolKey.c_str());
        }
        return;
    }
    const int32_t before = m_iFrameCount;
    // Starts at 1 because EvaluateBones does not evaluate bone 0.
    for (size_t i = 1; i < m_vecBones.size(); ++i) {
        SBone& bone = m_vecBones[i];
        const SBone* source = nullptr;
        for (const SBone& candidate : related.m_vecBones) {
            if (candidate.m_strName == bone.m_strName) {
                source = &candidate;
                break;
            }
        }
        if (source != nullptr) {
            bone.m_vecFrames.insert(bone.m_vecFrames.end(), source->m_vecFrames.begin(), source->m_vecFrames.end());
            bone.m_vecTrailFrames.insert(bone.m_vecTrailFrames.end(), source->m_vecTrailFrames.begin(),
                                         source->m_vecTrailFrames.end());
            continue;
        }
        // The bone stands still through the merged frames.
        if (!bone.m_vecFrames.empty()) bone.m_vecFrames.insert(bone.m_vecFrames.end(), size_t(added), QvMatrix12(bone.m_vecFrames.back()));
        // The last element is copied before the insert, since vector's counted insert must not be
        // given a reference into the same vector.
        if (!bone.m_vecTrailFrames.empty()) {
            bone.m_vecTrailFrames.insert(bone.m_vecTrailFrames.end(), size_t(added), SBoneTrailFrame(bone.m_vecTrailFrames.back()));
        }
    }
    m_vecFrameBoxes.insert(m_vecFrameBoxes.end(), related.m_vecFrameBoxes.begin(), related.m_vecFrameBoxes.end());
    for (const auto& [key, pose] : related.m_mapPoses) {
        // With 100 frames before the merge, a pose from 0 to 29 with an event at 10 becomes 100 to
        // 129 with the event at 110. The related actor is const, so a copy is shifted.
        SPose shifted = pose;
        shifted.m_iFirstFrame += before;
        shifted.m_iLastFrame += before;
        for (SPoseEvent& event : shifted.m_vecEvents) event.m_iFrame += before;
        // Under the pose's name: a pose of that name is replaced.
        m_mapPoses.insert_or_assign(pose.m_strName, std::move(shifted));
    }
    // From here on IsFrameInRange accepts the appended frames.
    m_iFrameCount += added;
}

// Poses are matched by map key. A match replaces the whole event list; a pose the source lacks
// keeps its own events.
bool QV_Actor::CopyPoseEvents(const QV_Actor& source) {
    for (auto& [key, pose] : m_mapPoses) {
        auto it = source.m_mapPoses.find(key);
        if (it == source.m_mapPoses.end()) continue;
        const SPose& from = it->second;
        pose.m_vecEvents = from.m_vecEvents;
        for (SPoseEvent& event : pose.m_vecEvents) {
            // t is the event's place within the source pose, from 0 to 1 for an event inside it. A
            // one-frame pose would divide by zero, so its events go to the first frame.
            const float t = from.m_iFirstFrame == from.m_iLastFrame
                                ? 0.0f
                                : float(event.m_iFrame - from.m_iFirstFrame) / float(from.m_iLastFrame - from.m_iFirstFrame);
            // An event at 5 in a source pose from 0 to 20 has t = 0.25; in a pose from 100 to 140
            // it lands on 40 * 0.25 + 100 = 110. The fraction is cut.
            event.m_iFrame = int32_t(float(pose.m_iLastFrame - pose.m_iFirstFrame) * t + float(pose.m_iFirstFrame));
        }
    }
    return true;
}

void QV_Actor::CacheResources() {
    // Must come before the loop over the poses, or the sounds of merged poses would not be cached.
    LoadRelatedActs();
    for (QV_Skin* skin : m_vecSkins) skin->CacheResources();
    for (QV_Effect* effect : m_vecEffects) effect->CacheResources();
    QV_ActorResourceCache* cache = qvGetActorResourceCache();
    for (const auto& [key, pose] : m_mapPoses) {
        for (const SPoseEvent& event : pose.m_vecEvents) {
            if (event.m_strName != "sound") continue;
            std::string name;
            if (!ParseSoundParam(event.m_strParam, name)) {
                if (QvLog* log = qvActorLog()) log->Info("DefaultPoseEvent: sound param error\n");
                continue;
            }
            name += ".wav";
            if (!qvIsSafeRelativePath(name.c_str())) {
                if (QvLog* log = qvActorLog()) log->Error("QV_Actor: sound [%s] leaves the game folder, refused\n", name.c_str());
                continue;
            }
            if (cache != nullptr) cache->CacheSoundFile(name);
            // Recorded once per event, so a sound used by two events is cached twice and later
            // released twice.
            m_vecCachedSounds.push_back(name);
        }
    }
}

void QV_Actor::ReleaseResources() {
    for (QV_Skin* skin : m_vecSkins) skin->ReleaseResources();
    for (QV_Effect* effect : m_vecEffects) effect->ReleaseResources();
    if (QV_ActorResourceCache* cache = qvGetActorResourceCache()) {
        for (const std::string& name : m_vecCachedSounds) cache->UncacheSoundFile(name);
    }
    // Without this a second release would uncache the same sounds again.
    m_vecCachedSounds.clear();
}

void QV_Actor::GetResources(std::vector<QvResourceRef>& list) {
    for (QV_Skin* skin : m_vecSkins) {
        // A skin may have no material library; it then adds nothing.
        if (skin->m_pMaterialLib != nullptr) skin->m_pMaterialLib->GetResources(list);
    }
    for (QV_Effect* effect : m_vecEffects) effect->GetResources(list);
}

void QV_Actor::GetStatistics(SActorStatistics& out) const {
    // Resets the caller's struct, because the skin totals below are added up.
    out = {};
    out.m_iBones = int32_t(m_vecBones.size());
    out.m_iSkins = int32_t(m_vecSkins.size());
    out.m_iEffects = int32_t(m_vecEffects.size());
    for (const QV_Skin* skin : m_vecSkins) {
        out.m_iVertices += skin->GetVertexCount();
        out.m_iSubsets += int32_t(skin->m_vecSubsets.size());
        // Three indices make a triangle: 6 indices count as 2.
        for (const SSkinSubset& subset : skin->m_vecSubsets) out.m_iTriangles += int32_t(subset.m_vecIndices.size() / 3);
    }
}

void QV_Actor::DumpInfo() const {
    QvLog* log = qvActorLog();
    if (log == nullptr) return;
    log->Info("Actor Info:\n");
    log->Info("\tBone = %d\n", int(m_vecBones.size()));
    for (const SBone& bone : m_vecBones) {
        log->Info("name = [%s], parent = [%s], matrix = %d\n", bone.m_strName.c_str(), bone.m_strParent.c_str(),
                  int(bone.m_vecFrames.size()));
    }
    log->Info("\tSkin = %d\tEffect = %d\n", int(m_vecSkins.size()), int(m_vecEffects.size()));
    for (QV_Skin* skin : m_vecSkins) skin->DumpInfo();
}

// Actor scale 2, instance scale 0.5 and parent scale 3 on an axis give 3. A null parent counts as
// 1.
QvVector3 QV_Actor::AccumulateScale(const QvVector3& scale, const QvVector3* parentScale) const {
    QvVector3 out(m_vScale.x * scale.x, m_vScale.y * scale.y, m_vScale.z * scale.z);
    if (parentScale != nullptr) {
        out.x *= parentScale->x;
        out.y *= parentScale->y;
        out.z *= parentScale->z;
    }
    return out;
}

}  // namespace qv_base
