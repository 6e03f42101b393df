// Reads arbitrary texts as tables and as XML with language tokens ("$L:key$")
// translated on the way in. A translated table keeps the shape of the plain
// one and holds each cell's own translation, even when a translation brings
// separators, quotes or line breaks; one key without a text leaves the whole
// table plain. A translated XML text reads as its translation would, or as
// itself when the translation fails.
#include "qv_memory_archive.h"
#include "qv_table.h"
#include "qv_text_parse.h"
#include "qv_xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

std::deque<std::string>& TranslateLookupTexts() {
    static std::deque<std::string> texts;
    return texts;
}

// Keys starting with 'X' have no text; a few keys answer texts holding
// separators, quotes, line breaks, markup or another token; the rest answer
// themselves twice.
const char* TranslateLookup(const char* key) {
    const std::string k = key;
    if (k.empty() || k[0] == 'X') return nullptr;
    std::string text;
    if (k == "sep") text = "a,b\tc";
    else if (k == "q") text = "\"\"x\"";
    else if (k == "nl") text = "l1\r\nl2\n";
    else if (k == "tag") text = "<b a=\"1\">&amp;</b>";
    else if (k == "tok") text = "$L:q$";
    else text = k + k;
    TranslateLookupTexts().push_back(std::move(text));
    return TranslateLookupTexts().back().c_str();
}

// qvTranslateText's answer, or nullopt-like false when it refuses.
bool Translate(const char* text, std::string& out) {
    const int length = qv_base::qvTranslateText(text, nullptr, TranslateLookup, nullptr);
    if (length < 0) return false;
    std::string buffer(size_t(length) + 1, 0);
    if (qv_base::qvTranslateText(text, buffer.data(), TranslateLookup, nullptr) != length) abort();
    buffer.resize(size_t(length));
    out = std::move(buffer);
    return true;
}

void CheckTable(const uint8_t* data, size_t size, char separator) {
    qv_base::QvTable plain(separator);
    if (!plain.LoadFromText(reinterpret_cast<const char*>(data), size)) return;
    std::vector<std::string> expected;
    bool translated = true;
    for (int32_t line = 0; line < plain.GetLineCount(); ++line) {
        for (int32_t column = 0; column < plain.GetColumnCount(); ++column) {
            const char* cell = plain.GetCell(line, column);
            if (!cell) abort();
            std::string text = cell;
            if (translated && strstr(cell, "$L:")) translated = Translate(cell, text);
            expected.push_back(std::move(text));
        }
    }
    qv_base::QvMemoryArchive archive(data, int32_t(size));
    qv_base::QvTable table(separator);
    if (!table.LoadFromArchive(&archive, TranslateLookup)) abort();
    if (table.GetLineCount() != plain.GetLineCount() || table.GetColumnCount() != plain.GetColumnCount()) abort();
    size_t index = 0;
    for (int32_t line = 0; line < table.GetLineCount(); ++line) {
        for (int32_t column = 0; column < table.GetColumnCount(); ++column, ++index) {
            const char* cell = table.GetCell(line, column);
            const std::string want = translated ? expected[index] : plain.GetCell(line, column);
            if (!cell || want != cell) abort();
        }
    }
}

void TranslateDump(const qv_base::QvXmlNode* node, std::string& out, int depth) {
    for (; node && depth < 100; node = node->GetNextSibling()) {
        out += node->IsText() ? "T" : "E";
        out += node->GetName();
        out += '\0';
        for (const auto& [name, value] : node->GetAttributes()) out += name + "=" + value + '\0';
        out += "{";
        TranslateDump(node->GetFirstChild(), out, depth + 1);
        out += "}";
    }
}

std::string TranslateDump(const qv_base::QvXmlDoc& doc) {
    std::string out = doc.GetDeclaration() + '\0';
    TranslateDump(doc.GetRoot(), out, 0);
    return out;
}

void CheckXml(const std::string& text) {
    std::string expectedText = text.c_str();
    if (!Translate(text.c_str(), expectedText)) expectedText = text.c_str();
    qv_base::QvXmlDoc expected;
    const bool expectedLoaded = expected.LoadFromString(expectedText.c_str());
    qv_base::QvXmlDoc doc;
    const bool loaded = doc.LoadFromString(text.c_str(), TranslateLookup);
    if (loaded != expectedLoaded) abort();
    if (!loaded && !*doc.GetErrorText()) abort();   // every refusal says why
    if (loaded && TranslateDump(doc) != TranslateDump(expected)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    TranslateLookupTexts().clear();
    CheckTable(data, size, ',');
    CheckTable(data, size, '\t');
    CheckXml(std::string(reinterpret_cast<const char*>(data), size));
    TranslateLookupTexts().clear();
    return 0;
}
