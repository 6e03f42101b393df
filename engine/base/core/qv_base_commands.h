#pragma once
// The console commands every engine has: "var" shows, lists and sets typed
// variables within the caller's level, "eventdef" exports the events of an
// event set as csv, and "memoryDump" / "memoryDumpCompressed" write the debug
// heap's dumps. All report on the given logger at INFO and answer true.
#include "qv_command.h"

namespace qv_base {

class QvVar;

bool qvCmdVar(QvCommandParams* params, SmartPtr<QvLog> output);
// One line for a variable; object is the owner of a member variable, else null.
void qvPrintVariable(const QvVar* var, QvLog* output, const void* object = nullptr);
bool qvCmdEventDef(QvCommandParams* params, SmartPtr<QvLog> output);
bool qvCmdMemoryDump(QvCommandParams* params, SmartPtr<QvLog> output);
bool qvCmdMemoryDumpCompressed(QvCommandParams* params, SmartPtr<QvLog> output);

}  // namespace qv_base
