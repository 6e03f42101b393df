/*
 * Parses the qvactor command line and carries out the dump command. The shared front door answers
 * help and unknown switches first; then the first word and the argument count pick the command.
 * Dump loads one file through LoadFile, which checks kind and size before reading and gathers the
 * log messages of the parse with a LogCollector. The object then goes to Dumper, which finds the
 * concrete class by dynamic_cast and descends into embedded skins, materials and effects, one
 * indent deeper each time. Check, Play and View receive their values already parsed and
 * range-checked.
 */
#include "qvactor_app.h"

#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_force_field.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_material.h"
#include "qv_skin.h"
#include "qv_tool_cli.h"
#include "qvactor_impl.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>
#include <system_error>

using namespace qv_base;

namespace qvactor {

namespace {

// Keeps log messages in memory, so that a load can return them together with its result.
class CollectingOutput final : public QvLogOutput {
public:
    CollectingOutput() : QvLogOutput("qvactor") {}
    std::vector<std::string> m_lines;

protected:
    void DoAppend(const QvLogRecord& record) override {
        // Records numbered up to QV_LOG_WARN are kept; larger priority numbers are dropped.
        if (record.m_iPriority > QV_LOG_WARN) return;
        // Trailing line breaks are cut because Dump adds its own. The loop tests for empty first,
        // so a message of line breaks alone becomes an empty line.
        std::string line = record.m_strMessage;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        m_lines.push_back(line);
    }
};

}  // namespace

// The constructor sets either ownRoot or attachedTo, and the destructor looks at attachedTo to
// know which of the two setups to undo.
struct LogCollector::State {
    SmartPtr<QvLog> ownRoot;
    CollectingOutput* output = nullptr;   // owned by the logger it is attached to
    QvLog* attachedTo = nullptr;
};

// Joins the root logger if there is one. Otherwise it installs a root of its own, with a "Base"
// child, for as long as the collector lives, so that messages logged without any logger set up are
// caught too.
LogCollector::LogCollector() : m_state(std::make_unique<State>()) {
    m_state->output = new CollectingOutput();
    // The output is handed to the logger through this smart pointer. The raw pointer in the state
    // is kept only to reach m_lines, and is good as long as the logger holds the output.
    SmartPtr<QvLogOutput> output(m_state->output);
    if (QvLog* root = GetLogger()) {
        root->AddOutput(output);
        m_state->attachedTo = root;
    } else {
        m_state->ownRoot = SmartPtr<QvLog>(new QvLog("root"));
        m_state->ownRoot->AddOutput(output);
        qvLogSetRoot(m_state->ownRoot, m_state->ownRoot->GetChild("Base"));
    }
}

LogCollector::~LogCollector() {
    if (m_state->attachedTo != nullptr) {
        // Removal goes by name, so this string must match the one CollectingOutput gives its base
        // class.
        m_state->attachedTo->RemoveOutput("qvactor");
    } else {
        // The global loggers are reset before m_state lets go of the root they were set to.
        qvLogSetRoot({}, {});
    }
}

// Swapping with an empty vector also clears the collector, so a second call returns only what was
// logged after the first.
std::vector<std::string> LogCollector::Take() {
    std::vector<std::string> lines;
    lines.swap(m_state->output->m_lines);
    return lines;
}

// On failure the object stays null and error says why; messages are filled only once the parser
// has run. Callers therefore test the object, not the messages, since a good load can bring
// warnings as well.
Loaded LoadFile(const std::string& path) {
    Loaded loaded;
    // Asked before opening: a directory or a device opens fine and then fails
    // or never ends when read; the size is known before a byte is read.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        loaded.error = "cannot open the file";
        return loaded;
    }
    if (!std::filesystem::is_regular_file(status)) {
        loaded.error = "not a regular file";
        return loaded;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        loaded.error = "cannot read the file's size";
        return loaded;
    }
    if (size > FILE_SIZE_LIMIT) {
        loaded.error = "the file is larger than " + std::to_string(FILE_SIZE_LIMIT) + " bytes";
        return loaded;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        loaded.error = "cannot open the file";
        return loaded;
    }
    // The size has passed the limit above, so no more than FILE_SIZE_LIMIT bytes are allocated.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // A file that became shorter after its size was taken delivers fewer bytes and is refused, so
    // the parser does not see the zero-filled rest of the buffer.
    if (file.gcount() != std::streamsize(size)) {
        loaded.error = "the file cannot be read";
        return loaded;
    }
    // Set up only now, so the messages are those of the parse and not of anything before it.
    LogCollector collector;
    loaded.object.reset(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
    loaded.messages = collector.Take();
    // An empty file passes the checks above, as 0 bytes asked for and 0 read agree; it is told
    // apart only here, after the parser has returned nothing.
    if (!loaded.object) loaded.error = bytes.empty() ? "the file is empty" : "the file cannot be read";
    return loaded;
}

namespace {

// Prints an object tree as indented text. Each line begins with its newline instead of ending in
// one, so a method can still append to the line it is on; Dump writes the newline after the last
// line.
class Dumper {
public:
    explicit Dumper(std::ostream& out) : m_out(out) {}

