#pragma once
// IUiModel: a reference-counted 3-D model shown in a widget's rectangle (a
// cover model, a character preview). Widgets hold it, advance it each frame
// and hand it to the render device. Main thread only.
#include "qvui_base.h"

#include <cstdint>

namespace ui {

class IUiModel : public IUiObject {
    QV_OBJECT_DECLARE(IUiModel)
public:
    virtual void Update(int32_t elapsedMs) = 0;

protected:
    IUiModel() = default;
    ~IUiModel() override = default;
};

}  // namespace ui
