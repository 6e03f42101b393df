/*
 * Turns an XML layout into live widgets by walking the element tree recursively. LoadFromFile and
 * LoadFromString parse the text and hand the root to ProcessRoot, which sorts the parent into a
 * widget or a layer; ProcessChildren then sends each element to ProcessLayer or ProcessWidget, and
 * both come back to it for their own children. A widget is attached to its parent first, then
 * given its attributes, then its children. A failure stops the walk and is passed up as false, but
 * widgets already attached stay where they are.
 */
#include "qvui_layout_reader.h"

#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_xml.h"
#include "qvui_desktop.h"
#include "qvui_hold.h"
#include "qvui_layer.h"
#include "qvui_theme.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

#include <string>
#include <string_view>

namespace ui {

namespace {

// Layouts nest a few levels; a file nesting deeper than this is refused so a
// hostile file cannot exhaust the stack.
constexpr int32_t MAX_DEPTH = 64;

// An empty value counts as missing, so an element cannot blank out a template's value: Text=""
// over a template with Text="t" gives "t".
const char* Attribute(const qv_base::QvXmlNode* element, const char* name,
                      const qv_base::QvXmlNode* fallback) {
    const char* value = element->FindAttribute(name);
    if ((!value || !*value) && fallback) value = fallback->FindAttribute(name);
    return value && *value ? value : nullptr;
}

// "true" or "false" exactly; anything else is no answer.
int32_t Boolean(const char* value) {
    if (!value) return -1;
    if (std::string_view(value) == "true") return 1;
    if (std::string_view(value) == "false") return 0;
    return -1;
}

// A missing or unrecognised value leaves the bits as they were after the widget's reset.
void SetFlagBit(QvUiWidget* widget, const char* value, uint32_t bits) {
    const int32_t b = Boolean(value);
    if (b == 1) widget->ModifyFlag(bits, 0);
    if (b == 0) widget->ModifyFlag(0, bits);
}

}  // namespace

bool QvUiLayoutReader::LoadFromFile(const char* file, QvUiWidget* parent) {
    if (!file || !*file) return false;
    // Layout names come from data files (start file, links): they stay
    // inside the game directory.
    if (!qv_base::qvIsSafeRelativePath(file)) {
        qv_base::qvLogBaseError("[UI] layout file '%s' is refused: it leaves the game directory\n", file);
        return false;
    }
    // The name as written, else under each file search path; probing first
    // keeps the file system from reporting the misses.
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    std::string path = file;
    // Each pass replaces the whole path, so with search paths "a/" and "b/" the file "x.xml" is
    // tried as "x.xml", "a/x.xml" and "b/x.xml". The last candidate is not probed here; loading it
    // decides. Search paths are joined as they are, so they must end in a separator.
    for (size_t i = 0; files && !files->FileExists(path.c_str()) && i < m_desktop.GetFilePaths().size(); ++i) {
        path = m_desktop.GetFilePaths()[i] + file;
    }
    qv_base::QvXmlDoc document;
    if (!document.LoadFromFile(path.c_str(), &QvUiDesktop::TranslateText)) {
        qv_base::qvLogBaseError("[UI] layout file '%s' cannot be read\n", file);
        return false;
    }
    if (!ProcessRoot(document.GetRoot(), parent)) {
        qv_base::qvLogBaseError("[UI] layout file '%s' failed\n", file);
        return false;
    }
    return true;
}

bool QvUiLayoutReader::LoadFromString(const char* text, QvUiWidget* parent) {
    qv_base::QvXmlDoc document;
    if (!text || !document.LoadFromString(text, &QvUiDesktop::TranslateText)) return false;
    return ProcessRoot(document.GetRoot(), parent);
}

bool QvUiLayoutReader::ProcessRoot(const qv_base::QvXmlNode* root, QvUiWidget* parent) {
    // A document without a root counts as loaded and creates nothing.
    if (!root) return true;
    const std::string_view tag = root->GetName();
    if (tag != "Ui" && tag != "SystemWidgets") {
        qv_base::qvLogBaseError("Invalid Tag Type '%s'\n", root->GetName());
        return false;
    }
    // A layer goes in the layer slot with no parent widget, so that top-level elements are added
    // to the layer.
    const bool parentIsLayer = parent && parent->GetType() == UI_TYPE_LAYER;
    return ProcessChildren(parentIsLayer ? nullptr : parent, parentIsLayer ? parent : nullptr, root);
}

bool QvUiLayoutReader::ProcessChildren(QvUiWidget* widget, QvUiWidget* layer, const qv_base::QvXmlNode* element) {
    // The depth is a member shared by the nested calls, so the test comes before the increment and
    // a refused call leaves the count untouched.
    if (m_nDepth >= MAX_DEPTH) {
        qv_base::qvLogBaseError("[UI] layout nests deeper than %d levels\n", MAX_DEPTH);
        return false;
    }
    ++m_nDepth;
    bool ok = true;
    // A failing child ends the loop through ok and not by a return, so the depth is still counted
    // down and the reader can be used again.
    for (const qv_base::QvXmlNode* node = element->GetFirstChild(); ok && node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "Layer") {
            ok = ProcessLayer(node);
        } else if (tag == "Widgets") {
            // A grouping tag creates no widget: its children get the same parent, though it does
            // use up one nesting level.
            ok = ProcessChildren(widget, layer, node);
        } else if (tag == "HyperLink") {
            SUiLinkTarget target;
            const char* link = node->FindAttribute("Link");
            // The link belongs to the enclosing widget; without one, or when the text does not
            // parse, the tag is passed over and the load goes on.
            if (widget && link && target.Parse(link)) widget->SetHyperLink(&target);
        } else {
            const int32_t type = QvUiDesktop::GetWidgetTypeByName(node->GetName());
            // Tags with a type below UI_TYPE_WIDGET are skipped together with their subtree,
            // without failing the load.
            if (type >= UI_TYPE_WIDGET && type != UI_TYPE_LAYER) ok = ProcessWidget(type, widget, layer, node);
        }
    }
    --m_nDepth;
    return ok;
}

