#pragma once
// Appends the auction client's texts (msg_auc* of the auction frame, its
// forms and the collection window, and the category names of
// "table/auction.csv") to the region's message.csv, and writes that table. Fixed values.
#include <string>

bool WriteSampleAuctionClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
