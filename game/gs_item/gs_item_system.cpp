/*
 * Loads the item tables and the smithing settings and makes, colours, reads and copies item
 * instances on top of them. Init builds the tables in a fixed order and runs the Lua script last;
 * LoadSettings then copies the script's globals into one settings record shared by the whole
 * process. The creating methods look a class up in the item table, fill a new instance and draw
 * its colour attributes from the attribute manager. Tables are held by shared pointers so that two
 * systems can serve one copy, while the script belongs to the system that loaded it. Before Init
 * and after Shutdown, class lookups find nothing and CreateItem returns null.
 */
#include "gs_item_system.h"

#include "gs_item_script_registrar.h"

#include "gs_item_instance.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"

namespace {

// Borrowed, not owned. While it is null, GetItemSystem falls back to its own static instance.
CGsItem* g_pItemSystem = nullptr;

// Appends a Lua table's values, in ascending key order, as unsigned numbers.
void AppendList(const qv_base::QvScriptValue& value, std::vector<uint32_t>& out) {
    for (const auto& [key, entry] : value.GetTableRef()) {
        (void)key;
        double number = 0;
        entry.GetFloat(number);
        // Going through int64_t keeps a negative number defined: -1 becomes 4294967295, whereas
        // converting a negative double straight to an unsigned type is undefined.
        out.push_back(uint32_t(int64_t(number)));
    }
}

}  // namespace

SItemSmithingSettings& GetItemSmithingSettings() {
    // Built on the first call and shared by every CGsItem in the process, so the values outlive
    // Shutdown and carry over to the next Init.
    static SItemSmithingSettings settings;
    return settings;
}

uint32_t SItemSmithingSettings::GetFailCounterAdd(int32_t level) const {
    // The sign is tested before the cast, because a negative level cast to size_t would become a
    // huge index. With nine entries, levels 0 to 8 have a value and level 9 gives 0.
    return level >= 0 && size_t(level) < ItemSmithing_FailCounter_Add.size() ? ItemSmithing_FailCounter_Add[size_t(level)]
                                                                              : 0;
}

bool SItemSmithingSettings::GetFailCounterClear(int32_t level) const {
    return level >= 0 && size_t(level) < ItemSmithing_FailCounter_Clear.size() &&
           ItemSmithing_FailCounter_Clear[size_t(level)] != 0;
}

uint16_t SItemSmithingSettings::GetPlusAttrib(bool trump, int32_t level) const {
    // Element 0 is level 1.
    const std::vector<uint32_t>& list = trump ? ItemSmithing_PlusAttrib_Trump : ItemSmithing_PlusAttrib_Armor;
    // The bound is inclusive because the index is one lower than the level: with nine entries,
    // level 9 reads element 8, and levels 0 and 10 both give 0.
    return level >= 1 && size_t(level) <= list.size() ? uint16_t(list[size_t(level - 1)]) : 0;
}

uint64_t CItemGuidMaker::Compose(uint32_t seconds, uint32_t serial, uint64_t prefix) {
    // Starts from the whole prefix and then overwrites its time and serial, so whatever the prefix
    // held in those two fields is lost and the rest is kept.
    SGuid guid = SGuid::From64(prefix);
    guid.SetTime(seconds);
    guid.SetSerial(serial);
    return guid.Get64();
}

CGsItem::CGsItem() = default;

CGsItem::~CGsItem() {
    m_pItemTable.reset();
    m_pAttribMgr.reset();
    m_pComposeMgr.reset();
    m_pSmithingMgr.reset();
    m_pEggRewardMgr.reset();
    m_pSuitMgr.reset();
    m_pDecomposeMgr.reset();
    // Without this GetItemSystem would go on returning a destroyed object. The comparison leaves
    // another system in place if that one has been installed since.
    if (g_pItemSystem == this) g_pItemSystem = nullptr;
}

uint32_t CGsItem::GetNow() const { return qv_base::qvNowSeconds; }

