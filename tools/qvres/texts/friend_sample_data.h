#pragma once
// The friend client's sample data: its message texts (the connection
// window's titles, columns, states and hint, the add boxes, the friends'
// enter and leave notices) and its six popup-menu rows, appended to
// local/<region>/table/popmenu.csv after the frames' table is written.
// Fixed content, GBK texts.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& SampleFriendTexts();
// False with the reason in error when the table cannot be appended to.
bool WriteSampleFriendPopupRows(const std::string& dataDir, const std::string& region, std::string* error);
