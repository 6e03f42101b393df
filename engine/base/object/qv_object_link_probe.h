#pragma once
// A class of a library of its own that nothing calls: it is only created by
// name, as the configured engines and game systems are. The object tests try
// with it how a program keeps such a registration linked.
#include "qv_object.h"

class CQvLinkProbe : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CQvLinkProbe)
};
