// Parse speed of the text formats on generated documents of a few MB (ini,
// csv, XML, with the XML reader beside the expat library on the same text),
// and file opens per second through the case-insensitive name resolver.
#include "qv_file_ansi.h"
#include "qv_ini.h"
#include "qv_table.h"
#include "qv_xml.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace qv_base;

namespace {

// Times the text parsers on documents generated in memory, so no disk access enters their figures,
// and file opens on a small folder made for the purpose. The ini, csv and large XML texts are
// built once, on first use before the timed loop, and shared by later runs. The XML text goes
// through a counting reader, the document tree and expat, which makes their byte rates comparable.
// The target is 4 << 20, or 4,194,304 bytes.
constexpr int TARGET_BYTES = 4 << 20;

const std::string& IniText() {
    static const std::string text = [] {
        std::string out;
        char line[160];
        // The size is tested once per section, so the text ends with a whole section, slightly
        // over the target.
        for (int s = 0; int(out.size()) < TARGET_BYTES; ++s) {
            snprintf(line, sizeof line, "[section.%d]\n", s);
            out += line;
            for (int i = 0; i < 12; ++i) {
                // Section 2 with i = 3 gives int_3 = 17, hex_3 = 0x1A and float_3 = 3.25. Names
                // repeat from section to section but not within one, and the text value brings
                // escaped quotes and a trailing comment.
                snprintf(line, sizeof line,
                         "int_%d = %d\nhex_%d = 0x%X\nfloat_%d = %d.25\nbool_%d = true\n"
                         "text_%d = \"value \\\"%d\\\" of the section\"  ; comment\n",
                         i, s * 7 + i, i, s * 13, i, i, i, i, s);
                out += line;
            }
        }
        return out;
    }();
    return text;
}

const std::string& CsvText() {
    static const std::string text = [] {
        std::string out = "id,name,level,hp,note\n";
        char line[200];
        for (int i = 0; int(out.size()) < TARGET_BYTES; ++i) {
            // The last field needs full quote handling: it holds a comma and doubled quotes. Row
            // 105 starts 105,npc_105,5,315. Rows end in CR LF, while the heading ends in LF alone.
            snprintf(line, sizeof line, "%d,npc_%d,%d,%d,\"a note, with a comma and \"\"quotes\"\"\"\r\n", i, i,
                     i % 100, i * 3);
            out += line;
        }
        return out;
    }();
    return text;
}

// The UI layout shape: windows of five attributes, each with a comment, a
// button and a label with its text (four elements a window); windows are
// added until there are that many, or the text holds that many bytes.
std::string XmlOfWindows(int windows, int bytes = 0) {
    std::string out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<ui name=\"bench\">\n";
    char line[400];
    // A positive byte target takes over and the number of windows is then ignored. Otherwise
    // exactly that many windows are written.
    for (int i = 0; bytes > 0 ? int(out.size()) < bytes : i < windows; ++i) {
        snprintf(line, sizeof line,
                 "   <window id=\"%d\" x=\"%d\" y=\"%d\" title=\"window &amp; %d\" visible=\"true\">\n"
                 "      <!-- the buttons of window %d -->\n"
                 "      <button id=\"%d\" text=\"ok\"/>\n"
                 "      <label>caption of window %d</label>\n"
                 "   </window>\n",
                 i, i % 640, i % 480, i, i, i * 2, i);
        out += line;
    }
    out += "</ui>\n";
    return out;
}

const std::string& XmlText() {
    static const std::string text = XmlOfWindows(0, TARGET_BYTES);
    return text;
}

void BM_IniParse(benchmark::State& state) {
    const std::string& text = IniText();
    for (auto _ : state) {
        // A new object for each pass, so its construction and the release of all it holds are
        // timed too.
        QvIni ini;
        if (!ini.LoadFromString(text.c_str())) state.SkipWithError(ini.GetErrorText());
        benchmark::DoNotOptimize(ini.GetSectionCount());
    }
    // The rate is counted in bytes of source text, which lets the formats be compared whatever
    // they build from it.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_IniParse)->Unit(benchmark::kMillisecond);

void BM_CsvParse(benchmark::State& state) {
    const std::string& text = CsvText();
    for (auto _ : state) {
        QvCsv csv;
        if (!csv.LoadFromText(text.c_str(), text.size())) state.SkipWithError("csv refused");
        benchmark::DoNotOptimize(csv.GetLineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond);

// The reader alone: callbacks that only count, as the expat run below.
class CountingXml final : public QvXml {
public:
    // The counts give the callbacks an effect that the compiler cannot drop.
    void OnBeginElement(const char*) override { ++m_iCount; }
    void OnAttribute(const char*, const char*) override { ++m_iCount; }
    void OnText(const char*) override { ++m_iCount; }
    int m_iCount = 0;
};

void BM_XmlParse(benchmark::State& state) {
    const std::string& text = XmlText();
    for (auto _ : state) {
        CountingXml xml;
        if (!xml.Parse(text.c_str())) state.SkipWithError(xml.GetErrorText());
        benchmark::DoNotOptimize(xml.m_iCount);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);

void BM_XmlParseExpat(benchmark::State& state) {
    const std::string& text = XmlText();
    for (auto _ : state) {
        int count = 0;
        // The encoding named here overrides the one in the document's heading, gb2312, which expat
        // does not support by itself. The generated text is plain ASCII, so it reads the same
        // either way.
        XML_Parser parser = XML_ParserCreate("ISO-8859-1");
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char*, const XML_Char** attributes) {
                int& n = *static_cast<int*>(user);
                ++n;
                // Expat passes names and values in turn, ended by a null, so a step of two counts
                // each attribute once. A window with its five attributes adds 6.
                for (; *attributes; attributes += 2) ++n;
            },
            [](void*, const XML_Char*) {});
        // Expat may deliver one run of text in several pieces, so this count need not equal the
        // one from CountingXml. It serves only to keep the work alive.
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int) { ++*static_cast<int*>(user); });
        // The final 1 marks the text as complete, so the whole document is parsed in this one
        // call.
        if (XML_Parse(parser, text.data(), int(text.size()), 1) != XML_STATUS_OK) state.SkipWithError("expat refused");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlParseExpat)->Unit(benchmark::kMillisecond);

// Reading into the document tree, as every caller does.
void BM_XmlLoadDocument(benchmark::State& state) {
    const std::string& text = XmlText();
    for (auto _ : state) {
        // The tree is built and freed within each iteration, so the time covers both.
        QvXmlDoc doc;
        if (!doc.LoadFromString(text.c_str())) state.SkipWithError(doc.GetErrorText());
        benchmark::DoNotOptimize(doc.GetRoot());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlLoadDocument)->Unit(benchmark::kMillisecond);

// Growth: the tree and expat's bare parse on documents of 1k to 64k
// elements, per element (a tree that scales keeps its figure flat).
void BM_XmlLoadDocumentElements(benchmark::State& state) {
    const int elements = int(state.range(0));
    // 1024 elements make 256 windows. The text is built before the loop and is not timed.
    const std::string text = XmlOfWindows(elements / 4);
    for (auto _ : state) {
        QvXmlDoc doc;
        if (!doc.LoadFromString(text.c_str())) state.SkipWithError(doc.GetErrorText());
        benchmark::DoNotOptimize(doc.GetRoot());
    }
    // Counting elements instead of bytes gives a time per element that can be compared across the
    // three sizes.
    state.SetItemsProcessed(int64_t(state.iterations()) * elements);
}
BENCHMARK(BM_XmlLoadDocumentElements)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The yardstick for the tree's growth: the same documents and sizes, but without building anything
// from them.
void BM_XmlParseExpatElements(benchmark::State& state) {
    const int elements = int(state.range(0));
    const std::string text = XmlOfWindows(elements / 4);
    for (auto _ : state) {
        int count = 0;
        XML_Parser parser = XML_ParserCreate("ISO-8859-1");
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char*, const XML_Char** attributes) {
                int& n = *static_cast<int*>(user);
                ++n;
                for (; *attributes; attributes += 2) ++n;
            },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int) { ++*static_cast<int*>(user); });
        if (XML_Parse(parser, text.data(), int(text.size()), 1) != XML_STATUS_OK) state.SkipWithError("expat refused");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * elements);
}
BENCHMARK(BM_XmlParseExpatElements)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Opens (and closes) a file named in other letter cases and with "\" through
// the resolver, whose directory index is built on the first open.
// state.range(0): 1 names in other cases and with "\\" (resolved), 0 names as on disk.
void BM_ResolverOpen(benchmark::State& state) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "qv_bench_resolver";
    // The folder's name is fixed, so files left by a run that was cut short are cleared first.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "Data" / "UI" / "Layouts");
    for (int i = 0; i < 64; ++i) {
        if (FILE* f = fopen((root / "Data" / "UI" / "Layouts" / ("Window" + std::to_string(i) + ".xml")).c_str(), "wb")) {
            fputs("<a/>", f);
            fclose(f);
        }
    }
    QvFileAnsi& fs = QvFileAnsi::GetInstance();
    const std::string base = root.string() + "/";
    int i = 0;
    for (auto _ : state) {
        const std::string index = std::to_string(i++ % 64);
        const std::string name = state.range(0) ? base + "data\\ui\\LAYOUTS\\window" + index + ".XML"
                                                : base + "Data/UI/Layouts/Window" + index + ".xml";
        QvArchive* file = fs.OpenRead(name.c_str(), QvFile::READ_DIRECT);
        if (!file) {
            state.SkipWithError("not resolved");
            // Leaves the loop before Close would be given a null file. The folder is still removed
            // below.
            break;
        }
        fs.Close(file);
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ResolverOpen)->Arg(0)->Arg(1);

}  // namespace
