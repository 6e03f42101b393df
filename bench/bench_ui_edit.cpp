// Rich text in the edit box: 10,000 characters of chat-like rich text (50
// paragraphs of coloured runs, words, double-byte characters and links)
// wrapped into a 300-pixel pane and laid out; the goal is under 2 ms. Also
// the XML reader on the same text, and typing into a wrapped paragraph.
#include "qv_unicode.h"
#include "qvui_edit_harness.h"
#include "qvui_richtext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace ui;

constexpr int PARAGRAPHS = 50;
// Counted in bytes, so a double-byte character counts as two; each paragraph aims at 10,000 / 50 =
// 200.
constexpr int CHARACTERS = 10000;

// Fixed seed: the same text every run.
uint32_t Next(uint32_t& state) {
    // Unsigned overflow wraps, which the generator relies on. The result is bits 16 to 30, so 0 to
    // 32767: from state 7 the new state is 4029102 and the result 61.
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
}

// The order of the draws (colour, link, words) fixes the text, so adding or moving a call to Next
// changes everything after it.
QvUiRichText MakeText() {
    static const char* const words[] = {"sword", "the", "river", "\xD6\xD0\xCE\xC4", "martial", "of",
                                        "\xCE\xE4\xCA\xC0", "inn", "guard", "east"};
    static const uint32_t colors[] = {0xFFFFFFFF, 0xFF00FF00, 0xFFFFCC00, 0xFF88CCFF};
    uint32_t state = 7;
    QvUiRichText rich;
    int total = 0;
    for (int p = 0; p < PARAGRAPHS; ++p) {
        SRichTextLine line;
        int inParagraph = 0;
        // Whole words are added until an item reaches 40 bytes or the paragraph 200, so the last
        // word can overshoot: with "martial" and its space, up to 207.
        while (inParagraph < CHARACTERS / PARAGRAPHS) {
            SRichTextItem item;
            item.color = colors[Next(state) % 4];
            if (Next(state) % 9 == 0) (void)item.hlink.Parse("String:task:go");
            while (item.text.size() < 40 && inParagraph + int(item.text.size()) < CHARACTERS / PARAGRAPHS) {
                item.text += words[Next(state) % 10];
                item.text += ' ';
            }
            inParagraph += int(item.text.size());
            line.items.push_back(item);
        }
        total += inParagraph;
        rich.Lines().push_back(line);
    }
    benchmark::DoNotOptimize(total);
    return rich;
}

// Writes text and colour but no links. The text goes in unescaped, which holds as long as the word
// list has no quotes, ampersands or angle brackets.
std::string MakeXml(const QvUiRichText& rich) {
    std::string xml = "<UiRichText>";
    for (const SRichTextLine& line : rich.Lines()) {
        xml += "<Line><Items>";
        for (const SRichTextItem& item : line.items) {
            char color[16];
            // Always eight digits, such as #FFFFCC00, so the 9 characters and the terminator fit
            // the buffer.
            std::snprintf(color, sizeof color, "#%08X", item.color);
            xml += "<Item type=\"TEXT\" text=\"" + item.text + "\" color=\"" + color + "\"/>";
        }
        xml += "</Items></Line>";
    }
    return xml + "</UiRichText>";
}

void BM_WrapAndLayOut10kCharacters(benchmark::State& state) {
    // The word list holds double-byte GBK text, so the code page is set before any of it reaches
    // the box.
    if (!qv_base::qvSetDefaultCodePage("GBK")) state.SkipWithError("no GBK code page");
    QvUiEditHarness harness;
    harness.m_font.m_bRecord = false;
    QvUiEditBox* box = harness.MakeBox({0, 0, 301, 599});
    box->SetMultiLine(true);
    box->SetWordWrap(true);
    const QvUiRichText rich = MakeText();
    for (auto _ : state) {
        box->AppendRichText(&rich, false);
        // Reads the bottom edge of the last line so that the layout's result is used; this needs
        // at least one line.
        benchmark::DoNotOptimize(box->GetLine(box->GetLineCount() - 1)->rect.bottom);
    }
    state.counters["lines"] = box->GetLineCount();
    // Released while the harness that made the box is still alive.
    box->Release();
}
BENCHMARK(BM_WrapAndLayOut10kCharacters)->Unit(benchmark::kMicrosecond);

void BM_ReadRichTextXml10kCharacters(benchmark::State& state) {
    if (!qv_base::qvSetDefaultCodePage("GBK")) state.SkipWithError("no GBK code page");
    // Built once before the loop, so the timing covers the reader and not the making of the text.
    const std::string xml = MakeXml(MakeText());
    QvUiRichText rich;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rich.LoadFromString(xml.c_str(), false));
        benchmark::DoNotOptimize(rich.Lines().size());
    }
}
BENCHMARK(BM_ReadRichTextXml10kCharacters)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoWrappedParagraph(benchmark::State& state) {
    if (!qv_base::qvSetDefaultCodePage("GBK")) state.SkipWithError("no GBK code page");
    QvUiEditHarness harness;
    harness.m_font.m_bRecord = false;
    QvUiEditBox* box = harness.MakeBox({0, 0, 301, 599});
    box->SetMultiLine(true);
    box->SetWordWrap(true);
    const QvUiRichText rich = MakeText();
    box->AppendRichText(&rich, false);
    (void)box->SetCursor(0, 10);
    // Each pass types a character and then sends a backspace to take it out again, so the
    // paragraph does not grow from pass to pass. The reported time is for the pair of edits.
    for (auto _ : state) {
        SUiEventArgs typed(UI_EVENT_CHAR, 'x');
        box->OnChar(&typed);
        SUiEventArgs back(UI_EVENT_KEY_DOWN, UI_VK_BACK);
        box->OnKeyDown(&back);
    }
    benchmark::DoNotOptimize(box->GetText().size());
    box->Release();
}
BENCHMARK(BM_TypeIntoWrappedParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
