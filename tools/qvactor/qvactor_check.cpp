/*
 * Checks the actor data below one folder and prints one line for each problem found. Check gathers
 * the data files, sorts them and hands them one by one to a single Checker, which has indexed the
 * names of the files on disk beforehand. Each loaded object is sent to the check for its type; an
 * actor passes itself on to its skins and effects, so that bones, skins and frame counts can be
 * compared with it. A file loaded on its own has no actor, and those comparisons are skipped. The
 * problem count carries through to the exit status.
 */
#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_file_path.h"
#include "qv_force_field.h"
#include "qv_material.h"
#include "qv_skin.h"
#include "qvactor_impl.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

using namespace qv_base;
namespace fs = std::filesystem;

namespace qvactor {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes from 0x80 up.
std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name part of a path with either separator.
std::string BaseName(const std::string& path) {
    // Both separators count, whichever comes last: "fx\glow/star.dds" gives "star.dds". A path
    // without a separator is returned whole, and one that ends in a separator gives an empty name.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// One Checker serves the whole run: the name index is built once, in the constructor, while the
// counters add up over the files. m_current and m_dir belong to the file in hand and are set again
// by File.
class Checker {
public:
    // Names are found below the root and below each of the extra folders.
    Checker(const fs::path& root, const std::vector<fs::path>& extra, std::ostream& out) : m_root(root), m_out(out) {
        std::vector<fs::path> folders{root};
        folders.insert(folders.end(), extra.begin(), extra.end());
        for (const fs::path& folder : folders) {
            // With an error code passed in, a folder that cannot be opened gives an end iterator,
            // so it adds no names instead of throwing.
            std::error_code ec;
            for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
                if (entry.is_regular_file()) m_names.insert(Lower(entry.path().filename().string()));
            }
        }
    }

    // A failed load counts its error and each collected log line as separate problems, so an error
    // with two log lines adds three. After a successful load the log lines still count, and the
    // object's own checks follow.
    void File(const fs::path& path) {
        ++m_files;
        m_current = fs::relative(path, m_root).generic_string();
        Loaded loaded = LoadFile(path.string());
        if (!loaded.object) {
            Problem(loaded.error);
            for (const std::string& line : loaded.messages) Problem("  " + line);
            return;
        }
        for (const std::string& line : loaded.messages) Problem(line);
        // Must be set before Object runs, since Actor resolves related files against it.
        m_dir = path.parent_path();
        Object(*loaded.object, nullptr);
    }

    int Files() const { return m_files; }
    int Problems() const { return m_problems; }
    int Missing() const { return m_missing; }

private:
    void Problem(const std::string& text) {
        ++m_problems;
        // The missing count is taken from the wording: "] not found" must stay in the messages
        // about absent files, or the closing hint in Check no longer appears. Other messages have
        // to avoid the phrase, as "is not in the actor" does.
        if (text.find("] not found") != std::string::npos) ++m_missing;
        m_out << m_current << ": " << text << "\n";
    }
    // Streams the parts into one string and passes it to the overload above. A single std::string
    // picks that overload directly, because a non-template is preferred on an equal match, so this
    // does not call itself.
    template <class... T>
    void Problem(const T&... parts) {
        std::ostringstream s;
        (s << ... << parts);
        Problem(s.str());
    }

    // An empty name means no texture and is no problem. A name that fails the path test is
    // reported for that alone and is not looked up as well.
    void Texture(const std::string& name, const char* owner) {
        if (name.empty()) return;
        if (!qvIsSafeRelativePath(name.c_str())) return Problem(owner, ": texture [", name, "] leaves the game folder");
        // Only the last part of the name is compared, without regard to case: "fx\Star.DDS" is
        // found if any indexed folder holds a star.dds at any depth.
        if (!m_names.count(Lower(BaseName(name)))) Problem(owner, ": texture [", name, "] not found");
    }

    // Key frames may repeat but not go back. Keys at 0, 10, 10, 5 are reported once, for key 3 at
    // frame 5, and the rest of the track is left. Starting at 1 lets empty and single-key tracks
    // pass.
    template <class T>
    void Track(const keyframe<T>& track, const std::string& owner) {
        for (size_t i = 1; i < track.Keys().size(); ++i) {
            if (track.Keys()[i].m_dwFrame < track.Keys()[i - 1].m_dwFrame) {
                return Problem(owner, ": key ", i, " at frame ", track.Keys()[i].m_dwFrame, " comes before the key ahead of it");
            }
        }
    }

    // The actor is null when the object is the file itself, which turns off the checks that need
    // its bones, skins or frame count. An object of none of these types gets no checks beyond the
    // log lines of its loading.
    void Object(QV_ObjectData& object, QV_Actor* actor) {
        if (auto* a = dynamic_cast<QV_Actor*>(&object)) return Actor(*a);
        if (auto* skin = dynamic_cast<QV_Skin*>(&object)) return Skin(*skin, actor);
        if (auto* lib = dynamic_cast<QV_MaterialLib*>(&object)) return Library(*lib);
        if (auto* effect = dynamic_cast<QV_Effect*>(&object)) return Effect(*effect, actor);
    }

    void Actor(QV_Actor& a) {
        for (const SBone& b : a.m_vecBones) {
            // Matrices are counted only for bones flagged with 1. A negative frame count becomes a
            // huge size_t in the cast, so it shows up as a mismatch too.
            if (b.m_byHasFrames == 1 && b.m_vecFrames.size() != size_t(a.m_iFrameCount)) {
                Problem("bone [", b.m_strName, "] has ", b.m_vecFrames.size(), " matrices for ", a.m_iFrameCount, " frames");
            }
            if (!b.m_vecTrailFrames.empty() && b.m_vecTrailFrames.size() != size_t(a.m_iFrameCount)) {
                Problem("bone [", b.m_strName, "] has ", b.m_vecTrailFrames.size(), " trail frames for ", a.m_iFrameCount, " frames");
            }
        }
        if (a.m_vecFrameBoxes.size() != size_t(a.m_iFrameCount)) {
            Problem(a.m_vecFrameBoxes.size(), " frame boxes for ", a.m_iFrameCount, " frames");
        }
        for (const auto& [key, pose] : a.m_mapPoses) {
            // Frames count from 0 and the last one is included: for 30 frames, a pose of 0-29
            // passes and one of 0-30 is reported. A pose of a single frame, first equal to last,
            // is allowed.
            if (pose.m_iFirstFrame < 0 || pose.m_iFirstFrame > pose.m_iLastFrame || pose.m_iLastFrame >= a.m_iFrameCount) {
                Problem("pose [", key, "] frames ", pose.m_iFirstFrame, "-", pose.m_iLastFrame, " lie outside the ",
                        a.m_iFrameCount, " frames");
            }
            for (const SPoseEvent& e : pose.m_vecEvents) {
                if (e.m_iFrame < pose.m_iFirstFrame || e.m_iFrame > pose.m_iLastFrame) {
                    Problem("pose [", key, "] event [", e.m_strName, "] at frame ", e.m_iFrame, " lies outside the pose");
                }
            }
        }
        // Related files are looked for at their own path below the actor file's folder, not by
        // bare name in the index as textures are.
        for (const std::string& name : a.m_vecRelatedFiles) {
            if (!qvIsSafeRelativePath(name.c_str())) {
                Problem("related file [", name, "] leaves the game folder");
            } else if (!fs::exists(m_dir / fs::path(std::string(name)).make_preferred())) {
                Problem("related file [", name, "] not found");
            }
        }
        for (QV_Skin* skin : a.m_vecSkins) Skin(*skin, &a);
        for (QV_Effect* effect : a.m_vecEffects) Effect(*effect, &a);
    }

    void Skin(QV_Skin& s, QV_Actor* actor) {
        const std::string owner = "skin [" + s.m_strName + "]";
        const int vertices = s.GetVertexCount();
        for (const SSkinSubset& subset : s.m_vecSubsets) {
            for (uint16_t index : subset.m_vecIndices) {
                // Grid skins are exempt from the index limit. For the others the highest index
                // allowed is one less than the vertex count, and the first bad index ends the
                // loop, so a broken subset gives one line and not thousands.
                if (dynamic_cast<QV_SkinSpec*>(&s) == nullptr && int(index) >= vertices) {
                    Problem(owner, ": subset [", subset.m_strMaterial, "] index ", index, " past the ", vertices, " vertices");
                    break;
                }
            }
            if (subset.m_vecIndices.size() % 3 != 0) Problem(owner, ": subset [", subset.m_strMaterial, "] is not whole triangles");
            if (s.m_pMaterialLib->FindMaterial(subset.m_strMaterial.c_str()) == nullptr) {
                Problem(owner, ": material [", subset.m_strMaterial, "] is not in the skin's library");
            }
        }
        Library(*s.m_pMaterialLib);
        if (auto* va = dynamic_cast<QV_VaSkin*>(&s)) {
            // A skin without frames is let through; otherwise it needs one frame for each frame of
            // the actor.
            if (actor != nullptr && va->m_vecFrames.size() != size_t(actor->m_iFrameCount) && !va->m_vecFrames.empty()) {
                Problem(owner, ": ", va->m_vecFrames.size(), " frames for the actor's ", actor->m_iFrameCount);
            }
            for (size_t f = 0; f < va->m_vecFrames.size(); ++f) {
                const SVaFrame& frame = va->m_vecFrames[f];
                // Positions must match the base vertices; normals and texture coordinates are
                // compared with the positions only if the skin's flags say its frames carry them.
                // Only the first frame that differs is reported.
                if (frame.m_vecPositions.size() != va->m_vecBaseVertices.size() ||
                    (va->m_bFrameNormals && frame.m_vecNormals.size() != frame.m_vecPositions.size()) ||
                    (va->m_bFrameTexCoords && frame.m_vecTexCoords.size() != frame.m_vecPositions.size())) {
                    Problem(owner, ": frame ", f, " does not match the ", va->m_vecBaseVertices.size(), " vertices");
                    break;
                }
            }
            if (va->m_bBillboard && va->m_vecFramePivots.size() != va->m_vecFrames.size()) {
                Problem(owner, ": ", va->m_vecFramePivots.size(), " pivots for ", va->m_vecFrames.size(), " frames");
            }
        } else if (auto* skel = dynamic_cast<QV_SkelSkin*>(&s); skel != nullptr && actor != nullptr) {
            for (const SSkelVertex& v : skel->m_vecVertices) {
                for (const SBoneInfluence& i : v.m_vecInfluences) {
                    // Bone numbers start at 0, so with 20 bones 19 is the last one allowed. The
                    // return ends the whole skin's check at the first bad influence; keep later
                    // checks for skins ahead of this loop.
                    if (i.m_byBone >= actor->m_vecBones.size()) {
                        return Problem(owner, ": an influence names bone ", int(i.m_byBone), " of ", actor->m_vecBones.size());
                    }
                }
            }
        }
    }

    // Reached for a library file as well as for the library inside each skin, so the owner text
    // names just the material and the file name comes from m_current.
    void Library(QV_MaterialLib& lib) {
        std::set<std::string> names;
        for (int i = 0; i < lib.GetMaterialCount(); ++i) {
            QV_Material* m = lib.GetMaterial(i);
            const std::string owner = "material [" + m->m_strName + "]";
            // insert reports false when the name is already there, so a name used three times
            // gives two problems. The comparison is exact: names that differ in case count as
            // different.
            if (!names.insert(m->m_strName).second) Problem(owner, ": the name occurs twice in its library");
            std::vector<QvResourceRef> textures;
            m->GetResources(textures);
            for (const QvResourceRef& t : textures) Texture(t.m_strName, owner.c_str());
            if (auto* s = dynamic_cast<QV_MtlStandard*>(m)) {
                Track(s->m_track, owner);
                if (s->m_byBlendMode > 6) Problem(owner, ": blend mode ", int(s->m_byBlendMode), " is not 0 to 6");
            } else if (auto* b = dynamic_cast<QV_MtlBlend*>(m)) {
                Track(b->m_track, owner);
                if (b->m_render.m_iBlendMode < 0 || b->m_render.m_iBlendMode > 6) {
                    Problem(owner, ": blend mode ", b->m_render.m_iBlendMode, " is not 0 to 6");
                }
            }
        }
    }

    // An empty name stands for no bone and passes, as does any name when there is no actor to
    // search.
    void Bone(const std::string& name, const std::string& owner, QV_Actor* actor) {
        if (actor != nullptr && !name.empty() && actor->FindBone(name.c_str()) == nullptr) {
            Problem(owner, ": bone [", name, "] is not in the actor");
        }
    }

    void Sheet(int32_t columns, int32_t rows, int32_t frameTime, const std::string& owner) {
        if (columns < 1 || rows < 1) Problem(owner, ": texture sheet of ", columns, " x ", rows, " frames");
        if (frameTime < 1) Problem(owner, ": sheet frame time ", frameTime);
    }

    // Textures are checked for effects of every type first; the chain of casts then picks the
    // checks for the parameters of one type.
    void Effect(QV_Effect& e, QV_Actor* actor) {
        const std::string owner = "effect [" + e.m_strName + "]";
        std::vector<QvResourceRef> textures;
        e.GetResources(textures);
        for (const QvResourceRef& t : textures) Texture(t.m_strName, owner.c_str());
        if (auto* em = dynamic_cast<QV_EffectEmitter*>(&e)) {
            const SEmitterParams& p = em->m_param;
            Track(p.m_track, owner);
            // The emitter's sheet is checked for its size only: the fixed 1 passes the frame time
            // test.
            Sheet(p.m_iSheetColumns, p.m_iSheetRows, 1, owner);
            if (p.m_iLifetime <= 0) Problem(owner, ": particle lifetime ", p.m_iLifetime, " ms");
            Bone(p.m_strEmitBone, owner, actor);
            Bone(p.m_strGatherBone, owner, actor);
            for (const QV_ForceField* f : em->ForceFields()) {
                if (f->m_iKind != QV_ForceField::KIND_VORTEX && f->m_iKind != QV_ForceField::KIND_BOMB) {
                    Problem(owner, ": force field [", f->m_strName, "] of kind ", f->m_iKind, " does nothing");
                }
                if (auto* bomb = dynamic_cast<const QV_FFBomb*>(f); bomb != nullptr && (bomb->m_iCount < 1 || bomb->m_iPower == 0)) {
                    Problem(owner, ": bomb [", f->m_strName, "] with count ", bomb->m_iCount, " and power ", bomb->m_iPower, " kicks nothing");
                }
                if (auto* vortex = dynamic_cast<const QV_FFVortex*>(f); vortex != nullptr && vortex->m_fRadius == 0) {
                    Problem(owner, ": vortex [", f->m_strName, "] of radius 0 does not pull");
                }
            }
        } else if (auto* r = dynamic_cast<QV_EffectRibbon*>(&e)) {
            Track(r->m_param.m_track, owner);
            Sheet(r->m_param.m_iSheetColumns, r->m_param.m_iSheetRows, r->m_param.m_iSheetFrameTime, owner);
            Bone(r->m_param.m_strBoneA, owner, actor);
            Bone(r->m_param.m_strBoneB, owner, actor);
            // The cast gives null both for a skin of another type and for a null result of
            // FindSkin, so one message covers both cases.
            if (actor != nullptr && !r->m_param.m_strShape.empty() &&
                dynamic_cast<QV_SkinSpec*>(actor->FindSkin(r->m_param.m_strShape.c_str())) == nullptr) {
                Problem(owner, ": shape [", r->m_param.m_strShape, "] is not a grid skin of the actor");
            }
        } else if (auto* d = dynamic_cast<QV_EffectDynRibbon*>(&e)) {
            Track(d->m_param.m_track, owner);
            Sheet(d->m_param.m_iSheetColumns, d->m_param.m_iSheetRows, d->m_param.m_iSheetFrameTime, owner);
            Bone(d->m_param.m_strBoneA, owner, actor);
            Bone(d->m_param.m_strBoneB, owner, actor);
        } else if (auto* b = dynamic_cast<QV_EffectBlur*>(&e)) {
            Track(b->m_param.m_track, owner);
            // The index holds all regular files, not just pictures, so an actor file can be looked
            // up in it as well.
            if (!b->m_param.m_strGhostActor.empty() && !m_names.count(Lower(BaseName(b->m_param.m_strGhostActor)))) {
                Problem(owner, ": ghost actor [", b->m_param.m_strGhostActor, "] not found");
            }
        } else if (auto* p = dynamic_cast<QV_EffectProjector*>(&e)) {
            Track(p->m_param.m_track, owner);
            Texture(p->m_param.m_strTexture2, owner.c_str());
            Bone(p->m_param.m_strBone, owner, actor);
            // Written as a negated "less than" so that equal distances and NaN are reported too;
            // "near >= far" would let NaN through.
            if (!(p->m_param.m_fNear < p->m_param.m_fFar)) Problem(owner, ": near ", p->m_param.m_fNear, " not before far ", p->m_param.m_fFar);
        }
    }

    fs::path m_root;
    fs::path m_dir;
    std::ostream& m_out;
    // Lower-case names without folders. Lookups must go through Lower and BaseName in the same
    // way, or they miss.
    std::set<std::string> m_names;
    std::string m_current;
    int m_files = 0;
    int m_problems = 0;
    int m_missing = 0;   // problems of a referenced file not found
};

// The effects' folder beside the one checked ("effect" next to "actor" in
// the data folder): effects and the materials that glow or blend keep their
// textures there, so an actor folder names pictures that lie in it.
std::vector<fs::path> EffectFolders(const fs::path& dir) {
    std::error_code ec;
    fs::path folder = fs::absolute(dir, ec).lexically_normal();
    // A trailing slash leaves the filename empty, and parent_path then only removes the slash:
    // "data/actor/" becomes "data/actor", whose neighbour is "data/effect".
    if (!folder.has_filename()) folder = folder.parent_path();   // "data/actor/"
    // The error code still belongs to fs::absolute here and has to be tested before is_directory
    // reuses it. The effect folder itself needs no neighbour, being indexed as the root already.
    if (ec || folder.filename() == "effect") return {};
    const fs::path beside = folder.parent_path() / "effect";
    if (!fs::is_directory(beside, ec)) return {};
    return {beside};
}

bool IsActorFile(const fs::path& path) {
    const std::string ext = Lower(path.extension().string());
    return ext == ".qva" || ext == ".qvs" || ext == ".qvm" || ext == ".qvf";
}

}  // namespace

// Returns 0 only when no problem was counted; a folder without data files also gives 0, with
// "checked 0 files". A path that is not a directory gives 1 before anything is indexed.
int Check(const std::string& dir, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        err << dir << ": not a directory\n";
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (entry.is_regular_file() && IsActorFile(entry.path())) files.push_back(entry.path());
    }
    // Directory iteration has no set order; sorting keeps the report the same from run to run, so
    // two reports can be compared.
    std::sort(files.begin(), files.end());
    const std::vector<fs::path> effects = EffectFolders(dir);
    Checker checker(dir, effects, out);
    for (const fs::path& file : files) checker.File(file);
    out << "checked " << checker.Files() << " files, " << checker.Problems() << " problems\n";
    // Names are looked up below the folder checked (and the effects' folder
    // beside it), not along the game's search paths: on a subfolder of the
    // data, say so.
    if (checker.Missing() > 0) {
        out << "referenced files were looked up below " << dir;
        if (!effects.empty()) out << " and " << effects.front().string();
        out << " only (taken as the data root); to find them as the game does, check the data folder itself\n";
    }
    return checker.Problems() == 0 ? 0 : 1;
}

}  // namespace qvactor
