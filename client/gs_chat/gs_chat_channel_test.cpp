#include "gs_chat_channel.h"
