/*
 * Screens a command line for help requests and unknown switches, and sends console text through a
 * buffer that works line by line. Characters gather in one string until a newline or a sync; then
 * the line is converted as a whole and handed to the target buffer.
 */
#include "qv_tool_cli.h"

#include "qv_sys.h"

#include <cctype>

bool qvToolIsSwitch(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    // std::isdigit is undefined for negative values, which GBK bytes give where char is signed.
    const unsigned char second = static_cast<unsigned char>(arg[1]);
    return !(std::isdigit(second) || second == '.');
}

std::optional<int> qvToolFrontDoor(const QvToolCommandLine& line, const std::vector<std::string>& args,
                                   std::ostream& out, std::ostream& err) {
    // Help has its own pass first, so "--bogus --help" prints the usage.
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            out << line.usage;
            out.flush();
            return 0;
        }
    }
    for (const std::string& arg : args) {
        if (!qvToolIsSwitch(arg)) continue;
        // Without '=' find gives npos and the whole argument is compared; "--modes=3" is compared
        // as "--modes".
        const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
        bool known = false;
        for (const std::string_view s : line.switches) known = known || s == name;
        if (known) continue;
        err << line.program << ": unknown switch '" << arg << "' (" << line.program << " --help lists them)\n";
        err.flush();
        return 2;
    }
    return std::nullopt;
}

QvConsoleTextBuf::QvConsoleTextBuf(std::streambuf& target, std::string charset)
    : m_target(target), m_strCharset(std::move(charset)) {}

QvConsoleTextBuf::~QvConsoleTextBuf() { sync(); }

void QvConsoleTextBuf::PassLine() {
    if (m_strLine.empty()) return;
    const std::string text = qvSysConsoleText(m_strLine, m_strCharset.c_str());
    m_target.sputn(text.data(), std::streamsize(text.size()));
    m_strLine.clear();
}

QvConsoleTextBuf::int_type QvConsoleTextBuf::overflow(int_type ch) {
    // eof carries no character: nothing is stored and success is returned.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    m_strLine += traits_type::to_char_type(ch);
    if (ch == '\n') {
        PassLine();
        m_target.pubsync();
    }
    return ch;
}

std::streamsize QvConsoleTextBuf::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
}

int QvConsoleTextBuf::sync() {
    PassLine();
    return m_target.pubsync();
}

QvConsoleStream::QvConsoleStream(std::ostream& target) : QvConsoleStream(target, qvSysConsoleCharset()) {}

QvConsoleStream::QvConsoleStream(std::ostream& target, std::string charset)
    : std::ostream(nullptr), m_buf(*target.rdbuf(), std::move(charset)) {
    // m_buf does not exist yet when the base is built, so it is attached here; rdbuf also clears
    // the badbit set by the null buffer.
    rdbuf(&m_buf);
}

QvConsoleStream::~QvConsoleStream() { flush(); }
