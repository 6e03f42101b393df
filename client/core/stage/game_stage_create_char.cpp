/*
 * Keeps the player's choices of school, sex, hair and head as plain indices and brings the 3D
 * preview in line with each change. Init fills the model and school tables that the Select and Set
 * methods then look up. SelectParty decides which scene runs, SelectSex builds an actor on that
 * scene's platform, and SetAppearance swaps skins on that actor, so each step rests on the one
 * before it. A step that finds no table entry or actor still records its index. Leave undoes the
 * steps in reverse order, while Exit and the destructor deal with the turn timer.
 */
#include "game_stage_create_char.h"

#include "client_globals.h"
#include "game_client.h"
#include "login_messages.h"
#include "present_tables.h"
#include "qv_base_events.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_process.h"
#include "qv_table.h"
#include "qvg_device.h"
#include "res_loader.h"
#include "stage_scene_engines.h"

#include <cstdlib>
#include <cstring>

using qv_base::QV_ActorInstance;

// Routes the engine's timer event to OnTurnTimer, which is how the timer started in Init reaches
// the stage.
QV_EVENT_MAP_BEGIN(CGameStageCreateChar)
QV_EVENT_HANDLER(qv_base::g_evProcTimerTick, &CGameStageCreateChar::OnTurnTimer)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameStageCreateChar, CGameStage, 0);

namespace {

// The logger may be null, so each caller tests the result before writing.
qv_base::QvLog* CreateCharLog() { return qv_base::GetLogger(); }

// AppearanceSkin returns a reference, so its fallback needs an object that outlives the call.
const std::string EMPTY;

// A whole decimal number and nothing else; false for empty or other text.
bool ParseWhole(const char* text, int32_t& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // The parse must reach the terminator: "x" stops at its first character and "3a" at the 'a',
    // and both are refused. The range test matters where long is 64 bits wide, since the cast
    // below would otherwise cut the number.
    if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = int32_t(parsed);
    return true;
}

}  // namespace

CGameStageCreateChar::CGameStageCreateChar(CGameClient* client, IStageSceneEngines* engines,
                                           qv_base::QvScriptMgr* scripts)
    : CGameStage(client), m_Scene(scripts, engines), m_pEngines(engines) {
    FillSchoolScripts();
}

// The body runs before the members are destroyed, so the model is released while the scene whose
// platform may carry it still exists. The timer was started with this object as its receiver and
// must not outlive it.
CGameStageCreateChar::~CGameStageCreateChar() {
    ReleaseRoleModel();
    if (m_nTurnTimer) qv_base::qvStopTimer(m_nTurnTimer);
}

// A null pointer from the constructor is resolved here on each call, so the other methods never
// test m_pEngines themselves.
IStageSceneEngines& CGameStageCreateChar::Engines() const {
    return m_pEngines ? *m_pEngines : CStageSceneEnginesQv::Get();
}

bool CGameStageCreateChar::Init(qv_base::QvIni* /*gameConfig*/) {
    const std::string path = GetCommonDir() + ROLE_MODEL_TABLE;
    qv_base::QvCsv table;
    if (!table.Load(path.c_str())) {
        if (qv_base::QvLog* log = CreateCharLog()) log->Error("cannot read the role model table '%s'\n", path.c_str());
        return false;
    }
    if (!LoadRoleModelTable(table)) return false;
    qv_base::QvIni none;
    // Without a client the empty ini names no party, so Init fails here.
    if (!ReadCreatableParties(m_pClient ? m_pClient->GetSpecialConfig() : none)) return false;
    if (!RegisterCmd(MSG_CREATE_ROLE_RET, this, &CGameStageCreateChar::OnRecvCreateRet, "s2c_create_char_ret"))
        return false;
    // Comes last, so an Init that fails earlier starts no timer. The test on the id keeps a
    // repeated Init from starting a second one.
    if (!m_nTurnTimer) m_nTurnTimer = qv_base::qvStartTimer(TURN_TIMER_MS, -1, this, TURN_TIMER_USER_VALUE);
    return true;
}

