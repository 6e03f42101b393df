#pragma once
// Writes the sample chat window's tables and pictures under a data folder:
// local/common/gs_chat/channel_page.csv (the chat tabs: "all" and
// "private", with the channels each hides and the filter boxes it locks),
// local/common/gs_chat/face_info.csv (eight faces, three of them animated
// over two frames), ui/chat_face.tga (the faces' sheet: 20-pixel faces, the
// first frames in row 0 and the second frames below them) and ui/ky_001.tga
// (the roll button's highlight at 143,168 to 163,187). Fixed content: a rerun
// writes the same bytes.
#include <string>

// Face sheet layout.
inline constexpr int CHAT_FACE_SIZE = 20;
inline constexpr int CHAT_FACE_COUNT = 8;

// False with the reason in error when a file cannot be written.
bool WriteSampleChatWindowData(const std::string& dataDir, std::string* error);
// The colour (R, G, B) of face id's disc in the sheet.
void ChatFaceColor(int id, unsigned char rgb[3]);
