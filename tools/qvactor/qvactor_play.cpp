// The headless pose playback of qvactor: an actor instance plays a pose in
// fixed steps and every step prints the frame, the events fired, the animated
// box and every bone matrix, so that a change in playback shows as a change
// in the text.
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qvactor_impl.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace qv_base;

namespace qvactor {

namespace {

// Collects the notifications as text in the order they arrive. Play empties the list before each
// update, so that it holds the events of one step.
class EventLines final : public QV_PoseNotify {
public:
    void OnPoseBegin(SPose* pose) override { lines.push_back("begin " + pose->m_strName); }
    void OnPoseFinished(SPose* pose) override { lines.push_back("finished " + pose->m_strName); }
    void OnPoseEvent(SPose*, SPoseEvent* event) override {
        lines.push_back("event " + event->m_strName + " \"" + event->m_strParam + "\" @" +
                        std::to_string(event->m_iFrame));
    }
    std::vector<std::string> lines;
};

// Points at Play's local list while a pose is played and is null otherwise.
std::vector<std::string>* g_pSoundLines = nullptr;

// Handed over as a plain function pointer, which cannot carry a list with it, hence the global.
// snprintf cuts a line at 159 characters, so a long file name can push out the position but not
// overrun the buffer.
void RecordSound(const char* fileName, const float* position) {
    if (g_pSoundLines == nullptr) return;
    char line[160];
    std::snprintf(line, sizeof(line), "sound %s at %.3f %.3f %.3f", fileName, position[0], position[1], position[2]);
    g_pSoundLines->push_back(line);
}

std::string Vector(const QvVector3& v) {
    char text[96];
    std::snprintf(text, sizeof(text), "%.3f %.3f %.3f", v.x, v.y, v.z);
    return text;
}

}  // namespace

// Returns 0 once all steps are printed and 1 on any failure. The loaded data is declared before
// the engine and so outlives it, which matters because the instance is made from that data.
int Play(const std::string& path, const std::string& poseName, int steps, int stepMs, std::ostream& out,
         std::ostream& err) {
    if (steps <= 0 || steps > 10000 || stepMs <= 0 || stepMs > 60000) {
        err << "play: steps must be 1..10000 and the step 1..60000 ms\n";
        return 1;
    }
    Loaded loaded = LoadFile(path);
    auto* actor = dynamic_cast<QV_Actor*>(loaded.object.get());
    if (actor == nullptr) {
        err << path << ": " << (loaded.object ? "not an actor" : loaded.error) << "\n";
        return 1;
    }
    actor->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
    QvEngineActor engine;
    if (!engine.Init(nullptr)) {
        err << "play: the actor engine is already running\n";
        return 1;
    }
    auto* instance = dynamic_cast<QV_ActorInstance*>(engine.CreateInstanceFromData(QvEngineActor::KIND_ACTOR, actor));
    if (instance == nullptr || !instance->Create(nullptr, nullptr)) {
        err << path << ": no instance can be made\n";
        engine.Shutdown();
        return 1;
    }
    EventLines events;
    std::vector<std::string> sounds;
    g_pSoundLines = &sounds;
    qvSetPoseSoundPlayer(RecordSound);
    // A fixed seed makes random choices in the playback repeat, so that two runs give comparable
    // text.
    qvPoseSeedRand(1);
    instance->SetPoseNotify(&events);
    int status = 0;
    // The pose is started without looping, unlike in the viewer, so a run longer than the pose can
    // show its finish.
    if (!instance->PlayPose(poseName.c_str(), false, 1.0f)) {
        err << path << ": no pose \"" << poseName << "\"\n";
        status = 1;
    } else {
        const SPose* pose = instance->GetCurPose();
        out << "pose " << pose->m_strName << " frames " << pose->m_iFirstFrame << ".." << pose->m_iLastFrame
            << " step " << stepMs << " ms\n";
        for (int step = 1; step <= steps; ++step) {
            // Both lists are cleared before the update that fills them; clearing after it would
            // lose the step's lines. The state printed is the one after the update: step 3 at 33
            // ms shows 99 ms of playback.
            events.lines.clear();
            sounds.clear();
            engine.Update(stepMs);
            char head[64];
            std::snprintf(head, sizeof(head), "step %d frame %.3f bones %d", step, instance->GetFrame(),
                          instance->GetLastBoneFrame());
            out << head << "\n";
            for (const std::string& line : events.lines) out << "  " << line << "\n";
            for (const std::string& line : sounds) out << "  " << line << "\n";
            const SFrameBox& box = instance->GetAnimatedBox();
            out << "  box size " << Vector(box.m_vSize) << " centre " << Vector(box.m_vCentre) << "\n";
            for (const auto& [name, m] : instance->GetBones()) {
                out << "  " << name;
                for (int r = 0; r < 4; ++r) out << " | " << Vector(m.Row(r));
                out << "\n";
            }
        }
    }
    // The player and the global are reset before the list they lead to goes out of scope. The
    // instance is released while the engine is still running and the notify object still exists.
    qvSetPoseSoundPlayer(nullptr);
    g_pSoundLines = nullptr;
    engine.ReleaseInstance(instance);
    engine.Shutdown();
    return status;
}

}  // namespace qvactor
