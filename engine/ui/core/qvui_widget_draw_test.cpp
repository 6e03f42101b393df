#include "qvui_test_desktop.h"
