/*
 * Turns an XML description into log outputs and hangs them on a tree of loggers. Outputs are first
 * built and kept by name; the logger elements then refer to those names, so an outputdef has to
 * stand before the logger tree. Structural mistakes stop the reading with false, while a bad
 * colour, a bad append value, a file that does not open or an unknown output name is reported and
 * reading goes on.
 */
#include "qv_log_config.h"

#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_log_output_file.h"
#include "qv_number_text.h"
#include "qv_str.h"
#include "qv_sys.h"
#include "qv_text_util.h"
#include "qv_xml.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qv_base {

namespace {

constexpr char BAD_FORMAT[] = "Log\xC5\xE4\xD6\xC3: \xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\n";
constexpr char ROOT_NOT_LOG[] = "Log\xC5\xE4\xD6\xC3: \xB8\xF9\xB5\xC4\xC3\xFB\xD7\xD6\xB1\xD8\xD0\xEB\xCE\xAAlog\n";
constexpr char BAD_ITEM[] = "Log\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xCF\xEE\xB4\xED\xCE\xF3\n";
constexpr char NO_NAME[] = "Log\xC5\xE4\xD6\xC3: \xCA\xE4\xB3\xF6\xB1\xD8\xD0\xEB\xB0\xFC\xBA\xACname\xCA\xF4\xD0\xD4\n";
constexpr char SAME_NAME[] =
    "Log\xC5\xE4\xD6\xC3: \xB4\xE6\xD4\xDA\xC1\xBD\xB8\xF6\xCF\xE0\xCD\xAC\xC3\xFB\xD7\xD6\xB5\xC4\xCA\xE4\xB3\xF6\n";
// The literal is split before "file" because a hex escape takes in every hex digit that follows:
// \xACf would be read as one oversized escape.
constexpr char NO_FILE[] =
    "Log\xC5\xE4\xD6\xC3: file\xCA\xE4\xB3\xF6\xB1\xD8\xD0\xEB\xB0\xFC\xBA\xAC" "file\xCA\xF4\xD0\xD4\n";
constexpr char FILE_NOT_OPEN[] =
    "Log\xC5\xE4\xD6\xC3\xB4\xED\xCE\xF3: \xCE\xC4\xBC\xFE[%s]\xB2\xBB\xC4\xDC\xB4\xF2\xBF\xAA\n";
constexpr char NO_LOGNAME[] =
    "Log\xC5\xE4\xD6\xC3: syslog\xCA\xE4\xB3\xF6\xB1\xD8\xD0\xEB\xB0\xFC\xBA\xAClogname\xCA\xF4\xD0\xD4\n";
constexpr char TOP_NOT_ROOT[] =
    "Log\xC5\xE4\xD6\xC3: \xB6\xA5\xB2\xE3\xCA\xE4\xB3\xF6\xB5\xC4\xC3\xFB\xD7\xD6\xB1\xD8\xD0\xEB\xCE\xAAroot\n";
// Takes the logger's name first and the output's name second.
constexpr char NO_OUTPUT[] = "Log\xC5\xE4\xD6\xC3: \xD5\xD2\xB2\xBB\xB5\xBD%s\xB5\xC4\xCA\xE4\xB3\xF6%s\n";

constexpr char BAD_COLOUR[] = "Log config: output %s: color '%s' is not a 32-bit integer; the default colour is used\n";
constexpr char BAD_APPEND[] =
    "Log config: output %s: append '%s' is not true, false or an integer; the file is not appended to\n";

constexpr char CONSOLE_PATTERN[] = "[%t %p] %m";

// Holds the state of one load. The map keeps a reference to each usable output until the reader
// goes; after that an output lives on through the loggers it was attached to.
class ConfigReader {
public:
    ConfigReader(QvLog& root, std::string* report) : m_root(root), m_pReport(report) {}

    bool Read(const QvXmlNode& top);
    // Prints the text (and adds it to the report); answers false for "return Complain(...)".
    [[gnu::format(printf, 2, 3)]] bool Complain(const char* format, ...);

private:
    bool DefineOutputs(const QvXmlNode& outputdef);
    void ApplyPriorities(QvLogOutput& output, const char* priorities);
    bool ConfigureLoggers(const QvXmlNode& top);

