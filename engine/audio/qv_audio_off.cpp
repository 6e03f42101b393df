/*
 * Logs the warning only when qvSysAudioTakeOffNotice grants it, keeping a reason without a newline
 * whole and replacing an empty first line.
 */
#include "qv_audio_off.h"

#include "qv_log.h"
#include "qv_sys_audio.h"

namespace qv_audio {

void qvAudioReportOff(qv_base::QvLog& log, const std::string& reason) {
    if (!qvSysAudioTakeOffNotice()) return;
    const std::string first = reason.substr(0, reason.find('\n'));
    log.Warn("sound is off: no audio device (%s)\n", first.empty() ? "no reason given" : first.c_str());
}

}  // namespace qv_audio
