/*
 * Makes widgets from type codes and keeps a table of the live ones by Id. CreateWidget picks a
 * class, builds the object, gives it services and an Id, and enters it in the table last; the
 * table holds plain pointers without references, so a widget has to be taken out through
 * UnregisterWidget or UnregisterObject before it is gone. The factory makes itself known through
 * the shared SUiServices and withdraws from there when it ends.
 */
#include "qvui_widgetfactory.h"

#include "qv_log.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// The three tables are indexed by the type code, so their entries must stay in the order of the
// codes and of each other.
constexpr const char* TYPE_NAMES[UI_TYPE_COUNT] = {
    "NotAva", "Unknown", "Widget", "Layer", "Label", "Button", "Form", "EditBox", "ScrollBarV", "ScrollBarH",
    "ListBox", "ProgressBar", "ComboBox", "TabCtrl", "CheckButton", "Tree", "PopupMenu", "MediaFrame", "SliderV",
    "ModelView"};
constexpr const char* TYPE_SHORT_NAMES[UI_TYPE_COUNT] = {
    "Nav", "Unk", "Wgt", "Lyr", "Lab", "Btn", "Frm", "Edt", "Sbv", "Sbh",
    "Lst", "Pgb", "Cmb", "Tab", "Chk", "Tre", "Mnu", "Mfm", "Slv", "Mdl"};
constexpr const char* TYPE_CLASS_NAMES[UI_TYPE_COUNT] = {
    "NotAva", "Unknown", "QvUiWidget", "QvUiLayer", "QvUiLabel", "QvUiButton", "QvUiForm", "QvUiEditBox",
    "QvUiScrollBarV", "QvUiScrollBarH", "QvUiListBox", "QvUiProgressBar", "QvUiComboBox", "QvUiTabCtrl",
    "QvUiCheckButton", "QvUiTree", "QvUiPopupMenu", "QvUiMediaFrame", "QvUiSliderV", "QvUiModelView"};

// The classes of this library are taken directly, which also keeps their
// records in a static link; the others are found in the registry by name.
const qv_base::QvClassType* ClassOfType(int32_t type) {
    // The default case indexes the table unchecked; CreateWidget has tested the range before it
    // calls.
    switch (type) {
        case UI_TYPE_WIDGET: return &QvUiWidget::s_classType;
        case UI_TYPE_PROGRESS_BAR: return &QvUiProgressBar::s_classType;
        default: return qv_base::QvClassType::Find(TYPE_CLASS_NAMES[type]);
    }
}

// A code out of range gives an empty string, never null, so callers can print or compare the
// result directly.
const char* Lookup(const char* const* table, int32_t type) {
    return type >= 0 && type < UI_TYPE_COUNT ? table[type] : "";
}

}  // namespace

const char* UiTypeName(int32_t type) { return Lookup(TYPE_NAMES, type); }
const char* UiTypeShortName(int32_t type) { return Lookup(TYPE_SHORT_NAMES, type); }
const char* UiTypeClassName(int32_t type) { return Lookup(TYPE_CLASS_NAMES, type); }

QvUiWidgetFactory::QvUiWidgetFactory(SUiServices& services) : m_services(services) {
    m_services.m_pFactory = this;
}

QvUiWidgetFactory::~QvUiWidgetFactory() {
    // Widgets that outlive the factory must not reach it from their last Release.
    for (auto& [id, widget] : m_LiveWidgets) widget->SetLiveSet(nullptr);
    // Withdraws only its own entry: if another factory has since registered with the same
    // services, that one stays.
    if (m_services.m_pFactory == this) m_services.m_pFactory = nullptr;
}

// A class set here is taken before the built-in choice; null brings the built-in one back. A code
// out of range is ignored.
void QvUiWidgetFactory::SetTypeClass(int32_t type, const qv_base::QvClassType* classType) {
    if (type >= 0 && type < UI_TYPE_COUNT) m_apTypeClass[size_t(type)] = classType;
}

