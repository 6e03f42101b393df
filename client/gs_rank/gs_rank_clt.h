#pragma once
// CGSRankClt: the client side of the rank system ("rank"). It keeps the
// client's copy of the four rankings the player browses (character level,
// god level, main-trump and defend equipment), sends the page requests and
// the equipment registration, and owns the rank window. An equipment group
// holds up to ten pages the server sent together; a request for a page the
// group already holds is answered from it without traffic. Guild rankings are
// the guild client's and only shown in the same window. Main thread only.
#include "gs_rank.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>

class CGSRankCltUI;
class CItemInstance;
namespace qv_base {
class QvMemPacket;
}

class CGSRankClt : public CGSRank {
    QV_OBJECT_DECLARE(CGSRankClt)

public:
    // Where the system chat lines go (flags, channel); the default is the
    // chat's system messages.
    using Announce = void (*)(const std::string& text, uint32_t flags, uint32_t channel);
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;

    CGSRankClt();
    ~CGSRankClt() override;

    // The shared settings, then the window when the interface has a desktop
    // (a layout that lacks one of its widgets stops the start).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Requests; each answers whether an event went out or a held page was
    // put on show. A negative index sends nothing.
    bool RequestLevRankPage(int32_t rankIndex);
    bool RequestLevRankByName(const char* name);
    bool RequestGodLevRankPage(int32_t rankIndex);
    // An index inside the group's held pages shows that page at once unless
    // forced; an index outside the ranking's length sends nothing.
    bool RequestMainTrumpRank(int32_t rankIndex, bool force);
    bool RequestDefendEquipRank(int32_t rankIndex, bool force);
    bool RegisterEquipment(int32_t itemId, bool hideName, bool hidePoint);

    // The server's answers. A page that does not read keeps the lines read
    // before the fault; "RefreshRankResult" is raised either way.
    void OnLevRankPageRet(qv_base::QvMemPacket* packet);
    void OnGodLevRankPageRet(qv_base::QvMemPacket* packet);
    void OnMainTrumpRankGroupRet(qv_base::QvMemPacket* packet);
    void OnDefendEquipRankGroupRet(qv_base::QvMemPacket* packet);
    // The server's events the window answers: they come to this system (a
    // system's events reach only it) and go on to the window.
    void OnRankErrorCode(int32_t code);
    void OnRegisterEquipment();

    // Read access for the window; an index outside the lines gives 0, an
    // empty text or null.
    const SRankLevPage& GetLevPage() const { return m_LevPage; }
    const SRankLevPage& GetGodLevPage() const { return m_GodLevPage; }
    // The page on show of an equipment group (0 main trump, 1 defend equipment).
    const SRankEquipPage& GetEquipPage(int32_t group) const;
    static const SRankLevLine* LevLine(const SRankLevPage& page, int32_t index);
    static const SRankEquipLine* EquipLine(const SRankEquipPage& page, int32_t index);
    const SRankEquipGroup& GetEquipGroup(int32_t group) const { return group == 0 ? m_MainTrump : m_DefendEquip; }
    int32_t GetShownEquipPage(int32_t group) const { return group == 0 ? m_nMainTrumpShown : m_nDefendEquipShown; }

    CGSRankCltUI* GetUi() const { return m_pGSRankCltUI.get(); }
    // The process-wide rank client (the last made, until it goes), or null.
    static CGSRankClt* GetClient();
    static void SetAnnounce(Announce announce);
    static void Announce_(const std::string& text);

private:
    bool RequestEquipRank(int32_t group, int32_t rankIndex, bool force);
    void OnEquipGroupRet(int32_t group, qv_base::QvMemPacket* packet);
    static void RaiseRefresh();

    CNetSysEventClient m_Sender;
    std::unique_ptr<CGSRankCltUI> m_pGSRankCltUI;
    SRankLevPage m_LevPage;
    SRankLevPage m_GodLevPage;
    SRankEquipGroup m_MainTrump;
    SRankEquipGroup m_DefendEquip;
    int32_t m_nMainTrumpShown = 0;     // index (0..9) of the page on show
    int32_t m_nDefendEquipShown = 0;
};

// The world's "rank" system, or null.
CGSRankClt* GetRankClient(CGameWorld* world);