bool CGameStageCreateChar::LoadRoleModelTable(qv_base::QvTable& table) {
    int32_t title = 0;
    int32_t column = 0;
    if (!table.Find("party", &title, &column)) {
        if (qv_base::QvLog* log = CreateCharLog())
            log->Error("%s: no title line with a 'party' column\n", table.GetFileName().c_str());
        return false;
    }
    // The cells below are fetched by column name, so the table must know its title line before the
    // loop starts.
    table.m_iTitleLine = title;
    for (int32_t line = title + 1; line < table.GetLineCount(); ++line) {
        int32_t party = -1;
        int32_t sex = -1;
        const bool readable = ParseWhole(table.GetCellByName(line, "party"), party) &&
                              ParseWhole(table.GetCellByName(line, "sex"), sex);
        // A number that parses can still miss the arrays: party 5 equals PARTY_COUNT and is
        // refused, as is sex 2.
        if (!readable || party < 0 || party >= PARTY_COUNT || sex < 0 || sex >= SEX_COUNT) {
            if (qv_base::QvLog* log = CreateCharLog())
                log->Warn("%s: line %d: party '%s' sex '%s' is not a model of the table; skipped\n",
                          table.GetFileName().c_str(), line + 1, table.GetCellByName(line, "party"),
                          table.GetCellByName(line, "sex"));
            continue;
        }
        SNewRoleModel& model = m_aModels[size_t(party)][size_t(sex)];
        model.cSex = uint8_t(sex);
        model.strAct = table.GetCellByName(line, "act");
        model.strBodySkin = table.GetCellByName(line, "bodySkin");
        model.strHandSkin = table.GetCellByName(line, "handSkin");
        model.strFootSkin = table.GetCellByName(line, "footSkin");
        // Tells a stored model from a default one. The flags are never cleared, so loading a
        // second table adds to the first and replaces only the pairs it names.
        m_aModelKnown[size_t(party)][size_t(sex)] = true;
    }
    return true;
}

// The pointer leads into the stage's own array: it lives as long as the stage, and a later load
// changes the entry in place.
const SNewRoleModel* CGameStageCreateChar::GetRoleModelEntry(int32_t party, int32_t sex) const {
    if (party < 0 || party >= PARTY_COUNT || sex < 0 || sex >= SEX_COUNT) return nullptr;
    if (!m_aModelKnown[size_t(party)][size_t(sex)]) return nullptr;
    return &m_aModels[size_t(party)][size_t(sex)];
}

bool CGameStageCreateChar::ReadCreatableParties(qv_base::QvIni& special) {
    bool any = false;
    for (int32_t party = 0; party < PARTY_COUNT; ++party) {
        int32_t value = 0;
        (void)special.GetInt("create_party", PARTY_KEYS[party], &value);
        // Any value other than 0 counts as creatable, so 7 works like 1. The loop goes on after
        // the first hit because every flag has to be written.
        m_aCreatable[size_t(party)] = value != 0;
        any = any || value != 0;
    }
    if (!any) {
        if (qv_base::QvLog* log = CreateCharLog()) log->Error("There is no party can be created.\r\n");
    }
    return any;
}

bool CGameStageCreateChar::IsPartyCreatable(int32_t party) const {
    // The range test comes first, so callers may pass -1 or PARTY_COUNT without reading outside
    // the array.
    return party >= 0 && party < PARTY_COUNT && m_aCreatable[size_t(party)];
}

int32_t CGameStageCreateChar::GetFirstParty() const {
    for (int32_t party = 0; party < PARTY_COUNT; ++party)
        if (m_aCreatable[size_t(party)]) return party;
    return PARTY_COUNT;
}

int32_t CGameStageCreateChar::SelectParty(int32_t party) {
    if (party == m_nParty) return party;
    // The model hangs on the platform actor of the running scene, so it goes before that scene is
    // stopped and unloaded. The sex index stays, but no model returns until SelectSex is called.
    ReleaseRoleModel();
    m_Scene.Stop();
    (void)m_Scene.UnloadScript();
    m_nParty = party;
    // The party is recorded even when it is not creatable; it then has no scene. This test also
    // keeps the index into the script table within range.
    if (!IsPartyCreatable(party)) return party;
    if (m_Scene.LoadScript(m_aSchoolScripts[party].strScript.c_str())) m_Scene.Start();
    return party;
}

// The candidates go round the five parties; C++'s remainder takes the sign
// of the dividend, so from no party (-1) Next tries 0 first and Prev 3.
void CGameStageCreateChar::NextParty() {
    int32_t candidate = m_nParty;
    // The last step, k = 5, comes back to the current party, so a lone creatable school selects
    // itself and nothing restarts. With parties 1 and 3 creatable, from 1 the loop tries 2 and
    // then stops at 3.
    for (int32_t k = 1; k <= PARTY_COUNT; ++k) {
        candidate = (m_nParty + k) % PARTY_COUNT;
        if (IsPartyCreatable(candidate)) break;
    }
    (void)SelectParty(candidate);
}