bool QvUiLayoutReader::ProcessLayer(const qv_base::QvXmlNode* element) {
    const char* name = element->FindAttribute("Name");
    if (!name || !*name) {
        qv_base::qvLogBaseError("[UI] a Layer without a Name is refused\n");
        return false;
    }
    QvUiWidget* layer = nullptr;
    // A layer that already has this name is reused, so several layouts can add widgets to the same
    // layer.
    if (!m_desktop.FindLayer(name, &layer)) {
        layer = m_desktop.GetFactory()->CreateWidget(UI_TYPE_LAYER, "");
        if (!layer) return false;
        layer->SetName(name, "");
        if (!m_desktop.AddLayer(layer, false)) {
            layer->Release();
            return false;
        }
    }
    // The hold must come before the release, which gives up the reference from FindLayer or
    // CreateWidget; the layer then stays alive while its children are processed.
    const UiHold hold(layer);
    layer->Release();
    const int32_t show = Boolean(element->FindAttribute("Show"));
    if (show == 1) layer->Show();
    if (show == 0) layer->HideNow();
    return ProcessChildren(nullptr, layer, element);
}

bool QvUiLayoutReader::ProcessWidget(int32_t type, QvUiWidget* widget, QvUiWidget* layer,
                                     const qv_base::QvXmlNode* element) {
    const char* name = element->FindAttribute("Name");
    QvUiWidget* created = nullptr;
    if (widget && name && *name) {
        // The search wants the full path: parent "a.b" and name "c" give "a.b.c". A match fails
        // the load unless same names are enabled, in which case the existing widget is reused and
        // set up again. Widgets placed directly on a layer or the desktop are not checked.
        const std::string path = widget->GetPath() + "." + name;
        if (widget->FindChildByName(path.c_str(), &created, false) && !m_desktop.IsEnableSameName()) {
            created->Release();
            return false;
        }
    }
    if (!created) {
        created = m_desktop.GetFactory()->CreateWidget(type, "");
        if (!created) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) {
                log->Warn("[UI] no widget class for the tag '%s' yet: a plain widget stands in\n", element->GetName());
            }
            created = m_desktop.GetFactory()->CreateWidget(UI_TYPE_WIDGET, "");
        }
        if (!created) return false;
        // The nearest parent wins: the enclosing widget, else the layer, else the desktop, whose
        // branch yields true through the comma.
        const bool attached = widget ? widget->AddChild(created)
                              : layer ? layer->AddChild(created)
                                      : (m_desktop.AddWidget(created, false), true);
        if (!attached) {
            created->Release();
            return false;
        }
    }
    const UiHold hold(created);
    created->Release();
    ApplyAttributes(created, element);
    const bool ok = ProcessChildren(created, layer, element);
    // Comes after the children, so nested widgets are laid out before the widget that contains
    // them.
    if (ok) created->UpdateLayout();
    return ok;
}

