/*
 * Records the path a creature walks as scene cells in text files: its own cell in the node file,
 * eight cells around it in the side files. StartRecord writes the first point and sets the
 * creature's SPathRecordState, OnCreatureTick adds points as the creature moves on, and EndRecord
 * ends the line in the files. That state lives in the creature, so several can record, but they
 * share the same files. Init also subscribes to world events, which attach this object to entering
 * creatures and clear the action cache when the user dies or kills.
 */
#include "creature_operator_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "kbxb_scene.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"

#include <cmath>
#include <cstdio>

QV_EVENT_MAP_NONE(CCreatureOperator_Clt)
QV_OBJECT_IMPLEMENT(CCreatureOperator_Clt, CGameObject, 0);

// The order must match points 1 to 8 of ComputePoints, since WriteSides pairs file i with point i
// + 1.
const char* const CCreatureOperator_Clt::SIDE_FILES[SIDE_COUNT] = {
    "forward.txt",      "back.txt",          "left.txt",      "right.txt",
    "forward_left.txt", "forward_right.txt", "back_left.txt", "back_right.txt",
};

namespace {

// Texts in the engine code page.
constexpr char TEXT_OPEN_FAILED_NODE[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC: path_node.txt";
constexpr char TEXT_OPEN_FAILED[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";
// Every line of the recording files ends as the files have always been read.
constexpr char LINE_END[] = "\r\n";

template <class... A>
void Print(const qv_base::SmartPtr<qv_base::QvLog>& output, const char* format, A... args) {
    // Callers may pass an empty pointer; the message is then dropped.
    if (output.Get()) output->Info(format, args...);
}

IClientPresent* Present() {
    CGameClient* client = GetGameClient();
    return client ? client->GetPresent() : nullptr;
}

}  // namespace

CCreatureOperator_Clt::CCreatureOperator_Clt() = default;

// Takes the listeners back, so the broadcast is not left calling a destroyed object.
CCreatureOperator_Clt::~CCreatureOperator_Clt() { Shutdown(); }

bool CCreatureOperator_Clt::Init() {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (!broadcast) return false;
    // A second Init adds nothing; otherwise each event would be handled twice.
    if (!m_Listeners.empty()) return true;
    using C = CCreatureOperator_Clt;
    for (qv_base::QvEventListener* listener :
         {broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreatureEnterWorld),
          broadcast->AddListener(&g_evcre_die, this, &C::OnCreatureDie),
          broadcast->AddListener(&g_evcre_kill, this, &C::OnCreatureKill)}) {
        if (listener) m_Listeners.push_back(listener);
    }
    return true;
}

void CCreatureOperator_Clt::Shutdown() {
    // The broadcast is looked up anew. If the engine has none any more, the list is just cleared.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_Listeners) broadcast->RemoveListener(listener);
    }
    m_Listeners.clear();
}

uint32_t CCreatureOperator_Clt::Now() const { return m_pfnClock ? m_pfnClock() : qv_base::qvNowSeconds; }

void CCreatureOperator_Clt::SystemChat(const char* text) const {
    // A function set here takes the text before the chat or the log is tried.
    if (m_SystemChat) {
        m_SystemChat(text);
        return;
    }
    // The shared chat asserts without a chat system: without one the text goes to the log.
    if (GetChatSystem()) {
        ::SystemChat(text, 0x12, 7, nullptr, 0);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("%s\n", text);
    }
}

// The parts are joined without a separator, so m_strDir has to be empty or end in one.
std::string CCreatureOperator_Clt::PathOf(const char* name) const { return m_strDir + name; }