void CGameStageCreateChar::PrevParty() {
    int32_t candidate = m_nParty;
    for (int32_t k = 0; k < PARTY_COUNT; ++k) {
        // Adding PARTY_COUNT keeps the dividend from going negative for a chosen party. With
        // parties 1 and 3 creatable, from 1 the candidates are 5 % 5 = 0, then 4, then 3.
        candidate = (m_nParty + PARTY_COUNT - 1 - k) % PARTY_COUNT;
        if (IsPartyCreatable(candidate)) break;
    }
    (void)SelectParty(candidate);
}

int32_t CGameStageCreateChar::SelectSex(int32_t sex) {
    ReleaseRoleModel();
    // A new model wears no hair or head skin. An old index left here would make the next
    // SetAppearance remove a skin this model never got.
    m_nHair = -1;
    m_nHead = -1;
    m_nSex = sex;
    if (sex < 0 || sex >= SEX_COUNT) return sex;
    const SNewRoleModel* entry = GetRoleModelEntry(m_nParty, sex);
    if (!entry) return sex;
    IStageSceneEngines& engines = Engines();
    QV_ActorInstance* model = engines.CreateInstance(entry->strAct.c_str());
    if (!model) return sex;
    if (!engines.LoadRelatedActs(*model) || !engines.CreateContents(*model, qv_graph::QvgDevice::GetDevice())) {
        // The instance is not yet in m_pRoleModel, so ReleaseRoleModel could not find it and it
        // has to be released here.
        engines.ReleaseInstance(model);
        return sex;
    }
    m_pRoleModel = model;
    QV_ActorInstance* platform = m_Scene.GetPlatformActor();
    // Without a platform the model is kept, but gets no skins, pose or attachment.
    if (!platform) return sex;
    for (const std::string* skin : {&entry->strBodySkin, &entry->strHandSkin, &entry->strFootSkin})
        if (!skin->empty()) (void)engines.AddSkin(*model, skin->c_str());
    (void)engines.PlayPose(*model, "wait", true, 1.0f);
    // OnTurnTimer sends the whole angle and not a step, so the sum restarts at 0 for a freshly
    // attached model.
    if (engines.AttachTo(*model, *platform, PLATFORM_BONE)) m_fTurnAngle = 0.0f;
    return sex;
}

const std::string& CGameStageCreateChar::AppearanceSkin(bool hair, int32_t index) const {
    // One index limit serves both tables, because HAIR_COUNT and HEAD_COUNT are both 5.
    if (m_nParty < 0 || m_nParty >= MAX_PARTY || m_nSex < 0 || m_nSex >= MAX_SEX || index < 0 || index >= HAIR_COUNT)
        return EMPTY;
    const auto& table = hair ? g_aRoleHair : g_aRoleHead;
    return table[m_nParty][m_nSex][index].strSkin;
}

int32_t CGameStageCreateChar::SetAppearance(bool hair, int32_t index) {
    int32_t& current = hair ? m_nHair : m_nHead;
    const int32_t count = hair ? HAIR_COUNT : HEAD_COUNT;
    // The old skin is looked up through the old index, so this must happen before current is
    // overwritten. Without a model only the index changes.
    if (m_pRoleModel && current >= 0 && current < count) {
        const std::string& skin = AppearanceSkin(hair, current);
        if (!skin.empty()) (void)Engines().RemoveSkin(*m_pRoleModel, skin.c_str());
    }
    current = index;
    if (index < 0 || index >= count) return index;
    if (m_pRoleModel) {
        const std::string& skin = AppearanceSkin(hair, index);
        if (!skin.empty()) (void)Engines().AddSkin(*m_pRoleModel, skin.c_str());
    }
    return index;
}

int32_t CGameStageCreateChar::SetHair(int32_t index) { return SetAppearance(true, index); }
int32_t CGameStageCreateChar::SetHead(int32_t index) { return SetAppearance(false, index); }

// From no choice (-1) the previous one is the last, as from 0.
void CGameStageCreateChar::NextHair() { (void)SetHair(m_nHair >= HAIR_COUNT - 1 ? 0 : m_nHair + 1); }
void CGameStageCreateChar::PrevHair() { (void)SetHair(m_nHair <= 0 ? HAIR_COUNT - 1 : m_nHair - 1); }
void CGameStageCreateChar::NextHead() { (void)SetHead(m_nHead >= HEAD_COUNT - 1 ? 0 : m_nHead + 1); }
void CGameStageCreateChar::PrevHead() { (void)SetHead(m_nHead <= 0 ? HEAD_COUNT - 1 : m_nHead - 1); }

