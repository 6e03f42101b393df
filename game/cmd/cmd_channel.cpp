/*
 * Keeps command handlers in registration order and finds them by a linear scan, either by id or by
 * name. Both register calls build a record and end in Append, which adds the id and the texts.
 * Both dispatch calls find a record, run it and turn its int answer into a bool.
 */
#include "cmd_channel.h"

#include "qv_log.h"

// Duplicate ids and names are accepted. Null texts become empty strings, since std::string cannot
// be built from null. Adding a record can move the array, so pointers from earlier FindCmd calls
// must not be kept.
bool CCmdChannel::Append(SCmdHandler record, int32_t cmdId, const char* name, const char* desc) {
    record.m_nCmdId = cmdId;
    record.m_strName = name ? name : "";
    record.m_strDesc = desc ? desc : "";
    m_handlers.push_back(std::move(record));
    return true;
}

bool CCmdChannel::RegisterStaticCmd(int32_t cmdId, SCmdHandler::Function handler, const char* name,
                                    const char* desc) {
    SCmdHandler record;
    record.m_pFunction = handler;
    return Append(std::move(record), cmdId, name, desc);
}

const SCmdHandler* CCmdChannel::FindCmd(int32_t cmdId) const {
    for (const SCmdHandler& record : m_handlers)
        if (record.m_nCmdId == cmdId) return &record;
    return nullptr;
}

const SCmdHandler* CCmdChannel::FindCmdByName(const char* name) const {
    if (!name) return nullptr;
    for (const SCmdHandler& record : m_handlers)
        if (record.m_strName == name) return &record;
    return nullptr;
}

bool CCmdChannel::Dispatch(int32_t cmdId, qv_base::QvMemPacket* packet) {
    if (const SCmdHandler* record = FindCmd(cmdId)) return record->Call(packet) == 0;
    if (m_pDefault) return m_pDefault(cmdId, packet) == 0;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("CCmdChannel: channel '%s' : Unknow cmd = '%d'\n", m_strName.c_str(), cmdId);
    return false;
}

bool CCmdChannel::DispatchByName(const char* name, qv_base::QvMemPacket* packet) {
    const SCmdHandler* record = FindCmdByName(name);
    return record && record->Call(packet) == 0;
}