// Reads the table in two passes: the rows from the common folder, then the language file over the
// same table, which supplies texts such as the name. The new table replaces the old one before
// anything is read, so after a failure the member holds the unfinished table until Shutdown drops
// it.
bool CGsItem::LoadItemTable() {
    m_pItemTable = std::make_unique<CGameResTableItem>();
    const std::string path = m_Dirs.common + "table/item.csv";
    if (!m_pItemTable->LoadResTable(path.c_str(), false, GetItemTextLookup(), "table")) {
        ReleaseLogError("\xB3\xF5\xCA\xBC\xBB\xAF [Item] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n");
        return false;
    }
    const std::string descPath = m_Dirs.language + "item_desc.csv";
    if (!m_pItemTable->LoadResTable(descPath.c_str(), true)) {
        ReleaseLogError("\xB3\xF5\xCA\xBC\xBB\xAF [Item] \xD3\xEF\xD1\xD4\xB3\xF6\xB4\xED\n");
        return false;
    }
    return true;
}

// Each step returns at once on failure and leaves what was already built in the members, so a
// caller whose Init failed still calls Shutdown to release it.
bool CGsItem::Init() {
    if (!LoadItemTable()) return false;
    m_pAttribMgr = std::make_unique<CItemAttribMgr>();
    if (!m_pAttribMgr->Init(m_Dirs.common)) {
        ReleaseLogError("[CGsItem::Init] Attrib Init Error!\n");
        return false;
    }
    m_pComposeMgr = std::make_unique<CItemComposeMgr>();
    if (!m_pComposeMgr->Init(m_Dirs.common)) {
        ReleaseLogError("[CGsItem::Init] ItemCompose Init Error!\n");
        return false;
    }
    // The script is read only in the last step: the smithing check sees the
    // maximum level in force before this Init.
    m_pSmithingMgr = std::make_unique<CItemSmithingMgr>();
    if (!m_pSmithingMgr->LoadResource(m_Dirs.local, GetItemSmithingSettings().ItemMaxSmithingLevel)) {
        ReleaseLogError("[CGsItem::Init] ItemSmithing Init Error!\n");
        return false;
    }
    m_pEggRewardMgr = std::make_unique<CItemEggRewardMgr>();
    if (!m_pEggRewardMgr->LoadResource(m_Dirs.common)) {
        ReleaseLogError("[CGsItem::Init] ItemEggReward Init Error!\n");
        return false;
    }
    m_pSuitMgr = std::make_unique<CItemSuitMgr>();
    // Needs the loaded item table, since a suit names its pieces by class id. The class rows get
    // their suit pointer from this step, and TakeColourRow reads that pointer later.
    if (!m_pSuitMgr->LoadResource(m_Dirs.common, m_Dirs.language, *m_pItemTable)) {
        ReleaseLogError("[CGsItem::Init] ItemSuit Init Error!\n");
        return false;
    }
    m_pDecomposeMgr = std::make_unique<CItemDecomposeMgr>();
    if (!m_pDecomposeMgr->Init(m_Dirs.common)) {
        ReleaseLogError("[CGsItem::Init] ItemDecompose Init Error!\n");
        return false;
    }
    std::string path = m_Dirs.local + "config/item.lua";
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    // The locale's script wins when it exists. The common one is used otherwise, and also when
    // there is no engine file system to ask.
    if (!fs || !fs->FileExists(path.c_str())) path = m_Dirs.common + "config/item.lua";
    m_pItemScript = m_pScriptMgr ? m_pScriptMgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pItemScript) {
        ReleaseLogError("[CGsItem::Init] Load item.lua ERROR!\n");
        return false;
    }
    (void)RegisterAIScriptSet(m_pItemScript);
    return LoadSettings();
}

