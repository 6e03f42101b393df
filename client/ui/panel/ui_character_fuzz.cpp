// The character frames' rules fed arbitrary creature values: health and
// maxima with the NPC bar's five bounds (any floats, NaN and infinities
// too), levels, buff times, death countdowns, penalties and penalty texts.
// Nothing may crash, overflow or divide by zero; the layered bar never picks
// a colour past its five rectangles and always shows 0 to 100.
#include "ui_character.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <class T>
T Take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t hp = Take<int32_t>(data, size);
    const int32_t maxHp = Take<int32_t>(data, size);
    float bounds[5];
    for (float& bound : bounds) bound = Take<float>(data, size);
    const CUiCharacter::SBloodLayer layer = CUiCharacter::ComputeBloodLayer(hp, maxHp, bounds);
    if (layer.nFill < -1 || layer.nFill >= CUiCharacter::BLOOD_COLORS || layer.nBackground < -1 ||
        layer.nBackground >= CUiCharacter::BLOOD_COLORS || layer.nValue < 0 || layer.nValue > 100)
        std::abort();

    const int32_t level = Take<int32_t>(data, size);
    const int32_t userLevel = Take<int32_t>(data, size);
    bool unknown = false;
    (void)CUiCharacter::RankColor(level, userLevel, unknown);
    const int32_t remain = Take<int32_t>(data, size);
    if (CUiCharacter::BuffTimeText(remain).size() > 255) std::abort();
    const int32_t seconds = Take<int32_t>(data, size);
    if (CUiCharacter::DeathCountdownText(seconds).size() > 255) std::abort();
    const int32_t money = Take<int32_t>(data, size);
    const std::string moneyText = CUiCharacter::MoneyText(money);
    const int32_t first = Take<int32_t>(data, size);
    const int32_t second = Take<int32_t>(data, size);
    const std::string format(reinterpret_cast<const char*>(data), size);
    (void)CUiCharacter::PenaltyText(format, first, second, moneyText);
    return 0;
}