void QvUiLayoutReader::ApplyAttributes(QvUiWidget* widget, const qv_base::QvXmlNode* element) {
    // Clears old settings first, so attributes that the element and its template both omit end up
    // at the class defaults, on a reused widget too.
    widget->Reset();
    const qv_base::QvXmlNode* inherited = nullptr;
    if (const char* inherit = element->FindAttribute("Inherit"); inherit && *inherit) {
        QvUiTheme* theme = m_desktop.GetThemeManager() ? m_desktop.GetThemeManager()->GetCurrentTheme() : nullptr;
        QvUiTemplate* found = theme ? theme->FindTemplate(inherit) : nullptr;
        if (!found) {
            // A plain Widget template fits any type and a Button template also fits a check
            // button; otherwise the types must match. A template that does not fit is ignored and
            // the widget keeps to its own attributes.
            qv_base::qvLogBaseError("[QvUiXmlLoader::_ProcessAttrib_Widget] Template '%s' not found!\n", inherit);
        } else if (found->GetKind() == UI_TYPE_WIDGET || found->GetKind() == widget->GetType() ||
                   (found->GetKind() == UI_TYPE_BUTTON && widget->GetType() == UI_TYPE_CHECK_BUTTON)) {
            inherited = found->GetElement();
        }
    }
    const auto get = [&](const char* key) { return Attribute(element, key, inherited); };
    const int32_t show = Boolean(get("Show"));
    if (show == 1) widget->Show();
    if (show == 0) widget->HideNow();
    SetFlagBit(widget, get("Active"), Flag::Active);
    SetFlagBit(widget, get("MouseEvent"), Flag::MouseEvent);
    SetFlagBit(widget, get("MouseMove"), Flag::MouseMove);
    SetFlagBit(widget, get("KeyboardEvent"), Flag::KeyboardEvent);
    SetFlagBit(widget, get("Pick"), Flag::Pick);
    SUiRect rect;
    if (const char* location = get("Location"); location && rect.FromString(location)) widget->SetRect(rect, false, false, false);
    // Read from the element alone, so a widget never takes over the name of its template.
    if (const char* name = element->FindAttribute("Name"); name && *name) widget->SetName(name, "");
    if (const char* text = get("Text")) widget->SetText(text);
    SetFlagBit(widget, get("DragOut"), Flag::DragOut);
    SetFlagBit(widget, get("DragIn"), Flag::DragIn);
    const int32_t enable = Boolean(get("Enable"));
    if (enable == 1) widget->Enable();
    if (enable == 0) widget->Disable();
    if (const char* sound = get("Sound")) widget->SetSound(sound);
    const int32_t handleMove = Boolean(get("HandleMove"));
    if (handleMove >= 0) widget->SetHandleMove(handleMove == 1);
}

}  // namespace ui
