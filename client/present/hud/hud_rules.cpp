/*
 * Works out what a head-up display shows from plain values: levels, health, texts, war sides and
 * line sizes. The functions keep no state between calls; all but two hand back their result by
 * value. HudFormatGuildLine fills the caller's buffer and relies on HudCutText for the cut, and
 * HudPlaceLines2D writes its answers into the caller's lines.
 */
#include "hud_rules.h"

#include "game_formula.h"
#include "qv_unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SHudLevel HudLevel(int32_t level, int32_t userLevel) {
    SHudLevel out;
    const int32_t l = std::max(level, 0);
    char text[64];
    snprintf(text, sizeof text, "%d", l);
    out.strText = text;
    if (l >= userLevel + 10) {
        out.strText = "??";
        out.dwColor = HUD_LEVEL_RED;
    } else if (l >= userLevel + 5) {
        out.dwColor = HUD_LEVEL_RED;
    } else if (l >= userLevel + 2) {
        out.dwColor = HUD_LEVEL_DARK_RED;
    } else if (l >= userLevel) {
        out.dwColor = HUD_LEVEL_YELLOW;
    } else {
        // Single precision on both sides: exactly five below is green.
        const float rate = GetLevelDiffRate(userLevel, l);
        out.dwColor = rate > 0.8f ? HUD_LEVEL_YELLOW : rate > 0.5f ? HUD_LEVEL_GREEN : HUD_LEVEL_GREY;
    }
    return out;
}

float HudProgressValue(int32_t cur, int32_t max) {
    // Raised before the clamp, which needs a range that is not reversed, and before the division:
    // 5 of 0 becomes 1 of 1.
    if (max <= 0) max = 1;
    cur = std::clamp(cur, 0, max);
    return float(cur) / float(max);
}

int32_t HudNameRight(int32_t left, int32_t textWidth, int32_t columnSpacing) {
    if (textWidth + 4 >= 240) return left + 240;
    return left + textWidth + 2 * columnSpacing;
}

std::string_view HudCutText(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = 0;
    while (end < maxBytes) {
        const size_t step = qv_base::qvIsLeadByte(text[end]) ? 2 : 1;
        // A double-byte character straddling the limit is left out whole: two of them cut at 3
        // bytes keep 2.
        if (end + step > maxBytes || end + step > text.size()) break;
        end += step;
    }
    return text.substr(0, end);
}

bool HudFormatGuildLine(char* buffer, size_t size, std::string_view guildName, std::string_view rankText,
                        std::string_view title) {
    if (buffer == nullptr || size == 0) return false;
    std::string line = "< ";
    line += guildName;
    if (!rankText.empty()) {
        line += '[';
        line += rankText;
        line += ']';
    }
    if (!title.empty()) {
        line += " - ";
        line += title;
    }
    line += " >";
    // One byte stays free for the terminating NUL; size 0 has already returned, so the subtraction
    // cannot wrap.
    const std::string_view kept = HudCutText(line, size - 1);
    memcpy(buffer, kept.data(), kept.size());
    buffer[kept.size()] = '\0';
    return kept.size() == line.size();
}

std::string HudWarFlagFile(int32_t side, int32_t userSide, bool leader) {
    const char* base = nullptr;
    const char* ext = nullptr;
    if (side == 1 && userSide == 2) base = "ui\\textures\\ic_attack_flag_red", ext = ".tga";
    else if (side == 1 && userSide == 1) base = "ui\\textures\\ic_attack_flag_blue", ext = ".bmp";
    else if (side == 2 && userSide == 1) base = "ui\\textures\\ic_def_flag_red", ext = ".tga";
    else if (side == 2 && userSide == 2) base = "ui\\textures\\ic_def_flag_blue", ext = ".bmp";
    else return {};
    return std::string(base) + (leader ? "c" : "") + ext;
}

std::string HudPlainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') break;
        if (qv_base::qvIsLeadByte(c)) {
            if (i + 1 >= text.size() || text[i + 1] == '\0') break;   // a lead byte without its trail
            out += c;
            out += text[++i];
            continue;
        }
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and turn into spaces.
        const auto byte = static_cast<unsigned char>(c);
        // Line breaks and other control bytes would start new lines or move
        // the caret in the widget: each shows as one space.
        out += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return out;
}

void HudPlaceLines2D(std::vector<SHudLine2D>& lines, int32_t sx, int32_t sy) {
    int32_t gap = 0;
    for (SHudLine2D& line : lines) {
        line.bHide = false;
        line.bMove = false;
        if (!line.bAnyVisible) continue;
        const int32_t x = sx - line.nWidth / 2;
        // sy carries the heights below, gap the spacing. From sy 100, heights 10 and 12 give y 90,
        // then 90 - 12 - 2 = 76.
        const int32_t y = sy - line.nHeight - gap;
        if (std::abs(int64_t(x)) >= 32768 || std::abs(int64_t(y)) >= 32768) {
            line.bHide = true;
        } else {
            line.bMove = true;
            line.x = x;
            line.y = y;
        }
        // A line hidden for its position still takes its room.
        gap += 2;
        sy -= line.nHeight;
    }
}
