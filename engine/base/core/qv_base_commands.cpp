/*
 * Implements the handlers behind the console commands, using the variable registry, the event link
 * and the memory dump functions. A handler gets its parameters already split, without the command
 * word, and answers true even when it refuses them, so the result tells nothing about success.
 * Numbers typed by the user pass through the helpers in the unnamed namespace first, so a
 * malformed one is reported before the registry or the dump code sees it. Variable access is
 * bounded by the level carried in the parameters.
 */
#include "qv_base_commands.h"

#include "qv_base.h"
#include "qv_memory_dump.h"
#include "qv_number_text.h"
#include "qv_var.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qv_base {

namespace {

constexpr const char* VAR_FORMAT_LINE = "FMT: var name [= value]\n";

// True when text begins with word, ASCII case ignored (as the variable registry matches "true" and "false").
bool StartsWithNoCase(const char* text, const char* word) {
    // Only text is folded, so word must be given in lower case. A text shorter than word stops the
    // loop at its terminating zero, which differs from the letter expected there.
    for (; *word; ++text, ++word) {
        const char a = (*text >= 'A' && *text <= 'Z') ? char(*text + 32) : *text;
        if (a != *word) return false;
    }
    return true;
}

// What a variable of that type cannot take from text, or null when the text will do.
const char* RefusalOf(const QvVar& var, const char* text) {
    switch (var.GetType()) {
    case QvVar::VF_BOOL:
        // The words are tried before the number: "FALSE" passes here, "1" passes as an integer,
        // and "maybe" fails both and is refused.
        if (StartsWithNoCase(text, "true") || StartsWithNoCase(text, "false")) return nullptr;
        return qvParseInt32(text) ? nullptr : "true, false or a 32-bit integer";
    case QvVar::VF_INT: return qvParseInt32(text) ? nullptr : "a 32-bit integer";
    case QvVar::VF_FLOAT: return qvParseFloat(text) ? nullptr : "a number within the float range";
    // String variables take any text.
    default: return nullptr;
    }
}

// The numbers of the memoryDumpCompressed options ("-f<frames>", "-min<bytes>",
// "-max<bytes>"), checked before the dump reads them; false after logging the
// first bad one.
bool DumpOptionNumbersFit(const QvCommandParams* params, QvLog* out) {
    // Options end at the first parameter without a leading '-', so a file name is not examined. In
    // "-s -f3x refused.txt", "-s" is skipped and "3x" is refused.
    for (int32_t i = 0; i < params->count && params->params[i][0] == '-'; ++i) {
        const char* option = params->params[i];
        size_t prefix = 0;
        if (StartsWithNoCase(option, "-f")) {
            prefix = 2;
        } else if (StartsWithNoCase(option, "-min") || StartsWithNoCase(option, "-max")) {
            prefix = 4;
        } else {
            continue;
        }
        // The match above proved that prefix characters exist, so the offset stays inside the
        // string: "-min0" leaves "0".
        if (!qvParseInt32(option + prefix)) {
            if (out) out->Error("memoryDumpCompressed: '%s' in '%s' is not a 32-bit integer; nothing is written\n",
                                option + prefix, option);
            return false;
        }
    }
    return true;
}

std::vector<std::string> Arguments(const QvCommandParams* params) {
    std::vector<std::string> args;
    for (int32_t i = 0; i < params->count; ++i) args.emplace_back(params->params[i]);
    return args;
}

}  // namespace

