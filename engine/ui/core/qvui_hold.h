#pragma once
// UiHold: one reference on a UI object for a scope, so that an object whose
// handlers may release it stays valid until the code that fired them is done.
#include "qvui_base.h"

namespace ui {

class UiHold {
public:
    explicit UiHold(IUiObject* object) : m_pObject(object) {
        if (m_pObject) m_pObject->AddRef();
    }
    ~UiHold() {
        if (m_pObject) m_pObject->Release();
    }
    UiHold(const UiHold&) = delete;
    UiHold& operator=(const UiHold&) = delete;

private:
    IUiObject* m_pObject;
};

}  // namespace ui