// Returns the widget with one reference for the caller, or null when the code is refused, no
// fitting class is found, or Create fails.
QvUiWidget* QvUiWidgetFactory::CreateWidget(int32_t type, const char* name) {
    if (type < UI_TYPE_WIDGET || type >= UI_TYPE_COUNT) {
        // The assertion's text is logged and the call refused: a type code
        // can come from a layout file.
        qv_base::qvLogBaseError("File: '%s' Line: %d \nAssert: %s (type %d)\n", __FILE__, __LINE__,
                                "\xca\xd4\xcd\xbc\xb4\xb4\xbd\xa8\xb7\xc7\xb7\xa8\xc0\xe0\xd0\xcd\xb5\xc4"
                                "\xb4\xb0\xbf\xda\xd0\xa1\xb2\xbf\xbc\xfe",
                                type);
        return nullptr;
    }
    const qv_base::QvClassType* classType = m_apTypeClass[size_t(type)];
    if (!classType) classType = ClassOfType(type);
    // Tested before anything is created; this is what makes the static_cast below valid for a
    // class that came from SetTypeClass or the registry.
    if (!classType || !classType->IsDerivedFrom(&QvUiWidget::s_classType)) return nullptr;
    qv_base::QvObject* object = classType->CreateObject();
    auto* widget = static_cast<QvUiWidget*>(object);
    if (!widget) return nullptr;
    widget->AddRef();
    // Set ahead of Create, SetName and OnLoad, so that the services are there when those run.
    widget->SetServices(&m_services);
    // The Id is used up even when Create fails, so a later widget does not get it again.
    if (!widget->Create(m_nNextId++)) {
        widget->Release();
        return nullptr;
    }
    if (name && *name) widget->SetName(name, "");
    widget->OnLoad();
    // Reached only after Create succeeded, so the failure path above can release the widget
    // without leaving an entry behind.
    const auto [it, inserted] = m_LiveWidgets.emplace(widget->GetId(), widget);
    if (!inserted) qv_base::qvAssertFailed("iterFinder==m_LiveWidgets.end()", __FILE__, __LINE__);
    widget->SetLiveSet(this);
    return widget;
}

bool QvUiWidgetFactory::FindLiveWidget(int32_t id, QvUiWidget** out) const {
    const auto it = m_LiveWidgets.find(id);
    if (it == m_LiveWidgets.end()) return false;
    if (out) {
        // The table has no reference of its own, so the caller is given one; with a null out only
        // the answer is returned.
        it->second->AddRef();
        *out = it->second;
    }
    return true;
}

std::string QvUiWidgetFactory::DescribeLive(size_t most) const {
    std::vector<const QvUiWidget*> live;
    live.reserve(m_LiveWidgets.size());
    for (const auto& [id, widget] : m_LiveWidgets) live.push_back(widget);
    // Sorted by Id, which rises with creation, so the text does not depend on the table's order
    // and the oldest widgets are named first.
    std::sort(live.begin(), live.end(), [](const QvUiWidget* a, const QvUiWidget* b) { return a->GetId() < b->GetId(); });
    std::string text;
    for (size_t i = 0; i < live.size() && i < most; ++i) {
        if (!text.empty()) text += ", ";
        const std::string& path = live[i]->GetPath();
        // Takes the path, else the name, else the type's name, so even a nameless widget leaves a
        // readable entry. With five live and most at 3, three are listed and ", ..." follows.
        text += !path.empty() ? path : live[i]->GetName().empty() ? std::string(UiTypeName(live[i]->GetType())) : live[i]->GetName();
    }
    if (live.size() > most) text += ", ...";
    return text;
}

void QvUiWidgetFactory::UnregisterWidget(QvUiWidget* widget) {
    if (!widget) return;
    const auto it = m_LiveWidgets.find(widget->GetId());
    // The pointer is compared as well, so a widget cannot remove an entry that belongs to another
    // one with the same Id.
    if (it != m_LiveWidgets.end() && it->second == widget) m_LiveWidgets.erase(it);
}

void QvUiWidgetFactory::UnregisterObject(IUiObject& object) {
    // Objects that are not widgets are passed over; the kind test must come before the cast.
    if (object.IsKindOf(&QvUiWidget::s_classType)) UnregisterWidget(static_cast<QvUiWidget*>(&object));
}

}  // namespace ui