    // The first class that matches prints the rest, and its method may come back here through
    // Embedded. An object of none of these classes gets just the class line and, if it has
    // properties, their count.
    void Object(QV_ObjectData& object) {
        Line() << "class: " << object.GetClassType()->GetName();
        if (object.m_dictProperties.GetCount() > 0) Line() << "properties: " << object.m_dictProperties.GetCount();
        if (auto* actor = dynamic_cast<QV_Actor*>(&object)) return Actor(*actor);
        if (auto* skin = dynamic_cast<QV_Skin*>(&object)) return Skin(*skin);
        if (auto* lib = dynamic_cast<QV_MaterialLib*>(&object)) return Library(*lib);
        if (auto* material = dynamic_cast<QV_Material*>(&object)) return Material(*material);
        if (auto* effect = dynamic_cast<QV_Effect*>(&object)) return Effect(*effect);
    }

private:
    // Two spaces per level: at depth 2 a line starts after four spaces.
    std::ostream& Line() { return m_out << "\n" << std::string(size_t(m_indent) * 2, ' '); }
    // Deepens the output for one scope. The destructor restores the depth however the scope is
    // left, so embedded objects cannot shift the lines after them.
    struct Indent {
        explicit Indent(Dumper& d) : dumper(d) { ++dumper.m_indent; }
        ~Indent() { --dumper.m_indent; }
        Dumper& dumper;
    };

    // Reads n floats in a row from v, which must hold that many; 1, 0 and 2.5 give "(1, 0, 2.5)".
    static std::string Vec(const float* v, int n = 3) {
        std::ostringstream s;
        s << "(";
        for (int i = 0; i < n; ++i) s << (i ? ", " : "") << v[i];
        s << ")";
        return s.str();
    }

    void Actor(QV_Actor& a) {
        // This is the constant of the class, not a field of the loaded actor.
        Line() << "version: " << QV_Actor::VERSION;
        Line() << "frames: " << a.m_iFrameCount << "  bones: " << a.m_vecBones.size() << "  poses: " << a.m_mapPoses.size()
               << "  skins: " << a.m_vecSkins.size() << "  effects: " << a.m_vecEffects.size()
               << "  frame boxes: " << a.m_vecFrameBoxes.size();
        Line() << "shadow: " << a.m_iShadowMode << "  lighting: " << a.m_iLightingMode << "  pose speed: " << a.m_fPoseSpeed
               << "  depth test: " << a.m_bDepthTest << "  alpha: " << a.m_fAlpha << "  scale: " << Vec(a.m_vScale.Ptr())
               << "  offset: " << Vec(a.m_vOffset.Ptr());
        for (const std::string& name : a.m_vecRelatedFiles) Line() << "related file: " << name;
        Line() << "bones:";
        {
            Indent in(*this);
            for (size_t i = 0; i < a.m_vecBones.size(); ++i) {
                const SBone& b = a.m_vecBones[i];
                Line() << "[" << i << "] " << b.m_strName << "  parent " << b.m_strParent << "  matrices "
                       << b.m_vecFrames.size() << "  trail frames " << b.m_vecTrailFrames.size();
                // Row 3 of the matrix is printed as the position. A bone may have no matrices, so
                // frame 0 is touched only after the test.
                if (!b.m_vecFrames.empty()) Line() << "    first position " << Vec(b.m_vecFrames[0].Row(3).Ptr());
            }
        }
        Line() << "poses:";
        {
            Indent in(*this);
            for (const auto& [key, pose] : a.m_mapPoses) {
                Line() << key << "  frames " << pose.m_iFirstFrame << "-" << pose.m_iLastFrame << "  events "
                       << pose.m_vecEvents.size();
                // Event frames count on the actor's whole timeline, not from the start of the
                // pose: in the sample actor the walk has frames 40-69 and a step sound at 47.
                for (const SPoseEvent& e : pose.m_vecEvents) {
                    Line() << "  event \"" << e.m_strName << "\" \"" << e.m_strParam << "\" at " << e.m_iFrame;
                }
            }
        }
        for (QV_Skin* skin : a.m_vecSkins) Embedded("skin", *skin);
        for (QV_Effect* effect : a.m_vecEffects) Embedded("effect", *effect);
    }