// A global that is absent or of another type leaves its setting as it was. The method fails only
// when one of the four per-level lists is too short for the maximum level.
bool CGsItem::LoadSettings() {
    SItemSmithingSettings& s = GetItemSmithingSettings();
    qv_base::QvScriptValue value;
    // Clears the shared value before each read, so that nothing from the previous global can be
    // mistaken for this one.
    auto read = [this, &value](const char* name, qv_base::QvScriptValue::Type type) {
        value.Clear();
        return m_pItemScript->GetGlobal(name, &value) == 0 && value.GetType() == type;
    };
    using Type = qv_base::QvScriptValue::Type;
    if (read("ItemMaxSmithingLevel", Type::TYPE_NUMBER)) value.GetInt(s.ItemMaxSmithingLevel);
    if (read("ItemEffectSmithingLevel", Type::TYPE_NUMBER)) value.GetInt(s.ItemEffectSmithingLevel);
    if (read("ItemSmithing_FailCounter_Enable", Type::TYPE_BOOL)) value.GetBool(s.ItemSmithing_FailCounter_Enable);
    if (read("ItemSmithing_FailCounter_MaxAdd", Type::TYPE_NUMBER)) value.GetDWord(s.ItemSmithing_FailCounter_MaxAdd);
    if (read("ItemSmithing_TrumpMaxEffect", Type::TYPE_STRING)) value.GetText(s.ItemSmithing_TrumpMaxEffect);
    if (read("ItemSmithing_TrumpMaxLink", Type::TYPE_STRING)) value.GetText(s.ItemSmithing_TrumpMaxLink);
    if (read("ItemSmithing_ArmorMaxEffect", Type::TYPE_STRING)) value.GetText(s.ItemSmithing_ArmorMaxEffect);
    if (read("ItemSmithing_ArmorMaxLink", Type::TYPE_STRING)) value.GetText(s.ItemSmithing_ArmorMaxLink);
    // The four lists have no built-in default, so on fresh settings a script that omits one of
    // them fails the size checks below unless the maximum level is 0 or less.
    if (read("ItemSmithing_FailCounter_Add", Type::TYPE_TABLE)) AppendList(value, s.ItemSmithing_FailCounter_Add);
    if (read("ItemSmithing_FailCounter_Clear", Type::TYPE_TABLE)) AppendList(value, s.ItemSmithing_FailCounter_Clear);
    if (read("ItemSmithing_PlusAttrib_Trump", Type::TYPE_TABLE)) AppendList(value, s.ItemSmithing_PlusAttrib_Trump);
    if (read("ItemSmithing_PlusAttrib_Armor", Type::TYPE_TABLE)) AppendList(value, s.ItemSmithing_PlusAttrib_Armor);

    // Clamped at 0 because a negative level would turn into an enormous size_t and no list could
    // pass.
    const size_t n = size_t(std::max(0, s.ItemMaxSmithingLevel));
    // These lists start at level 0, so with a maximum of 9 their nine entries cover levels 0 to 8,
    // the levels from which an item can still rise.
    if (s.ItemSmithing_FailCounter_Add.size() < n || s.ItemSmithing_FailCounter_Clear.size() < n) {
        ReleaseLogError("[CGsItem::Init] sizeof(ItemSmithing_FailCounter_Add\xBB\xF2\xD5\xDFg_ItemSmithing_FailCounter_"
                        "Clear) < ItemMaxSmithingLevel");
        return false;
    }
    // These lists start at level 1, so the same nine entries cover the levels reached, 1 to 9.
    if (s.ItemSmithing_PlusAttrib_Trump.size() < n || s.ItemSmithing_PlusAttrib_Armor.size() < n) {
        ReleaseLogError("[CGsItem::Init] sizeof(ItemSmithing_PlusAttrib_Trump\xBB\xF2\xD5\xDFItemSmithing_PlusAttrib_"
                        "Armor) < ItemMaxSmithingLevel");
        return false;
    }
    return true;
}

bool CGsItem::ShareTablesOf(const CGsItem& other) {
    // Sharing with itself would set the shared flag on the script's owner, and Shutdown would then
    // never unload the script. A refusal changes nothing.
    if (&other == this || !other.m_pItemTable) return false;
    m_pItemTable = other.m_pItemTable;
    m_pAttribMgr = other.m_pAttribMgr;
    m_pComposeMgr = other.m_pComposeMgr;
    m_pSmithingMgr = other.m_pSmithingMgr;
    m_pEggRewardMgr = other.m_pEggRewardMgr;
    m_pSuitMgr = other.m_pSuitMgr;
    m_pDecomposeMgr = other.m_pDecomposeMgr;
    m_pItemScript = other.m_pItemScript;
    // Tells Shutdown that the script is not this system's to unload.
    m_bSharedTables = true;
    return true;
}

