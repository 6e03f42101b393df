// Feeds arbitrary bytes to the item client's compose, smithing, identify,
// enchant, fuse and practice events while their windows stand on the sample interface: the first byte
// picks the event, the second a button of the windows to press after it, the
// rest are the event's arguments as the wire carries them. A recipe table,
// a compose skill and materials are in place, so the windows' lists, counts
// and series run. Nothing may crash, overrun, hang or leak; the windows keep
// their state from one input to the next, as a connection's would.
#include "gs_harness.h"

#include "game_expression.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_craft_tables.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "qvui_widget.h"
#include "ui_item_compose.h"
#include "ui_item_enchant.h"
#include "ui_item_fuse.h"
#include "ui_item_identify.h"
#include "ui_item_smithing.h"
#include "ui_item_update.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using qv_base::QvMemPacket;

// Takes the place of a connection: requests the windows send are written into a packet and
// dropped, while Send reports success.
class CFuzzSender : public qv_base::QvEventRemoteSender {
public:
    CFuzzSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        // The same packet is handed out each time and restarted here, so its content lasts only
        // until the next GetPacket.
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return true; }
    QvMemPacket packet{4096, 256};
};

// The first input byte, modulo the 14 entries, is the index: byte 16 gives 2,
// g_evdaz_item_compose_end. Adding or reordering entries changes which event a stored input
// reaches.
const qv_base::QvEventDef* const EVENTS[] = {
    &g_evdaz_item_compose_list,  &g_evdaz_item_compose_begin,   &g_evdaz_item_compose_end,
    &g_evdaz_item_smithing_show, &g_evdaz_item_smithing_result, &g_evdaz_item_identify_show,
    &g_evdaz_item_identify_result, &g_evdaz_bag_item_update,    &g_evdaz_bag_item_removed,
    &g_evdaz_item_enchant_show,  &g_evdaz_item_enchant_result,   &g_evdaz_item_fuse_result,
    &g_evdaz_item_update_weapon_begin, &g_evdaz_item_update_weapon_end,
};

// TestBody is empty because no test runs here; the object is used for its desktop, world and user.
// The item system lives inside it, so it must last as long as SetItemSystem's pointer is in use.
struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
    CGsItem lender;
    CFuzzSender sender;
    CGsItemClt* system = nullptr;
};

void AddClass(CGsItem& items, int32_t id, int32_t type, bool countable) {
    auto row = std::make_unique<CItemClass>();
    row->ID = id;
    row->m_Type = type;
    row->m_bCountable = countable;
    row->m_InitCount = 1;
    // Countable classes stack up to 20, the others hold a single piece.
    row->m_MaxCount = countable ? 20 : 1;
    row->m_Party = 5;
    row->Name = "Item" + std::to_string(id);
    row->Icon = "icon/head_1.tga";
    (void)items.AddItemClass(std::move(row));
}

