#pragma once
// CGSSchoolClt: the client side of the school system. So far the least the
// world needs to make it by name and start it on the client's script manager;
// the school's requests, reminders and windows come with the client of the
// system. Main thread only.
#include "gs_school.h"

class CGSSchoolClt : public CGSSchool {
    QV_OBJECT_DECLARE(CGSSchoolClt)

public:
    // The shared part's configuration, through the client's script manager.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
