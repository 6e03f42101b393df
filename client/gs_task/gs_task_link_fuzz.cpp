// Runs arbitrary bytes as the text of a hyperlink of the task list through
// the "task:locate" parser: a link either parses into two numbers and a hint
// of at most 19 bytes or is refused, without an overrun, whatever its length.
#include "gs_task_texts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Half the inputs get the prefix, so the parse behind it is reached.
    std::string text = (size > 0 && data[0] % 2 == 0) ? "task:locate?" : "";
    text.append(reinterpret_cast<const char*>(data), size);
    STaskLocate where;
    if (ParseTaskLocateLink(text.c_str(), where) && where.hint.size() > 19) std::abort();
    (void)IsSafeSoundName(text.c_str());
    return 0;
}
