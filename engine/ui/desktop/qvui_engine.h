#pragma once
// QvUi: the engine service "Ui" that brings the user interface up and down.
// Init reads the section "ui" of the engine configuration, makes the back
// ends through the installed back-end maker (the render device, image factory
// and font manager for the graphics device), starts the desktop and registers
// the console commands "ui" and "uidrive". The desktop is the program's one
// (UiMain) unless a test hands another in. Main thread only.
#include "qv_engine.h"
#include "qvui_model.h"

#include <memory>

namespace qv_graph {
class QvgDevice;
}

namespace ui {

class IUiFontManager;
class IUiImageFactory;
class IUiRenderDevice;
class QvUiDesktop;

// The engine-side objects the desktop draws and measures through.
struct SUiBackEnd {
    std::unique_ptr<IUiRenderDevice> device;
    std::unique_ptr<IUiImageFactory> images;
    std::unique_ptr<IUiFontManager> fonts;
    std::unique_ptr<IUiModelFactory> models;   // may stay null: models then load as none
};
// Makes the back ends for the graphics device; false when it cannot.
using UiBackEndMaker = bool (*)(qv_graph::QvgDevice& device, SUiBackEnd& out);

class QvUi final : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(QvUi)
public:
    QvUi();
    // Logs when the engine is destroyed while still initialised.
    ~QvUi() override;

    // The maker the program installs once at start-up, before the engines load.
    static void SetBackEndMaker(UiBackEndMaker maker);
    // The initialised UI engine, or null.
    static QvUi* GetCurrent();

    const char* GetName() const override { return "Ui"; }
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;
    void Shutdown() override;
    void Update(int32_t elapsedMs) override;
    bool NeedUpdate() override { return true; }

    // Before Init: the desktop to run (borrowed; default UiMain()).
    void SetDesktop(QvUiDesktop* desktop) { m_pDesktop = desktop; }
    QvUiDesktop& GetDesktop() const;
    bool IsInitialised() const { return m_bInitialised; }

private:
    bool m_bInitialised = false;
    QvUiDesktop* m_pDesktop = nullptr;
    bool m_bCommandsAdded = false;
};

}  // namespace ui