bool CCreatureOperator_Clt::Append(const char* name, const std::string& text) const {
    // Append mode creates a missing file and keeps earlier recordings; binary mode writes the line
    // ends unchanged.
    std::FILE* file = std::fopen(PathOf(name).c_str(), "ab");
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so the file is closed even after a short write. Its result counts too,
    // since buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

std::string CCreatureOperator_Clt::NodeText(const KbxScene& scene, float x, float y) {
    int32_t cx = 0, cy = 0;
    scene.WorldToCell(x, y, &cx, &cy);
    // Two 32-bit numbers take at most 11 characters each; with the space, semicolon and closing
    // zero that makes 25.
    char text[32];
    std::snprintf(text, sizeof text, "%d %d;", cx, cy);
    return text;
}

void CCreatureOperator_Clt::ComputePoints(float x, float y, const qv_base::QvVector3& facing,
                                          SPoint out[1 + SIDE_COUNT]) {
    float dx = 1.0f, dy = 0.0f;
    const float length = std::sqrt(facing.x * facing.x + facing.y * facing.y + facing.z * facing.z);
    // A zero facing cannot be normalized, so the direction stays at +x.
    if (length > 0.0f) {
        dx = facing.x / length;
        dy = facing.y / length;
    }
    // s = d x (0, 0, 1)
    const float sx = dy, sy = -dx;
    // Facing (0, 1, 0) gives d = (0, 1) and s = (1, 0): forward is (x, y + r), right (x + r, y)
    // and left (x - r, y).
    const float r = SIDE_DISTANCE;
    const SPoint left{x - r * sx, y - r * sy};
    const SPoint right{x + r * sx, y + r * sy};
    out[0] = {x, y};
    out[1] = {x + r * dx, y + r * dy};
    out[2] = {x - r * dx, y - r * dy};
    out[3] = left;
    out[4] = right;
    // The diagonals step on from the side points, so with a level facing they lie r times the
    // square root of 2 from the centre. In the example above forward-left is (x - r, y + r).
    out[5] = {left.x + r * dx, left.y + r * dy};
    out[6] = {right.x + r * dx, right.y + r * dy};
    out[7] = {left.x - r * dx, left.y - r * dy};
    out[8] = {right.x - r * dx, right.y - r * dy};
}

KbxScene* CCreatureOperator_Clt::SceneOf(const CGameCreature& creature) {
    CGameScene* scene = creature.GetScene();
    return scene ? scene->GetKbxScenePtr() : nullptr;
}

void CCreatureOperator_Clt::WriteSides(const KbxScene& scene, const CGameCreature& creature, const char* suffix,
                                       const char* failText) const {
    SPoint points[1 + SIDE_COUNT];
    const qv_base::QvVector3& pos = creature.GetPos();
    ComputePoints(pos.x, pos.y, creature.GetDir(), points);
    for (int i = 0; i < SIDE_COUNT; ++i) {
        // Point 0 is the creature's own place, which the callers write to the node file. A side
        // file that fails does not stop the rest, and a null failText keeps the failure quiet.
        if (!Append(SIDE_FILES[i], NodeText(scene, points[i + 1].x, points[i + 1].y) + suffix) && failText)
            SystemChat(failText);
    }
}

void CCreatureOperator_Clt::StartRecord(CGameCreature* creature, qv_base::SmartPtr<qv_base::QvLog> output) {
    if (!creature) return;
    SPathRecordState& record = creature->GetPathRecord();
    if (record.m_bRecording) {
        Print(output, "Already started recording");
        return;
    }
    // Opened before the scene is looked up, so a folder that cannot be written is reported first
    // and no state changes.
    std::FILE* node = std::fopen(PathOf(NODE_FILE).c_str(), "ab");
    if (!node) {
        SystemChat("Failure to open file: path_node.txt");
        return;
    }
    Print(output, "start : path_node.txt");
    IClientPresent* present = Present();
    const KbxScene* scene = present && present->HasScene() ? SceneOf(*creature) : nullptr;
    if (scene) {
        const qv_base::QvVector3& pos = creature->GetPos();
        const std::string text = NodeText(*scene, pos.x, pos.y);
        std::fwrite(text.data(), 1, text.size(), node);
        WriteSides(*scene, *creature, "", "Failure to open file");
        int32_t cx = 0, cy = 0;
        scene->WorldToCell(pos.x, pos.y, &cx, &cy);
        Print(output, "(%d, %d) be recorded", cx, cy);
        // Set only once a scene gave a first point. The time and place stored with it are what
        // OnCreatureTick measures from.
        record.m_bRecording = true;
        record.m_dwLastRecordTime = Now();
        record.m_fLastX = pos.x;
        record.m_fLastY = pos.y;
        record.m_fLastZ = pos.z;
    }
    std::fclose(node);
}

void CCreatureOperator_Clt::OnCreatureTick(CGameCreature* creature) {
    if (!creature) return;
    SPathRecordState& record = creature->GetPathRecord();
    if (!record.m_bRecording) return;
    const uint32_t now = Now();
    // The 64-bit difference keeps a clock that went back negative: now 5 and last 10 give -5 and
    // wait, where unsigned arithmetic would wrap to a huge value and record at once.
    if (int64_t(now) - int64_t(record.m_dwLastRecordTime) < int64_t(RECORD_INTERVAL_S)) return;
    const qv_base::QvVector3& pos = creature->GetPos();
    const float dx = pos.x - record.m_fLastX, dy = pos.y - record.m_fLastY;
    // Height is left out, so movement straight up or down adds no point. The stored time stays
    // too, so the distance is tested again on the next tick.
    if (std::sqrt(dx * dx + dy * dy) < RECORD_DISTANCE) return;
    const KbxScene* scene = SceneOf(*creature);
    if (!scene) return;
    const std::string text = NodeText(*scene, pos.x, pos.y);
    // The node file goes first. If it fails, the side files and the state are left alone, and the
    // next tick tries the point again.
    if (!Append(NODE_FILE, text)) {
        SystemChat(TEXT_OPEN_FAILED_NODE);
        return;
    }
    WriteSides(*scene, *creature, "", TEXT_OPEN_FAILED);
    record.m_dwLastRecordTime = now;
    record.m_fLastX = pos.x;
    record.m_fLastY = pos.y;
    record.m_fLastZ = pos.z;
    SystemChat((text + " be recorded").c_str());
}

void CCreatureOperator_Clt::EndRecord(CGameCreature* creature, qv_base::SmartPtr<qv_base::QvLog> output) {
    if (!creature) return;
    SPathRecordState& record = creature->GetPathRecord();
    if (!record.m_bRecording) {
        Print(output, "No start recording");
        return;
    }
    // Cleared before the file is opened, so recording stops even when the end of the line cannot
    // be written.
    record.m_bRecording = false;
    record.m_dwLastRecordTime = 0;
    std::FILE* node = std::fopen(PathOf(NODE_FILE).c_str(), "ab");
    if (!node) {
        Print(output, "Failure to open file: path_node.txt");
        return;
    }
    if (const KbxScene* scene = SceneOf(*creature)) {
        const qv_base::QvVector3& pos = creature->GetPos();
        const float dx = pos.x - record.m_fLastX, dy = pos.y - record.m_fLastY;
        // A last point is added if the creature has moved on far enough since the stored one;
        // otherwise the line is just closed. A finished line looks like "10 20;11 20;" and a line
        // break.
        if (std::sqrt(dx * dx + dy * dy) > END_DISTANCE) {
            const std::string text = NodeText(*scene, pos.x, pos.y) + LINE_END;
            std::fwrite(text.data(), 1, text.size(), node);
            WriteSides(*scene, *creature, LINE_END, "Failure to open file");
            int32_t cx = 0, cy = 0;
            scene->WorldToCell(pos.x, pos.y, &cx, &cy);
            Print(output, "(%d, %d) be recorded", cx, cy);
        } else {
            std::fwrite(LINE_END, 1, 2, node);
            // The side files get their line break as well, so that their lines stay in step with
            // the node file.
            for (const char* side : SIDE_FILES) (void)Append(side, LINE_END);
        }
        record.m_fLastX = 0.0f;
        record.m_fLastY = 0.0f;
        Print(output, "end : path_node.txt");
    }
    std::fclose(node);
}

void CCreatureOperator_Clt::OnCreatureEnterWorld(CGameCreature* creature) {
    if (creature) creature->SetHook(this);
}

void CCreatureOperator_Clt::OnCreatureDie(CGameCreature* creature, CGameCreature* /*killer*/, int8_t /*kind*/) {
    // The null test is needed beside the comparison: without a user, a null creature would compare
    // equal to it.
    if (!creature || creature != static_cast<CGameCreature*>(GetUser())) return;
    if (IClientPresent* present = Present()) present->ClearActionCache();
}

void CCreatureOperator_Clt::OnCreatureKill(CGameCreature* killer, CGameCreature* /*victim*/) {
    // Here the user must be the killer; kills by others leave the cache alone.
    if (!killer || killer != static_cast<CGameCreature*>(GetUser())) return;
    if (IClientPresent* present = Present()) present->ClearActionCache();
}
