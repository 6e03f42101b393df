/*
 * Passes a text through one of four chat parse chains and prints the controls and plain text it
 * yields, or builds a rich-text line from a colour-coded text. ChatCommand checks the chain name
 * before it loads anything, then sets up a root log that reports to the error stream and fills the
 * chains from the data folders. Whether or not the chains load, the same steps at the end clear
 * them, the language tables and the log.
 */
#include "res_chat_command.h"

#include "gs_chat_chains.h"
#include "gs_chat_channel.h"
#include "gs_chat_describe.h"
#include "misc_rich_text.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_smart_ptr.h"
#include "qv_sys.h"
#include "qv_sys_iconv.h"
#include "qvres_app.h"
#include "res_language.h"
#include "res_sample_data.h"

#include <cstring>

namespace {

// The argument in the engine code page: converted when the terminal speaks
// UTF-8, as it is otherwise (or when it does not convert).
std::string EngineText(const std::string& text) {
    const std::string charset = qvSysConsoleCharset();
    if (charset != "UTF-8" && charset != "utf8" && charset != "UTF8") return text;
    const QvSysIconv converter = qvSysIconvOpen("GBK", "UTF-8");
    if (converter == QV_SYS_ICONV_NONE) return text;
    // GBK needs at most two bytes for a character and UTF-8 at least one, so twice the length is
    // enough. An ASCII letter and a Chinese character, 4 bytes in UTF-8, get a 9-byte buffer and
    // come out as 3 bytes.
    std::string gbk(text.size() * 2 + 1, '\0');
    size_t used = 0, made = 0;
    const long result = qvSysIconvConvert(converter, text.data(), text.size(), gbk.data(), gbk.size(), &used, &made);
    qvSysIconvClose(converter);
    // A conversion that fails or stops early is dropped whole, so the caller gets either the full
    // text converted or the original, never a part.
    if (result < 0 || used != text.size()) return text;
    gbk.resize(made);
    return gbk;
}

// Prints the warnings and errors of the load, one line each.
class ChatLogOutput final : public qv_base::QvLogOutput {
public:
    explicit ChatLogOutput(std::ostream& err) : QvLogOutput("qvres-chat"), m_err(err) {}

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        // Lower numbers are more severe, so this drops what ranks below a warning.
        if (record.m_iPriority > qv_base::QV_LOG_WARN) return;
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        m_err << qv_base::qvLogPriorityName(record.m_iPriority) << ": " << message << "\n";
    }

private:
    std::ostream& m_err;
};

// The talk target of the tool's emotes: a fixed name.
class ChatToolTarget final : public IChatTalkTarget {
public:
    std::string GetTalkTarget() override { return "<target>"; }
};

}  // namespace

// Reads args[1] and args[2] unasked, so the caller must pass at least three entries, the command
// word first. Only the folder and the region have defaults.
int ChatCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string& which = args[1];
    if (which != "system" && which != "player" && which != "filtered" && which != "send") {
        err << "qvres: '" << which << "' is no chat chain (system, player, filtered or send)\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(args.size() >= 4 ? args[3] : "data", args.size() >= 5 ? args[4] : SAMPLE_RES_REGION);
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new ChatLogOutput(err)));
    qv_base::qvLogSetRoot(root, {});

    SChatChainSources sources;
    sources.strCommonDir = dirs.common;
    sources.strLocaleDir = dirs.local;
    sources.strLanguageDir = dirs.language;
    qv_base::QvIni special;
    // When the file cannot be read, both flags keep the values that SChatChainSources starts with.
    if (special.LoadFromFile((dirs.local + "game_special.ini").c_str())) {
        special.GetBool("game", "UserChatColor", &sources.bUserChatColor);
        special.GetBool("game", "UserChatFlash", &sources.bUserChatFlash);
    }
    // Declared before the chains, which are given its address, so that it is destroyed after them.
    ChatToolTarget target;
    CChatParseChains chains;
    int status = 0;
    if (!chains.Init(sources, &target)) {
        err << "qvres: the chat tables of " << dirs.local << " and " << dirs.common << " do not load\n";
        status = 1;
    } else {
        // The last branch can stand for "send" because other names were turned away at the top.
        const CParseChain& chain = which == "system"     ? chains.GetSystemChain()
                                   : which == "player"   ? chains.GetPlayerChain()
                                   : which == "filtered" ? chains.GetFilteredSystemChain()
                                                         : chains.GetSendChain();
        const std::string text = EngineText(args[2]);
        std::vector<CRefPtr<CControl>> list;
        chain.Parse(list, text);
        out << "controls:\n";
        for (const std::string& line : DescribeChatControls(list)) out << "  " << line << "\n";
        std::string plain;
        // The plain text comes from a second pass over the same text, not from the control list.
        chain.Process(text, plain);
        out << "plain: " << plain << "\n";
        if (which == "send") {
            CNormalChannel channel(1);
            // The controls act on the channel in parse order; the id and content printed next are
            // what they leave there.
            for (const CRefPtr<CControl>& control : list) control->ApplyToChannel(&channel);
            out << "sent: channel " << channel.GetId() << ", content \"" << channel.GetContent() << "\"\n";
        }
    }
    chains.Clear();
    ReleaseLanguageTables();
    // Reset last, so that warnings raised while the chains and tables are cleared still reach the
    // error stream.
    qv_base::qvLogSetRoot({}, {});
    return status;
}

// Needs the text in args[1]. It opens no data folder and has no failing path, so the status is 0.
int RichTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    (void)err;
    out << RichTextBuildColorLine(EngineText(args[1]).c_str(), RICH_TEXT_DEFAULT_COLOR) << "\n";
    return 0;
}
