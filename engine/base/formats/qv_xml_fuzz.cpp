// Parses arbitrary XML texts; a text that parses must write back, in both
// layouts and in the binary form, into a document with the same tree.
#include "qv_mem_packet.h"
#include "qv_xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Texts next to each other are one text once written; such trees are only parsed.
bool HasAdjacentTexts(const qv_base::QvXmlNode* node) {
    for (; node; node = node->GetNextSibling()) {
        const qv_base::QvXmlNode* next = node->GetNextSibling();
        if (node->IsText() && next && next->IsText()) return true;
        if (HasAdjacentTexts(node->GetFirstChild())) return true;
    }
    return false;
}

void XmlDump(const qv_base::QvXmlNode* node, std::string& out) {
    for (; node; node = node->GetNextSibling()) {
        out += node->IsText() ? "T" : "E";
        out += node->GetName();
        out += '\0';
        for (const auto& [name, value] : node->GetAttributes()) out += name + "=" + value + '\0';
        out += "{";
        XmlDump(node->GetFirstChild(), out);
        out += "}";
    }
}

std::string XmlDump(const qv_base::QvXmlDoc& doc) {
    std::string out = doc.GetDeclaration() + '\0';
    XmlDump(doc.GetRoot(), out);
    return out;
}

// The deepest nesting below node, found without recursion.
int Depth(const qv_base::QvXmlNode* root) {
    std::vector<std::pair<const qv_base::QvXmlNode*, int>> pending{{root, 1}};
    int deepest = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const qv_base::QvXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv_base::QvXmlDoc doc;
    if (!doc.LoadFromString(text.c_str())) {
        if (*doc.GetErrorText() == 0) abort();   // every refusal says why
        return 0;
    }
    // The checks below recurse; deep trees are only parsed.
    if (!doc.GetRoot() || Depth(doc.GetRoot()) > 200 || HasAdjacentTexts(doc.GetRoot())) return 0;
    // An empty declaration writes no line and reads back as the default.
    if (doc.GetDeclaration().empty()) doc.SetDeclaration("version=\"1.0\"");
    const std::string expected = XmlDump(doc);
    for (const bool indent : {true, false}) {
        std::string written;
        if (!doc.SaveToString(written, indent)) abort();
        qv_base::QvXmlDoc back;
        if (!back.LoadFromString(written.c_str()) || XmlDump(back) != expected) abort();
    }
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (doc.Serialize(packet, true)) {
        packet.BeginRead();
        qv_base::QvXmlDoc back;
        if (!back.Serialize(packet, true) || XmlDump(back) != expected) abort();
    }
    return 0;
}
