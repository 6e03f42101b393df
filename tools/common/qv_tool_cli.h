#pragma once
// What every program of the project does with its command line before its
// own reading, and how its text reaches the terminal:
//  - "-h" or "--help" anywhere prints the usage on standard output, exit 0;
//  - a switch the program does not know gets one line naming it on standard
//    error, exit 2 (as qvrun answers an argument it cannot read);
//  - text is converted from the engine code page (GBK) to the terminal's
//    charset line by line, as the engine's console output is.
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

struct QvToolCommandLine {
    std::string_view program;                        // "qvworld"
    std::string_view usage;                          // the whole usage text, ending in a newline
    std::span<const std::string_view> switches = {}; // switches the program reads itself, "--mode"
};

// True for an argument written as a switch: "-x" or "--name[=value]", but not
// "-" alone or a negative number ("-5", "-.5").
bool qvToolIsSwitch(std::string_view arg);

// The exit status when the command line is answered here (0 after the usage,
// 2 after the unknown-switch line), nothing when the program goes on.
std::optional<int> qvToolFrontDoor(const QvToolCommandLine& line, const std::vector<std::string>& args,
                                   std::ostream& out, std::ostream& err);

// A stream buffer that passes whole lines to `target`, each converted from
// the engine code page to `charset` (qvSysConsoleText's rules: UTF-8 gets
// converted text, any other charset the bytes as they are). A last line
// without its newline is passed on flush and on destruction.
class QvConsoleTextBuf final : public std::streambuf {
public:
    QvConsoleTextBuf(std::streambuf& target, std::string charset);
    ~QvConsoleTextBuf() override;
    QvConsoleTextBuf(const QvConsoleTextBuf&) = delete;
    QvConsoleTextBuf& operator=(const QvConsoleTextBuf&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void PassLine();

    std::streambuf& m_target;
    std::string m_strCharset;
    std::string m_strLine;
};

// An output stream over another one's buffer through QvConsoleTextBuf with the
// terminal's charset (qvSysConsoleCharset); for a program's main to hand its
// code in place of std::cout or std::cerr.
class QvConsoleStream final : public std::ostream {
public:
    explicit QvConsoleStream(std::ostream& target);
    QvConsoleStream(std::ostream& target, std::string charset);
    ~QvConsoleStream() override;

private:
    QvConsoleTextBuf m_buf;
};