// The static is filled by the lambda on the first call, and later calls return the same harness. A
// failed setup aborts, so a run without windows cannot pass for a good one.
CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        if (!made->StartDesktop(QV_DATA_DIR)) {
            std::fprintf(stderr, "crafting windows fuzz: the sample interface does not start\n");
            std::abort();
        }
        (void)GetGameExpression();
        AddClass(made->lender, 2501, 20, true);
        AddClass(made->lender, 2502, 20, true);
        AddClass(made->lender, 2001, 20, true);
        AddClass(made->lender, 1001, 1, false);
        AddClass(made->lender, 4001, 40, true);
        // The three recipes need skill 500 at levels 1, 2 and 3. The user gets level 2 below, so
        // row 3 asks for more than the user has. Rows 1 and 2 make the countable 2001, row 3 the
        // single 1001.
        for (int32_t id = 1; id <= 3; ++id) {
            auto row = std::make_unique<SItemCompose>();
            row->ID = id;
            row->NeedSkill = 500;
            row->NeedSkillLev = id;
            row->Product = id == 3 ? 1001 : 2001;
            row->Materials = {2501, 2502};
            row->MaterialNums = {2, 1};
            (void)made->lender.AddComposeRow(std::move(row));
        }
        SetItemSystem(&made->lender);
        auto skill = std::make_unique<CSkillClass>();
        skill->ID = 500;
        skill->Name = "Alchemy";
        (void)GetSkillSystem()->AddSkillClass(std::move(skill));
        if (!made->Start("item = CGsItemClt")) {
            std::fprintf(stderr, "crafting windows fuzz: the harness's world does not start\n");
            std::abort();
        }
        made->system = GetItemClt(&made->world);
        // The windows are checked once here; the input function then uses their pointers without
        // testing them.
        if (made->system == nullptr || made->system->GetUiCompose() == nullptr ||
            made->system->GetUiSmithing() == nullptr || made->system->GetUiIdentify() == nullptr ||
            made->system->GetUiEnchant() == nullptr || made->system->GetUiFuse() == nullptr ||
            made->system->GetUiUpdate() == nullptr) {
            std::fprintf(stderr, "crafting windows fuzz: the item windows are not made\n");
            std::abort();
        }
        // Set after Start, so requests from here on go to the sender that drops them.
        made->system->SetRemoteSender(&made->sender);
        CGameUser* user = made->user;
        user->GetItems()->InitDefaultBags();
        (void)user->GetSkills()->AddSkillById(500, false);
        if (CSkillInstance* alchemy = user->GetSkills()->GetSkill(500)) alchemy->m_cLevel = 2;
        // Cells 0 and 1 get five of 2501 each, cell 2 five of 2502 and cell 3 one 1001. At 2 and 1
        // per make, the 10 and 5 materials cover five makes. The runtime ids are fixed at 9000 to
        // 9003, so an input can name an item that exists.
        for (int32_t cell = 0; cell < 4; ++cell) {
            std::unique_ptr<CItemInstance> item = made->lender.CreateItem(cell < 2 ? 2501 : cell == 2 ? 2502 : 1001);
            if (item) {
                item->m_Count = cell < 3 ? 5 : 1;
                item->m_RuntimeId = uint32_t(9000 + cell);
                (void)user->GetItems()->AddItemAt(item, 0, 0, cell, 0);
            }
        }
        return made;
    }();
    return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes are needed for the two choices. They are replaced below by a two-byte event id, so
    // the packet is exactly as long as the input and the upper limit holds for both.
    if (size < 2 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    CFuzzHarness* harness = Harness();
    CGsItemClt* system = harness->system;
    const qv_base::QvEventDef* event = EVENTS[data[0] % std::size(EVENTS)];
    std::vector<uint8_t> bytes;
    const uint16_t id = uint16_t(event->GetRemoteID());
    // The id goes in low byte first: 0x0123 becomes 0x23, 0x01.
    bytes.push_back(uint8_t(id));
    bytes.push_back(uint8_t(id >> 8));
    bytes.insert(bytes.end(), data + 2, data + size);
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // When the bytes cannot be loaded the event is skipped, but the button is still pressed.
    if (packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) {
        GetServerClientEventSet()->SetSide(0);
        (void)harness->sender.ReceiveEvent(&packet, system);
    }
    CUiItemCompose* compose = system->GetUiCompose();
    CUiItemSmithing* smithing = system->GetUiSmithing();
    CUiItemIdentify* identify = system->GetUiIdentify();
    CUiItemEnchant* enchant = system->GetUiEnchant();
    CUiItemFuse* fuse = system->GetUiFuse();
    CUiItemUpdate* update = system->GetUiUpdate();
    // The second input byte, modulo the 15 entries, picks one: byte 17 gives 2, the compose
    // window's GetMoreButton. As with EVENTS, the order decides what a stored input does.
    ui::QvUiWidget* const buttons[] = {
        compose->GetMakeButton(),  compose->GetMakeAllButton(),  compose->GetMoreButton(), compose->GetLessButton(),
        compose->GetCancelButton(), smithing->GetOkButton(),     smithing->GetCancelButton(),
        identify->GetOkButton(),   identify->GetCancelButton(), enchant->GetOkButton(), enchant->GetCancelButton(),
        fuse->GetOkButton(),       fuse->GetCancelButton(),      update->GetOkButton(), update->GetCancelButton(),
    };
    ui::QvUiWidget* button = buttons[data[1] % std::size(buttons)];
    ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 1);
    // The click is fired on the button's event itself and not through the desktop's mouse calls,
    // so the button need not be under the mouse.
    button->EventLClick.Fire(button, &args);
    // Lets the world run after the event and the press, within the same input.
    harness->Tick(100);
    return 0;
}