bool CGameStageCreateChar::SendCreateRole(const char* name) {
    // No request for a school or sex not chosen: the fields would go out as 255.
    if (!m_pClient || !name || !IsPartyCreatable(m_nParty) || m_nSex < 0 || m_nSex >= SEX_COUNT) {
        if (qv_base::QvLog* log = CreateCharLog()) log->Error("create role: no school or sex chosen\n");
        return false;
    }
    qv_base::QvMemPacket* packet = GetMemPacket();
    // A choice of -1 would become 255 in a byte, so it goes out as 0.
    const auto field = [](int32_t value) { return value < 0 ? uint8_t(0) : uint8_t(value); };
    // The head goes before the hair. Send is reached only when the whole message was written.
    return WriteCreateRole(packet, name, uint8_t(m_nParty), uint8_t(m_nSex), field(m_nHead), field(m_nHair)) &&
           m_pClient->Send(packet);
}

void CGameStageCreateChar::OnTurnTimer(int32_t /*timerId*/, int32_t userValue, int32_t /*elapsedMs*/) {
    if (userValue != TURN_TIMER_USER_VALUE || m_nTurnDirection == 0 || !m_pRoleModel) return;
    // One fixed step for each tick, whatever time has passed: holding -1 for two ticks takes the
    // angle from 0 to -0.2.
    m_fTurnAngle += float(m_nTurnDirection) * TURN_STEP;
    Engines().SetRotation(*m_pRoleModel, 0.0f, 0.0f, m_fTurnAngle);
}

// May be called with no model, and clearing the pointer makes a second call harmless.
void CGameStageCreateChar::ReleaseRoleModel() {
    if (!m_pRoleModel) return;
    Engines().ReleaseInstance(m_pRoleModel);
    m_pRoleModel = nullptr;
}

void CGameStageCreateChar::Tick(int32_t ms) { m_Scene.Tick(ms); }

void CGameStageCreateChar::Render(qv_graph::QvgDevice* device) {
    m_Scene.Render(device);
    // The two role hooks run even when there is no model, so the scene always sees them as a pair.
    m_Scene.BeforeRenderRole(device);
    if (m_pRoleModel && device) {
        Engines().Render(*m_pRoleModel, *device, 2);
        Engines().Render(*m_pRoleModel, *device, 1);
    }
    m_Scene.AfterRenderRole(device);
}

void CGameStageCreateChar::Exit() {
    if (m_nTurnTimer) qv_base::qvStopTimer(m_nTurnTimer);
    // The cleared id keeps the destructor from stopping the timer twice and lets a later Init
    // start a new one.
    m_nTurnTimer = 0;
}

// Hair and head come off first, because finding their skin names needs the party, the sex and the
// model that the later lines clear.
void CGameStageCreateChar::Leave() {
    (void)SetHair(-1);
    (void)SetHead(-1);
    ReleaseRoleModel();
    m_nSex = -1;
    if (m_nParty != -1) {
        m_Scene.Stop();
        (void)m_Scene.UnloadScript();
        m_nParty = -1;
    }
}

void CGameStageCreateChar::SetActive(bool active) {
    IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr;
    if (!ui) return;
    if (active) {
        ui->ShowLayer(3);
    } else {
        ui->HideLayer(3);
    }
}

void CGameStageCreateChar::OnMouseWheel(int delta, int /*x*/, int /*y*/) { m_Scene.OnMouseWheel(delta); }
void CGameStageCreateChar::OnLButtonDown(int x, int y) { m_Scene.OnMouseLDown(x, y); }
void CGameStageCreateChar::OnLButtonUp(int x, int y) { m_Scene.OnMouseLUp(x, y); }
void CGameStageCreateChar::OnLDrag(int x, int y, int dx, int dy) { m_Scene.OnMouseLDrag(x, y, dx, dy); }
void CGameStageCreateChar::OnRDrag(int x, int y, int dx, int dy) { m_Scene.OnMouseRDrag(x, y, dx, dy); }
void CGameStageCreateChar::OnKeyDown(uint8_t key) { m_Scene.OnKeyDown(key); }

int CGameStageCreateChar::OnRecvCreateRet(qv_base::QvMemPacket* packet) {
    uint8_t result = 0;
    // A missing result byte gives 1, and neither the stage change nor the event happens.
    if (!packet || !packet->ReadValue(result)) return 1;
    // The switch comes before the event, so listeners already find the selection stage current.
    if (result == 0 && m_pClient) m_pClient->SetStage("gs_select_char");
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evCreateRole, int8_t(result));
    return 0;
}