// Works after a failed Init and when called twice, because each member may already be null. Only
// this system's hold on the tables is dropped; a system sharing them keeps them. The process-wide
// settings and the installed system pointer are not touched.
void CGsItem::Shutdown() {
    m_pItemTable.reset();
    m_pAttribMgr.reset();
    m_pComposeMgr.reset();
    m_pSmithingMgr.reset();
    m_pEggRewardMgr.reset();
    m_pSuitMgr.reset();
    m_pDecomposeMgr.reset();
    // A shared script stays loaded for the system that read it.
    if (m_pItemScript && m_pScriptMgr && !m_bSharedTables) m_pScriptMgr->UnloadScript(m_pItemScript);
    m_pItemScript = nullptr;
    // Lets a script loaded by a later Init be unloaded again by the Shutdown that follows it.
    m_bSharedTables = false;
}

const CItemClass* CGsItem::FindItemClass(int32_t classId) const {
    return m_pItemTable ? m_pItemTable->Find(classId) : nullptr;
}

int32_t CGsItem::GetItemClassValue(int32_t classId) const {
    const CItemClass* row = FindItemClass(classId);
    // An unknown class gives 0, which cannot be told apart from a row whose value is 0.
    return row ? row->m_Value : 0;
}

int32_t CGsItem::GetItemClassType(int32_t classId) const {
    const CItemClass* row = FindItemClass(classId);
    return row ? row->m_Type : 0;
}

CItemClass* CGsItem::AddItemClass(std::unique_ptr<CItemClass> row) {
    if (!m_pItemTable) m_pItemTable = std::make_unique<CGameResTableItem>();
    // The id is read before the call because the order in which arguments are evaluated is not
    // fixed: the row could already be moved from when its id is read. The row must not be null.
    const int32_t id = row->ID;
    return m_pItemTable->Add(id, std::move(row));
}

const SAttribAddtion* CGsItem::AddAttrib(std::unique_ptr<SAttribAddtion> row) {
    if (!m_pAttribMgr) m_pAttribMgr = std::make_unique<CItemAttribMgr>();
    const int32_t id = row->ID;
    const SAttribAddtion* added = m_pAttribMgr->GetTable().Add(id, std::move(row));
    // FileRows is given no row, so it has to run once the new one is in the table.
    m_pAttribMgr->FileRows();
    return added;
}

const SItemCompose* CGsItem::AddComposeRow(std::unique_ptr<SItemCompose> row) {
    if (!m_pComposeMgr) m_pComposeMgr = std::make_unique<CItemComposeMgr>();
    const int32_t id = row->ID;
    return m_pComposeMgr->GetTable().Add(id, std::move(row));
}

const SItemSmithing* CGsItem::AddSmithingRow(std::unique_ptr<SItemSmithing> row) {
    if (!m_pSmithingMgr) m_pSmithingMgr = std::make_unique<CItemSmithingMgr>();
    const int32_t id = row->ID;
    return m_pSmithingMgr->GetTable().Add(id, std::move(row));
}

const SItemDecompose* CGsItem::AddDecomposeRow(std::unique_ptr<SItemDecompose> row) {
    if (!m_pDecomposeMgr) m_pDecomposeMgr = std::make_unique<CItemDecomposeMgr>();
    const int32_t id = row->ID;
    return m_pDecomposeMgr->GetTable().Add(id, std::move(row));
}

// Drops the classes and the attributes only; the crafting, egg and suit managers and the script
// stay until Shutdown.
void CGsItem::ClearItemClasses() {
    m_pItemTable.reset();
    m_pAttribMgr.reset();
}

const char* CGsItem::GetItemTypeKey(int32_t type) {
    static const char* const keys[] = {"MSG_ITEM_TYPE_UNKNOWN", "MSG_ITEM_TYPE_1", "MSG_ITEM_TYPE_2",
                                       "MSG_ITEM_TYPE_3",       "MSG_ITEM_TYPE_4", "MSG_ITEM_TYPE_5",
                                       "MSG_ITEM_TYPE_6",       "MSG_ITEM_TYPE_ERROR"};
    return type >= 1 && type <= 7 ? keys[type] : keys[0];
}

