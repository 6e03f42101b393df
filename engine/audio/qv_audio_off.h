#pragma once
// The one line a program on a machine without sound shows: the sound and the
// music engine both fail to open the shared device and run on muted; the
// terminal gets a single warning, the engines' own records go to the log.
#include <string>

namespace qv_base {
class QvLog;
}

namespace qv_audio {

// Warns through log that sound is off, with the first line of the reason,
// the first time an open of the device failed in this process; later calls
// log nothing.
void qvAudioReportOff(qv_base::QvLog& log, const std::string& reason);

}  // namespace qv_audio