    // Goes back through Object, so an embedded object is printed just like one loaded from its own
    // file. The title is written before Indent takes effect and so stays at the outer depth.
    void Embedded(const char* what, QV_ObjectData& object) {
        Line() << what << ":";
        Indent in(*this);
        Object(object);
    }

    // Prints what all skins share, then the lines of the concrete kind, then the material library.
    // A skin of another kind simply has no middle part.
    void Skin(QV_Skin& s) {
        Line() << "name: " << s.m_strName << "  billboard: " << s.m_bBillboard << "  help: " << s.m_bHelp
               << "  help animated: " << s.m_bHelpAnimated << "  vertices: " << s.GetVertexCount();
        for (const SSkinSubset& subset : s.m_vecSubsets) {
            // Three indices make one triangle, so 36 indices are shown as 12.
            Line() << "subset: material " << subset.m_strMaterial << "  texture " << subset.m_strTexture << "  triangles "
                   << subset.m_vecIndices.size() / 3;
        }
        if (auto* va = dynamic_cast<QV_VaSkin*>(&s)) {
            Line() << "frames: " << va->m_vecFrames.size() << "  frame normals: " << va->m_bFrameNormals
                   << "  frame texture coordinates: " << va->m_bFrameTexCoords << "  vertex colours: " << va->m_vecVertexColors.size();
        } else if (auto* skel = dynamic_cast<QV_SkelSkin*>(&s)) {
            // The sum over all vertices, not the number of vertices: three vertices with 1, 2 and
            // 4 influences give 7.
            size_t influences = 0;
            for (const SSkelVertex& v : skel->m_vecVertices) influences += v.m_vecInfluences.size();
            Line() << "influences: " << influences;
        } else if (auto* spec = dynamic_cast<QV_SkinSpec*>(&s)) {
            Line() << "points per section: " << spec->m_iPointsPerSection << "  sub-steps: " << spec->m_iSubSteps
                   << "  points: " << spec->m_vecPoints.size();
        }
        Embedded("material library", *s.m_pMaterialLib);
    }

    void Library(QV_MaterialLib& lib) {
        Line() << "materials: " << lib.GetMaterialCount();
        for (int i = 0; i < lib.GetMaterialCount(); ++i) Embedded("material", *lib.GetMaterial(i));
    }

    // Works for any key type with an m_dwFrame. Keys at 5, 8 and 20 give "keys: 3  frames 5-20"
    // and then a line "at 5 8 20"; an empty track gets the first line alone.
    template <class T>
    void Track(const keyframe<T>& track) {
        Line() << "keys: " << track.GetKeyCount() << "  frames " << track.GetFirstFrame() << "-" << track.GetLastFrame();
        if (track.GetKeyCount() > 0) {
            std::ostringstream frames;
            for (const T& key : track.Keys()) frames << " " << key.m_dwFrame;
            Line() << "  at" << frames.str();
        }
    }

    // Name and textures come from the base class interface and are printed for any material; blend
    // settings and the key track only for the two classes tested below.
    void Material(QV_Material& m) {
        Line() << "name: " << m.m_strName;
        std::vector<QvResourceRef> textures;
        m.GetResources(textures);
        for (const QvResourceRef& t : textures) Line() << "texture: " << t.m_strName;
        if (auto* s = dynamic_cast<QV_MtlStandard*>(&m)) {
            // The casts to int matter for byte-sized fields, which a stream would write as
            // characters instead of numbers.
            Line() << "blend: " << int(s->m_byBlendMode) << " (" << s->m_strBlendModeName << ")  specular: "
                   << int(s->m_bySpecularMode) << "  two-sided: " << int(s->m_byTwoSided)
                   << "  frame-animated: " << int(s->m_byFrameAnimated);
            Track(s->m_track);
        } else if (auto* b = dynamic_cast<QV_MtlBlend*>(&m)) {
            Line() << "blend: " << b->m_render.m_iBlendMode << " (" << b->m_render.m_strBlendName
                   << ")  two-sided: " << int(b->m_render.m_byTwoSided) << "  frame-animated: " << int(b->m_byFrameAnimated);
            Track(b->m_track);
        }
    }