    QvLog& m_root;
    std::string* m_pReport;
    // Shared by all outputdef sections, so a name repeated in a later section is refused too.
    std::map<std::string, SmartPtr<QvLogOutput>> m_outputs;
};

// Returning false suits the fatal cases; callers that carry on ignore the result. The report is
// appended to, so several complaints from one load add up.
bool ConfigReader::Complain(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    qvVsnPrintf(text, sizeof text, format, args);
    va_end(args);
    qvSysConsoleWrite(text, strlen(text), 0);
    if (m_pReport) *m_pReport += text;
    return false;
}

// Applies the tokens from left to right on an output that starts with no level enabled. A bare
// name enables that level and those with lower numbers, "+" adds one level and "-" removes one:
// "ERRO +DEBUG" gives 0 to 3 and 7, and "INFO,-ALERT" gives 0 and 2 to 6. A list holding nothing
// but separators leaves the output as it was.
void ConfigReader::ApplyPriorities(QvLogOutput& output, const char* priorities) {
    std::vector<std::string> tokens;
    qvSplitString(priorities, " \t;,", tokens, true);
    if (tokens.empty()) return;
    // These two calls together empty the set: the first leaves level 0 alone and the second
    // removes it. Without them "+CRIT" would add to the levels already enabled instead of leaving
    // level 2 by itself.
    output.SetPriority(0);
    output.Disable(0);
    for (const std::string& token : tokens) {
        if (token == "*") {
            output.SetPriority(QV_LOG_DEBUG);
        } else if (token[0] == '+') {
            output.Enable(qvLogPriorityFromName(token.c_str() + 1));
        } else if (token[0] == '-') {
            output.Disable(qvLogPriorityFromName(token.c_str() + 1));
        } else {
            output.SetPriority(qvLogPriorityFromName(token.c_str()));
        }
    }
}

// The name is checked before the kind, so even an element of an unknown kind is refused without
// one. Elements skipped below are not recorded, and their names stay free for a later output.
bool ConfigReader::DefineOutputs(const QvXmlNode& outputdef) {
    for (const QvXmlNode* node = outputdef.GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const char* name = node->FindAttribute("name");
        if (!name) return Complain("%s", NO_NAME);
        if (m_outputs.count(name)) return Complain("%s", SAME_NAME);
        const std::string kind = node->GetName();
        SmartPtr<QvLogOutput> output;
        if (kind == "console") {
            int32_t colour = 0;
            if (const char* text = node->FindAttribute("color")) {
                if (const std::optional<int32_t> value = qvParseInt32(text)) {
                    colour = *value;
                } else {
                    Complain(BAD_COLOUR, name, text);
                }
            }
            output = SmartPtr<QvLogOutput>(new QvLogOutputConsole(name, colour));
            output->SetLayoutPattern(CONSOLE_PATTERN);
        } else if (kind == "file") {
            const char* file = node->FindAttribute("file");
            if (!file) return Complain("%s", NO_FILE);
            const char* append = node->FindAttribute("append");
            bool appending = false;
            if (append && strcmp(append, "true") == 0) {
                appending = true;
            } else if (append && strcmp(append, "false") != 0) {
                // Any non-zero integer means append and 0 means not. Text such as "yes" draws a
                // complaint and counts as not appending.
                const std::optional<int32_t> value = qvParseInt32(append);
                if (!value) Complain(BAD_APPEND, name, append);
                appending = value && *value != 0;
            }
            QvStr expanded;
            // Expanded before the directory is taken, since tokens may stand in the directory
            // part, as in "logs/[Y]/run_[D].log".
            qvExpandDateTokens(expanded, file);
            const std::string directory = QvFilePath(expanded.c_str()).GetDirectory();
            // The result is dropped because a directory that could not be made shows up when Open
            // fails below.
            if (!directory.empty()) (void)qvGetEngineFileSystem()->MakeDir(directory.c_str(), true);
            auto* opened = new QvLogOutputFile(name, expanded.c_str(), appending);
            // The smart pointer takes ownership before Open is tried, so the early continue
            // releases the output; opened merely gives access to the file type.
            output = SmartPtr<QvLogOutput>(opened);
            if (!opened->Open()) {
                // Names the file as written in the configuration, with its tokens unexpanded. A
                // later addoutput for this output will complain as well.
                Complain(FILE_NOT_OPEN, file);
                continue;
            }
        } else if (kind == "syslog") {
            // Accepted for files written for other systems; there is no system log output here.
            if (!node->FindAttribute("logname")) return Complain("%s", NO_LOGNAME);
            continue;
        } else {
            continue;
        }
        // "BasicLayout" keeps the pattern the output already has, which for a console is
        // CONSOLE_PATTERN.
        if (const char* layout = node->FindAttribute("layout"); layout && strcmp(layout, "BasicLayout") != 0) {
            output->SetLayoutPattern(layout);
        }
        if (const char* priorities = node->FindAttribute("priority")) ApplyPriorities(*output, priorities);
        m_outputs.emplace(name, output);
    }
    return true;
}

bool ConfigReader::ConfigureLoggers(const QvXmlNode& top) {
    if (strcmp(top.GetAttribute("name"), "root") != 0) return Complain("%s", TOP_NOT_ROOT);
    // Depth-first in document order; each entry is a "logger" element and the
    // logger of its parent element.
    struct Pending {
        const QvXmlNode* node;
        QvLog* parent;
    };
    // The explicit stack keeps deeply nested loggers from using up the call stack. A null parent
    // marks the top element, which configures m_root itself and not a child of it.
    std::vector<Pending> pending{{&top, nullptr}};
    std::vector<Pending> children;
    while (!pending.empty()) {
        const Pending entry = pending.back();
        pending.pop_back();
        SmartPtr<QvLog> child;
        QvLog* logger = &m_root;
        if (entry.parent) {
            // This reference ends with the loop pass, while Pending entries keep a raw pointer to
            // the logger; they rely on the parent logger holding its children.
            child = entry.parent->GetChild(entry.node->GetAttribute("name"));
            logger = child.Get();
        }
        if (const char* toParent = entry.node->FindAttribute("toparent")) {
            // Only the exact text "true" turns forwarding on; without the attribute the logger's
            // setting is not touched.
            logger->SetToParent(strcmp(toParent, "true") == 0);
        }
        children.clear();
        for (const QvXmlNode* node = entry.node->GetFirstChild(); node; node = node->GetNextSibling()) {
            if (!node->IsElement()) continue;
            if (strcmp(node->GetName(), "addoutput") == 0) {
                const char* outputName = node->GetAttribute("name");
                const auto it = m_outputs.find(outputName);
                if (it == m_outputs.end()) {
                    Complain(NO_OUTPUT, logger->GetName().c_str(), outputName);
                } else {
                    logger->AddOutput(it->second);
                }
            } else if (strcmp(node->GetName(), "logger") == 0) {
                children.push_back({node, logger});
            }
        }
        // Pushed in reverse so that the first child is on top. With children net and game, net is
        // popped first, and its own children are handled before game.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return true;
}

// The first logger element ends the reading, so an outputdef after it has no effect. A file
// without one succeeds and attaches nothing.
bool ConfigReader::Read(const QvXmlNode& top) {
    if (strcmp(top.GetName(), "log") != 0) return Complain("%s", ROOT_NOT_LOG);
    for (const QvXmlNode* node = top.GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        if (strcmp(node->GetName(), "outputdef") == 0) {
            if (!DefineOutputs(*node)) return false;
        } else if (strcmp(node->GetName(), "logger") == 0) {
            return ConfigureLoggers(*node);   // what follows the logger tree is not read
        } else {
            return Complain("%s", BAD_ITEM);
        }
    }
    return true;
}

}  // namespace

bool qvLoadLogConfig(const char* fileName, QvLog& root, std::string* report) {
    // No complaint is made here, so the report stays unchanged for a null or empty name.
    if (!fileName || !*fileName) return false;
    ConfigReader reader(root, report);
    QvXmlDoc doc;
    if (!doc.LoadFromFile(fileName)) {
        // The parser's detailed message goes to the base log; the report receives just the general
        // text.
        qvLogBaseError("%s\n", doc.GetErrorText());
        return reader.Complain("%s", BAD_FORMAT);
    }
    // A document can parse and still have no root, as an empty file does; it is refused like a
    // wrongly named root.
    if (!doc.GetRoot()) return reader.Complain("%s", ROOT_NOT_LOG);
    return reader.Read(*doc.GetRoot());
}

}  // namespace qv_base