// Without an installed source each system counts for itself from 1, so ids are unique across
// systems only if they share a source.
uint32_t CGsItem::NextRuntimeId() { return m_pRuntimeIds ? m_pRuntimeIds() : m_dwNextRuntimeId++; }

std::unique_ptr<CItemInstance> CGsItem::NewItemInstance() const { return std::make_unique<CItemInstance>(); }

std::unique_ptr<CItemInstance> CGsItem::CreateItem(int32_t classId, int32_t color, int32_t bind, int32_t level,
                                                   uint32_t lifetime) {
    const CItemClass* row = FindItemClass(classId);
    if (!row) return nullptr;
    std::unique_ptr<CItemInstance> item = NewItemInstance();
    // Set before any colouring, because SetItemColor and SetItemColorAttrib ask the item for its
    // class instead of being handed the row.
    item->m_ClassId = uint16_t(classId);
    item->m_RuntimeId = NextRuntimeId();
    item->GetItemClass();
    item->m_Guid = MakeGuid();
    // A row with a default attribute overrides the caller's colour: asking for colour 5 on a row
    // with default colour 3 and default attribute 12 gives colour 3 with attribute 12. If the
    // default colour is 0, no colour is set here.
    if (color == 0 || row->DefaultAttrib != 0) {
        if (row->DefaultColor != 0) {
            if (row->DefaultAttrib != 0) SetItemColorAttrib(item.get(), row->DefaultColor, row->DefaultAttrib);
            else SetItemColor(item.get(), row->DefaultColor);
        }
    } else {
        // The result is not checked, so a colour outside 1 to 7 still yields an item, just without
        // that colour.
        SetItemColor(item.get(), color);
    }
    // A level outside 1 to 99 means the class's own level, so both 0 and 120 fall back to the row.
    item->m_Level = uint8_t(level >= 1 && level <= 99 ? level : row->m_ItemLevel);
    item->m_UpgradeLevel = 1;
    item->m_SmithingLevel = 0;
    if (bind >= 0 && bind <= 3) item->m_Bind = bind;
    // Turns a duration into a point in time: a lifetime of 3600 at second 1000 expires at 4600. A
    // lifetime of 0 leaves the instance's own value.
    if (lifetime != 0) item->m_ExpireTime = GetNow() + lifetime;
    if (row->m_bCountable) item->m_Count = uint8_t(row->m_InitCount);
    ++m_nCreated;
    // Runs last so that the hook sees the level, bind, expiry and count already filled in. The
    // pointer is borrowed, as ownership goes to the caller.
    if (m_pCreatedHook) m_pCreatedHook(item.get());
    return item;
}

std::unique_ptr<CItemInstance> CGsItem::CreateItemEx(int32_t classId, int32_t color, int32_t attribId, int32_t bind,
                                                     int32_t level, uint32_t lifetime) {
    // Colour 0 lets the class defaults apply first; a non-zero colour then replaces them, so here
    // the caller's choice wins even over a default attribute. With colour 0 the attribute id is
    // ignored. The created hook has already run by the time the colour below is set.
    std::unique_ptr<CItemInstance> item = CreateItem(classId, 0, bind, level, lifetime);
    if (item && color != 0) {
        if (attribId != 0) SetItemColorAttrib(item.get(), color, attribId);
        else SetItemColor(item.get(), color);
    }
    return item;
}

namespace {

void TakeColourRow(CItemInstance* item, const CItemClass* row, const SAttribAddtion* attrib) {
    item->m_ColorAttrib = attrib->ID;
    item->GetColorAttrib();
    // The later rules override the earlier ones. A level 10 suit piece with four attribute lines
    // and a default number of 2 goes from 1 to 4 and ends at 2. If no rule applies, no line is
    // identified.
    item->m_IdentifiedLines = 0;
    if (item->GetItemLevel() <= 15) item->m_IdentifiedLines = 1;
    if (row->m_pSuit) item->m_IdentifiedLines = uint8_t(attrib->GetLineCount());
    if (row->DefaultAttribNum != 0) item->m_IdentifiedLines = row->DefaultAttribNum;
}

}  // namespace

