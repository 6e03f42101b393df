// Feeds arbitrary bytes to the two figure previews on the sample interface
// and the recording actor engine: the first four bytes are a school, sex,
// hair and head (any values, most outside the tables) given to the viewed
// player and the local player, the fifth picks whose equipment answer it is
// (the other player, the local one, or no one), the rest is the
// "daz_item_other_equipment_data" packet. Then both figures are rebuilt and
// drawn on a recording device. Nothing may crash, overrun, hang or leak.
#include "gs_harness.h"

#include "game_expression.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_mem_packet.h"
#include "qvg_device_null.h"
#include "qvui_widget.h"
#include "recording_actors.h"
#include "res_loader.h"
#include "role_preview.h"
#include "ui_item.h"
#include "ui_see_equipment.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using qv_base::QvMemPacket;

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
    CGsItem lender;
    CGsItemClt* system = nullptr;
    CGameCreature* other = nullptr;
    present_harness::CRecordingActors actors;
    qv_graph::QvgDeviceNull device;
};

void AddClass(CGsItem& items, int32_t id, int32_t type, bool countable) {
    auto row = std::make_unique<CItemClass>();
    row->ID = id;
    row->m_Type = type;
    row->m_bCountable = countable;
    row->m_InitCount = 1;
    row->m_MaxCount = countable ? 20 : 1;
    row->m_Party = 5;
    row->Name = "Item" + std::to_string(id);
    row->Icon = "icon/head_1.tga";
    row->m_Models[0][0] = "part_a";
    row->m_Models[3][0] = "part_b";
    (void)items.AddItemClass(std::move(row));
}

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        if (!made->StartDesktop(QV_DATA_DIR)) {
            std::fprintf(stderr, "see-equipment fuzz: the sample interface does not start\n");
            std::abort();
        }
        (void)GetGameExpression();
        for (int32_t type = 1; type <= 10; ++type) AddClass(made->lender, 1000 + type, type, type == 9);
        SetItemSystem(&made->lender);
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(QV_DATA_DIR "/local/cn/language/", QV_DATA_DIR "/local/cn/",
                               QV_DATA_DIR "/local/common/", options);
        if (!made->Start("item = CGsItemClt")) {
            std::fprintf(stderr, "see-equipment fuzz: the harness's world does not start\n");
            std::abort();
        }
        made->system = GetItemClt(&made->world);
        if (made->system == nullptr || made->system->GetUiItem() == nullptr ||
            made->system->GetUiSeeEquipment() == nullptr) {
            std::fprintf(stderr, "see-equipment fuzz: the item windows are not made\n");
            std::abort();
        }
        made->system->GetUiItem()->GetRolePreview().SetActors(&made->actors);
        made->system->GetUiSeeEquipment()->GetPreview().SetActors(&made->actors);
        made->other = dynamic_cast<CGameCreature*>(made->world.CreateObject(1005, 4242, 0, 0));
        if (made->other == nullptr) std::abort();
        // The local player wears a weapon, so every school's plan runs.
        std::unique_ptr<CItemInstance> weapon = made->lender.CreateItem(1001);
        made->user->GetEquipments()->SetEquipment(0, std::move(weapon));
        qv_graph::QvgDevice::SetDevice(&made->device);
        return made;
    }();
    return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    CFuzzHarness* harness = Harness();
    CGsItemClt* system = harness->system;
    for (CGameCreature* creature : {harness->other, static_cast<CGameCreature*>(harness->user)}) {
        creature->GetAttr().Party = int8_t(data[0]);
        creature->GetAttr().Sex = int8_t(data[1]);
        creature->GetAttr().Appearance0 = int8_t(data[2]);
        creature->GetAttr().Appearance1 = int8_t(data[3]);
    }
    const int32_t ids[] = {4242, harness->user->GetId(), 31337};
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (packet.LoadData(data + 5, int32_t(size - 5), nullptr, 0))
        system->Event_OtherEquipmentData(ids[data[4] % 3], &packet);
    CUiItem* bag = system->GetUiItem();
    CUiSeeEquipment* look = system->GetUiSeeEquipment();
    (void)bag->BuildRoleModel();
    (void)look->BuildModel();
    bag->GetRolePreview().Render(harness->device, bag->GetModelWidget()->GetRect(), {0, 0, 799, 599});
    look->GetPreview().Render(harness->device, look->GetModelWidget()->GetRect(), {0, 0, 799, 599});
    look->Refresh();
    harness->device.ClearCalls();
    harness->actors.lines.clear();
    harness->Tick(50);
    return 0;
}
