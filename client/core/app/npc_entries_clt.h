#pragma once
// Files the dialogue entries of the shared game systems in the NPC entry
// table before the world makes its NPCs: "shop", "bank", "auction",
// "auction_get", "mail", the nine guild keywords, "registerequip", "rtl",
// "graduate", "tptc" and "war". Main thread only.
void RegisterSharedNpcEntries();