void qvPrintVariable(const QvVar* var, QvLog* output, const void* object) {
    if (!var || !output) return;
    const int32_t level = var->GetLevel();
    const char* name = var->GetName().c_str();
    // The getters that take an owner are used only when there is one and the variable is a member.
    const bool member = object && var->IsMember();
    switch (var->GetType()) {
    case QvVar::VF_BOOL:
        output->Info("    [%d]'%s' = %s\n", level, name,
                     (member ? var->GetBool(object) : var->GetBool()) ? "true" : "false");
        break;
    case QvVar::VF_INT:
        output->Info("    [%d]'%s' = %d\n", level, name, member ? var->GetInt(object) : var->GetInt());
        break;
    case QvVar::VF_FLOAT:
        output->Info("    [%d]'%s' = %.3f\n", level, name, double(member ? var->GetFloat(object) : var->GetFloat()));
        break;
    case QvVar::VF_STRING:
        output->Info("    [%d]'%s' = '%s'\n", level, name, member ? var->GetString(object) : var->GetString());
        break;
    default:
        output->Info("    [%d]'%s' error!\n", level, name);
        break;
    }
}

bool qvCmdVar(QvCommandParams* params, SmartPtr<QvLog> output) {
    QvLog* out = output.Get();
    if (!params || !out) return true;
    const int32_t n = params->count;
    if (n <= 0) {
        out->Info("%s", VAR_FORMAT_LINE);
        return true;
    }
    QvVarRegistry& registry = QvBase::Get().GetVariables();
    const char* word = params->params[0];
    if (strcmp(word, "$list") == 0) {
        // The registry itself holds the position of this walk, as GetNext takes no argument.
        for (QvVar* var = registry.GetFirst(); var; var = registry.GetNext())
            if (var->GetLevel() <= params->level) qvPrintVariable(var, out);
        return true;
    }
    void* object = nullptr;
    QvVar* var = registry.Find(word, params->level, &object);
    // A missing name and one above the caller's level get the same answer, so the reply does not
    // reveal that the variable exists.
    if (!var || var->GetLevel() > params->level) {
        out->Info("    '%s' inexistent or no priv\n", word);
        return true;
    }
    if (n == 2 && strcmp(params->params[1], "pv") == 0) {
        out->Info("    '%s' pv = %d\n", word, var->GetLevel());
        return true;
    }
    // Exactly three parameters set a value. "var x = 7 8" has four and only prints.
    if (n == 3) {
        if (strcmp(params->params[1], "=") != 0) {
            out->Info("%s", VAR_FORMAT_LINE);
            return true;
        }
        if (const char* expected = RefusalOf(*var, params->params[2])) {
            out->Error("    '%s': '%s' is not %s; the value is left as it was\n", word, params->params[2], expected);
        } else {
            // The line printed below reads the value back, so 500 given to a variable limited to
            // 0..100 shows 100.
            registry.SetFromString(word, params->params[2], params->level);
        }
    }
    qvPrintVariable(var, out, object);
    return true;
}

bool qvCmdEventDef(QvCommandParams* params, SmartPtr<QvLog> output) {
    QvLog* out = output.Get();
    if (!params || params->count != 3 || strcmp(params->params[0], "exportset") != 0) return true;
    std::vector<QvEventSetEntry> events;
    const QvBaseEventLink& link = qvGetBaseEventLink();
    // The set is looked up before the file is opened, so an unknown name creates no file.
    if (!link.pfnGetEventSet || !link.pfnGetEventSet(params->params[1], &events)) {
        if (out) out->Info("eventset not found\n");
        return true;
    }
    FILE* f = std::fopen(params->params[2], "w");
    if (!f) {
        if (out) out->Info("write file error\n");
        return true;
    }
    std::fputs("name,id\n", f);
    for (const QvEventSetEntry& e : events) std::fprintf(f, "\"%s\",%d\n", e.m_strName.c_str(), e.m_iRemoteId);
    std::fclose(f);
    return true;
}

bool qvCmdMemoryDump(QvCommandParams* params, SmartPtr<QvLog>) {
    if (params) qvMemoryDumpCommand(Arguments(params));
    return true;
}

bool qvCmdMemoryDumpCompressed(QvCommandParams* params, SmartPtr<QvLog> output) {
    // The check must come first, because the dump call reads the same option numbers.
    if (params && DumpOptionNumbersFit(params, output.Get())) qvMemoryDumpCompressedCommand(Arguments(params));
    return true;
}

}  // namespace qv_base