bool CGsItem::SetItemColor(CItemInstance* item, int32_t color) {
    if (!item || color <= 0 || color > 7) return false;
    const CItemClass* row = item->GetItemClass();
    if (!row) return false;
    // The colour is stored before an attribute row is looked for, so false can also mean that the
    // colour changed but no row matched the class's party, type and factor.
    item->m_Color = color;
    const SAttribAddtion* attrib =
        m_pAttribMgr ? m_pAttribMgr->RandomAttrib(row->m_Party, row->m_Type, row->Factor, color) : nullptr;
    if (!attrib) return false;
    TakeColourRow(item, row, attrib);
    return true;
}

bool CGsItem::SetItemColorAttrib(CItemInstance* item, int32_t color, int32_t attribId) {
    if (!item || color <= 0 || color > 7 || attribId == 0) return false;
    const CItemClass* row = item->GetItemClass();
    const SAttribAddtion* attrib = m_pAttribMgr ? m_pAttribMgr->Find(attribId) : nullptr;
    // Everything is checked before the item is touched, so here false means it is unchanged.
    if (!row || !attrib) return false;
    item->m_Color = color;
    TakeColourRow(item, row, attrib);
    return true;
}

std::unique_ptr<CItemInstance> CGsItem::CreateItemFromPacket(qv_base::QvMemPacket* packet, bool brief) {
    // The serialize routines serve both directions, so a packet in write mode would be written to
    // instead of read.
    if (!packet || packet->GetMode() != qv_base::QvMemPacket::MODE_READ) return nullptr;
    std::unique_ptr<CItemInstance> item = NewItemInstance();
    // The flag has to match the form the packet was written in. An item that fails to read is
    // dropped, so callers never get a half-filled one.
    const bool ok = brief ? item->SerializeBrief(packet) : item->SerializeNet(packet);
    if (!ok) item.reset();
    return item;
}

std::unique_ptr<CItemInstance> CGsItem::CreateItemFromDatabase(qv_base::QvMemPacket* packet) {
    if (!packet || packet->GetMode() != qv_base::QvMemPacket::MODE_READ) return nullptr;
    std::unique_ptr<CItemInstance> item = NewItemInstance();
    if (!item->SerializeDatabase(packet)) item.reset();
    return item;
}

// Copies through the database form, so the clone carries what that form stores. It bypasses
// CreateItem: the created count does not rise and the hook is not called.
std::unique_ptr<CItemInstance> CGsItem::CloneItem(const CItemInstance* item) {
    if (!item) return nullptr;
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::DEFAULT_BYTES, qv_base::QvMemPacket::DEFAULT_BITS);
    packet.BeginWrite();
    // Writing does not change the item; the form routine is shared with reading.
    if (!const_cast<CItemInstance*>(item)->SerializeDatabase(&packet)) return nullptr;
    const int32_t bytes = packet.GetContentBytes();
    // The bytes are copied out first because LoadData fills the very packet whose buffer they come
    // from.
    std::vector<uint8_t> copy(packet.GetBuffer(), packet.GetBuffer() + bytes);
    if (!packet.LoadData(copy.data(), bytes, nullptr, 0)) return nullptr;
    std::unique_ptr<CItemInstance> clone = CreateItemFromDatabase(&packet);
    // Replaces the guid so that original and clone are not taken for the same item.
    if (clone) clone->m_Guid = MakeGuid();
    return clone;
}

CGsItem* GetItemSystem() {
    if (g_pItemSystem) return g_pItemSystem;
    // Constructed on the first call that finds nothing installed. It has no tables until someone
    // runs Init on it or adds rows.
    static CGsItem own;
    return &own;
}

// Takes no ownership. The system must stay alive while installed; its destructor clears the
// pointer if it is still the installed one.
void SetItemSystem(CGsItem* system) { g_pItemSystem = system; }

std::unique_ptr<CItemInstance> CreateItemFromString(const char* text) {
    std::unique_ptr<CItemInstance> item = GetItemSystem()->NewItemInstance();
    if (!item->LoadFromCreateString(text)) item.reset();
    return item;
}
