/*
 * Formats the resource module's messages for the engine log and turns csv cells into numbers and
 * lists. The three log functions and CResLine::Refuse pass their arguments to LogV, while the cell
 * helpers parse with atof and atoi and bring results too large for their type into range.
 */
#include "res_table.h"

#include "qv_numeric.h"
#include "qv_text_parse.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

enum class Level { Error, Warn, Info };

// Cuts a message at 2047 characters and drops it when there is no logger. The finished text goes
// out through "%s", so a percent sign from a cell is not read as a format.
void LogV(Level level, const char* format, va_list args) {
    qv_base::QvLog* log = qv_base::GetLogger();
    if (!log) return;
    char text[2048];
    vsnprintf(text, sizeof(text), format, args);
    switch (level) {
    case Level::Error: log->Error("%s", text); break;
    case Level::Warn: log->Warn("%s", text); break;
    case Level::Info: log->Info("%s", text); break;
    }
}

}  // namespace

void ResLogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(Level::Error, format, args);
    va_end(args);
}

void ResLogWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(Level::Warn, format, args);
    va_end(args);
}

void ResLogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(Level::Info, format, args);
    va_end(args);
}

// Goes through double so that a value beyond float range becomes an infinity: "1e39" gives
// HUGE_VALF.
float CResLine::Float(const char* column) const {
    const double value = std::atof(Cell(column));
    if (std::isnan(value)) return float(value);
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return float(value);
}

bool CResLine::Refuse(const char* column, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    LogV(Level::Error, format, args);
    va_end(args);
    ResLogError("Res Table '%s': line %d, column '%s' refused: '%s'\n", m_strFileName.c_str(), m_iLine, column,
                Cell(column));
    return false;
}

std::vector<std::string> ResSplit(const std::string& text, bool skipEmpty, const char* separators) {
    std::vector<std::string> pieces;
    qv_base::qvSplitString(text, separators, pieces, skipEmpty);
    return pieces;
}

// A piece without a leading number counts as 0, so "10;x;3abc" gives 10, 0, 3.
std::vector<int32_t> ResSplitInt(const std::string& text, bool skipEmpty) {
    std::vector<int32_t> values;
    for (const std::string& piece : ResSplit(text, skipEmpty)) values.push_back(std::atoi(piece.c_str()));
    return values;
}

std::vector<float> ResSplitFloat(const std::string& text, bool skipEmpty) {
    std::vector<float> values;
    for (const std::string& piece : ResSplit(text, skipEmpty)) {
        const double value = std::atof(piece.c_str());
        values.push_back(value > FLT_MAX ? HUGE_VALF : value < -FLT_MAX ? -HUGE_VALF : float(value));
    }
    return values;
}

int32_t ResTruncate(double value) { return qv_base::qvTruncSaturate<int32_t>(value); }

// Scales before truncating: -1.07 becomes -21.4, then -21.
int32_t ResScalePosition(double value) { return ResTruncate(value * 20.0); }
