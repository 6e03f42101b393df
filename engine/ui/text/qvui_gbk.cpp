/*
 * Finds character boundaries by walking GBK text from its first byte, since a trail byte may have
 * the value of a lead byte and cannot be judged alone. CharLengthAt gives the step for the line
 * break and backward searches, while GetByteKind walks by the same rule itself.
 */
#include "qvui_gbk.h"

#include "qv_unicode.h"

namespace ui {

void GetByteKind(std::string_view text, int32_t index, bool& isDouble, bool& isLead) {
    if (index < 0) return;
    const size_t target = size_t(index);
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = (qv_base::qvIsLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
        // The first character that ends past the target contains it.
        if (target < i + length) {
            if (length == 1) {
                isDouble = false;
            } else {
                isDouble = true;
                isLead = target == i;
            }
            return;
        }
        i += length;
    }
}

bool IsDoubleByteStart(std::string_view text, int32_t index) {
    bool isDouble = false;
    bool isLead = false;
    GetByteKind(text, index, isDouble, isLead);
    return isDouble && isLead;
}

int32_t FindLineBreak(std::string_view text, int32_t count) {
    // Comes before text[count] is read, which would lie past the end. A count beyond the text is
    // returned unchanged.
    if (count >= int32_t(text.size())) return count;
    if (count <= 0) return 0;
    const char at = text[size_t(count)];
    if (at == ' ' || qv_base::qvIsLeadByte(at)) return count;
    // The last space or double-byte character before count; the break goes after it.
    int32_t lastBreak = 0;
    // In "ab cd" with count 4, the space at 2 sets lastBreak to 3 and the c leaves it there.
    for (int32_t i = 0; i < count;) {
        const int32_t length = CharLengthAt(text, i);
        if (length == 2 || text[size_t(i)] == ' ') {
            // A double-byte character cut by count cannot go on this line: break before it.
            lastBreak = i + length <= count ? i + length : i;
        }
        i += length;
    }
    return lastBreak;
}

int32_t CharLengthAt(std::string_view text, int32_t index) {
    if (index < 0 || size_t(index) >= text.size()) return 0;
    return (qv_base::qvIsLeadByte(text[size_t(index)]) && size_t(index) + 1 < text.size()) ? 2 : 1;
}

int32_t CharLengthBefore(std::string_view text, int32_t index) {
    if (index <= 0) return 0;
    if (size_t(index) > text.size()) index = int32_t(text.size());
    int32_t last = 0;
    for (int32_t i = 0; i < index;) {
        last = CharLengthAt(text, i);
        if (i + last > index) return index - i;   // index inside a character: step to its start
        i += last;
    }
    return last;
}

}  // namespace ui
