#pragma once
// QvUiWidgetFactory: creates widgets by type code through the class registry,
// numbers them with Ids from one counter that starts at 1 and never reuses a
// number, runs their Create and OnLoad, names them, and keeps the live widgets
// by Id (without references); a widget leaves the set on its last Release.
// Owned by the desktop for the life of the user interface. Main thread only.
#include "qvui_base.h"
#include "qvui_services.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace qv_base {
class QvClassType;
}

namespace ui {

class QvUiWidget;

// Type names ("Widget"), short codes for dumps ("Wgt") and class names
// ("QvUiWidget"), indexed by type code 0..19.
const char* UiTypeName(int32_t type);
const char* UiTypeShortName(int32_t type);
const char* UiTypeClassName(int32_t type);

class QvUiWidgetFactory final : public IUiLiveSet {
public:
    // `services` (borrowed, outlives the factory) is handed to every widget;
    // its factory slot is set to this factory.
    explicit QvUiWidgetFactory(SUiServices& services);
    ~QvUiWidgetFactory() override;
    QvUiWidgetFactory(const QvUiWidgetFactory&) = delete;
    QvUiWidgetFactory& operator=(const QvUiWidgetFactory&) = delete;

    // A widget of the type (2..19) with one reference for the caller, named
    // `name` when not empty, created and loaded; null when the type is out of
    // range (after the assertion), its class is not registered or Create fails.
    [[nodiscard]] QvUiWidget* CreateWidget(int32_t type, const char* name);
    // Takes an Id for an object the factory does not create.
    int32_t NextId() { return m_nNextId++; }
    // Whether the Id is live; when asked, the widget with one reference.
    bool FindLiveWidget(int32_t id, QvUiWidget** out) const;
    void UnregisterWidget(QvUiWidget* widget);
    void UnregisterObject(IUiObject& object) override;
    size_t GetLiveCount() const { return m_LiveWidgets.size(); }
    // The paths (or names) of up to `most` live widgets in Id order, joined
    // by ", ": what a leak report names.
    std::string DescribeLive(size_t most) const;
    // Creates another class for a type code (a class derived from the one the
    // type names, or a test's stand-in); null restores the registry's class.
    void SetTypeClass(int32_t type, const qv_base::QvClassType* classType);
    SUiServices& GetServices() { return m_services; }

private:
    SUiServices& m_services;
    int32_t m_nNextId = 1;
    std::unordered_map<int32_t, QvUiWidget*> m_LiveWidgets;
    std::array<const qv_base::QvClassType*, 20> m_apTypeClass{};
};

}  // namespace ui
