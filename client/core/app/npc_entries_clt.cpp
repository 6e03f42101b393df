/*
 * Fills the NPC entry table through one registration call per group of entries; a new shared
 * system needs its call added here.
 */
#include "npc_entries_clt.h"

#include "gs_auction.h"
#include "gs_bank.h"
#include "gs_business.h"
#include "guild_entries.h"
#include "gs_mail.h"
#include "gs_rank.h"
#include "gs_school.h"
#include "gs_war.h"

void RegisterSharedNpcEntries() {
    RegisterShopEntry();
    RegisterBankEntry();
    RegisterAuctionEntries();
    RegisterMailEntry();
    RegisterGuildEntries();
    RegisterRankEntries();
    RegisterSchoolEntries();
    RegisterWarEntries();
}