    // Follows the same plan as Material: name and textures for any effect, then the parameters of
    // the concrete class and its key track.
    void Effect(QV_Effect& e) {
        Line() << "name: " << e.m_strName;
        std::vector<QvResourceRef> textures;
        e.GetResources(textures);
        for (const QvResourceRef& t : textures) Line() << "texture: " << t.m_strName;
        if (auto* em = dynamic_cast<QV_EffectEmitter*>(&e)) {
            const SEmitterParams& p = em->m_param;
            Line() << "emission: " << p.m_iEmitMode << " (" << p.m_strEmitModeName << ")  kind: " << p.m_iParticleKind << " ("
                   << p.m_strParticleKindName << ")  blend: " << p.m_iBlendKind << " (" << p.m_strBlendName << ")";
            Line() << "lifetime: " << p.m_iLifetime << " ms  rate: " << p.m_fRate << "  emit bone: " << p.m_strEmitBone
                   << "  gather bone: " << p.m_strGatherBone;
            Track(p.m_track);
            // The class name and kind are printed for any force field. Those of another class than
            // the two below end their line there.
            for (QV_ForceField* f : em->ForceFields()) {
                Line() << "force field: " << f->GetClassType()->GetName() << " \"" << f->m_strName << "\" kind " << f->m_iKind;
                if (auto* v = dynamic_cast<QV_FFVortex*>(f)) {
                    // Written to m_out without Line, so the values continue the force field's
                    // line.
                    m_out << "  radius " << v->m_fRadius << " speed " << v->m_fSpeed << " strength " << v->m_fStrength;
                } else if (auto* b = dynamic_cast<QV_FFBomb*>(f)) {
                    m_out << "  sphere " << int(b->m_bySphere) << " count " << b->m_iCount << " power " << b->m_iPower
                          << " deceleration " << b->m_iDeceleration;
                }
            }
        } else if (auto* r = dynamic_cast<QV_EffectRibbon*>(&e)) {
            Line() << "bones: " << r->m_param.m_strBoneA << " - " << r->m_param.m_strBoneB << "  shape: " << r->m_param.m_strShape;
            Track(r->m_param.m_track);
        } else if (auto* d = dynamic_cast<QV_EffectDynRibbon*>(&e)) {
            Line() << "bones: " << d->m_param.m_strBoneA << " - " << d->m_param.m_strBoneB << "  sample interval: "
                   << d->m_param.m_iSampleInterval << " ms";
            Track(d->m_param.m_track);
        } else if (auto* b = dynamic_cast<QV_EffectBlur*>(&e)) {
            Line() << "interval: " << b->m_param.m_iInterval << " ms  life: " << b->m_param.m_iLife
                   << " ms  ghost actor: " << (b->m_param.m_strGhostActor.empty() ? "(owner)" : b->m_param.m_strGhostActor);
            Track(b->m_param.m_track);
        } else if (auto* p = dynamic_cast<QV_EffectProjector*>(&e)) {
            Line() << "bone: " << p->m_param.m_strBone << "  field of view: " << p->m_param.m_fFov << "  near " << p->m_param.m_fNear
                   << "  far " << p->m_param.m_fFar << "  blend: " << p->m_param.m_render.m_iBlendMode;
            Track(p->m_param.m_track);
        }
    }

    std::ostream& m_out;
    // Changed only by Indent, so it is back at its old value after each embedded object.
    int m_indent = 0;
};

}  // namespace

// A failed load writes nothing to out; the reason goes to err with the parser's messages indented
// below it. After a good load the same kind of messages follow the dump as "note:" lines, and the
// status is still 0.
int Dump(const std::string& path, std::ostream& out, std::ostream& err) {
    Loaded loaded = LoadFile(path);
    if (!loaded.object) {
        err << path << ": " << loaded.error << "\n";
        for (const std::string& line : loaded.messages) err << "  " << line << "\n";
        return 1;
    }
    // No newline here, because the first Line of the dumper starts with one.
    out << "file: " << path;
    Dumper(out).Object(*loaded.object);
    out << "\n";
    for (const std::string& line : loaded.messages) out << "note: " << line << "\n";
    return 0;
}

}  // namespace qvactor

int qvActorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    static constexpr std::string_view USAGE =
        "usage: qvactor dump FILE | qvactor check DIR | qvactor play FILE POSE [STEPS [MS]] |\n"
        "       qvactor view FILE [POSE] [--window | --shot OUT.bmp] [--size WxH] [--frames N]\n"
        "Reads the actor system's files (.qva actors, .qvs skins, .qvm material\n"
        "libraries, .qvf effects):\n"
        "  dump FILE    the object in readable form\n"
        "  check DIR    loads every such file below DIR and reports each problem\n"
        "  play FILE POSE [STEPS [MS]]\n"
        "               plays the pose headless (STEPS updates of MS, default 10 of 33)\n"
        "               and prints each step's frame, events, sounds, box and bones\n"
        "  view FILE [POSE] ...\n"
        "               draws the actor playing the pose: in a window (--window) or\n"
        "               headless for --frames N frames (90), the last one to --shot\n"
        "  -h, --help   this text\n";
    // The front door accepts these for any command. Whether a command can use them is decided by
    // the tests below: "dump a.qva --size" gets past the door, but has three arguments and ends at
    // the usage text.
    static constexpr std::string_view SWITCHES[] = {"--window", "--shot", "--size", "--frames"};
    if (const std::optional<int> status = qvToolFrontDoor({"qvactor", USAGE, SWITCHES}, args, out, err)) return *status;
    if (args.size() == 2 && args[0] == "dump") return qvactor::Dump(args[1], out, err);
    if (args.size() == 2 && args[0] == "check") return qvactor::Check(args[1], out, err);
    if (args.size() >= 3 && args.size() <= 5 && args[0] == "play") {
        // Steps, then milliseconds per step. "play FILE walk 6" gives 6 steps of 33 ms, and "play
        // FILE walk 6 100" gives 6 of 100.
        int numbers[2] = {10, 33};
        for (size_t i = 3; i < args.size(); ++i) {
            char* end = nullptr;
            const long value = std::strtol(args[i].c_str(), &end, 10);
            // The whole argument must be a number: "fast" stops strtol at once and "5x" leaves a
            // tail. A number too large for long comes back as LONG_MAX and fails the upper limit.
            if (end == args[i].c_str() || *end != '\0' || value <= 0 || value > 60000) {
                err << "play: not a count: " << args[i] << "\n";
                return 1;
            }
            // At most five arguments reach this loop, so the index is 0 or 1.
            numbers[i - 3] = int(value);
        }
        return qvactor::Play(args[1], args[2], numbers[0], numbers[1], out, err);
    }
    if (args.size() >= 2 && args[0] == "view") {
        qvactor::ViewSetup setup;
        setup.path = args[1];
        bool framesGiven = false;
        for (size_t i = 2; i < args.size(); ++i) {
            // An option that needs a value but stands last fails its own test, is no pose either
            // because of its "--", and so ends as an unknown option.
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--window") {
                setup.window = true;
            } else if (args[i] == "--shot" && hasValue) {
                setup.shot = args[++i];
            } else if ((args[i] == "--frames" || args[i] == "--size") && hasValue) {
                const std::string& value = args[++i];
                int a = 0, b = 0;
                char tail = 0;
                // The index already stands on the value, so the option's name is one back.
                const bool size = args[i - 1] == "--size";
                // The final %c catches anything after the number. "64x48" reads 2 items, "64x48z"
                // reads 3 and "10by10" only 1, so just the first is accepted as a size.
                const int read = size ? std::sscanf(value.c_str(), "%dx%d%c", &a, &b, &tail)
                                      : std::sscanf(value.c_str(), "%d%c", &a, &tail);
                if (read != (size ? 2 : 1) || a <= 0 || a > 100000 || (size && (b <= 0 || b > 100000))) {
                    err << "view: bad value: " << value << "\n";
                    return 1;
                }
                if (size) {
                    setup.width = a;
                    setup.height = b;
                } else {
                    setup.frames = a;
                    framesGiven = true;
                }
            } else if (setup.pose.empty() && args[i].rfind("--", 0) != 0) {
                // Once the pose is set, another plain word no longer fits here and is refused
                // below.
                setup.pose = args[i];
            } else {
                err << "view: unknown option " << args[i] << "\n";
                return 1;
            }
        }
        // Tested after the loop, so the order of the two options makes no difference.
        if (setup.window && !setup.shot.empty()) {
            err << "view: --window shows the frames, --shot writes one: not both\n";
            return 1;
        }
        // Counts from the command line start at 1, which leaves 0 free to say that no count was
        // asked for.
        if (setup.window && !framesGiven) setup.frames = 0;
        return qvactor::View(setup, out, err);
    }
    // Reached with no arguments, an unknown command or a wrong number of arguments. The status is
    // 1 here, while an unknown switch has already ended with 2.
    err << "usage: qvactor dump FILE | qvactor check DIR | qvactor play FILE POSE [STEPS [MS]] |\n"
           "       qvactor view FILE [POSE] [--window | --shot OUT.bmp] [--size WxH] [--frames N]\n";
    return 1;
}
