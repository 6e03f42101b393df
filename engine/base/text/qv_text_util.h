#pragma once
// Umbrella for the small text tools, split by role: byte codecs (CRC-32, hex,
// zlib, LZO), text parsing (parameter strings, splitting, translation) and the
// line reader. Include the narrow header where one is enough.
#include "qv_text_codec.h"
#include "qv_text_lexical.h"
#include "qv_text_parse.h"
