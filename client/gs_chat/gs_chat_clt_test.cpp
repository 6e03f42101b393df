#include "gs_chat_clt.h"
