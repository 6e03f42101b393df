#include "qvui_xml_loader.h"

#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_object.h"
#include "qv_xml.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_form.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_label.h"
#include "qvui_layer.h"
#include "qvui_listbox.h"
#include "qvui_progress_bar.h"
#include "qvui_slider.h"
#include "qvui_tab_ctrl.h"
#include "qvui_theme.h"
#include "qvui_tree.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace ui {

namespace {

using qv_base::QvXmlNode;

// Layouts nest a few levels; a file nesting deeper than this is refused so a
// hostile file cannot exhaust the stack.
constexpr int32_t MAX_DEPTH = 64;
// Nested loads (an OnLoad that loads a layout that loads ...) stop here.
constexpr size_t MAX_NESTED_LOADS = 8;

// An attribute that is present and not empty, else null.
const char* Attr(const QvXmlNode* element, const char* name) {
    const char* value = element->FindAttribute(name);
    return value && *value ? value : nullptr;
}

// "true" 1, "false" 0, anything else -1 (the property stays).
int32_t Boolean(const char* value) {
    if (!value) return -1;
    if (std::string_view(value) == "true") return 1;
    if (std::string_view(value) == "false") return 0;
    return -1;
}

void SetFlagBits(QvUiWidget* widget, const char* value, uint32_t bits) {
    const int32_t b = Boolean(value);
    if (b == 1) widget->ModifyFlag(bits, 0);
    if (b == 0) widget->ModifyFlag(0, bits);
}

// The first character is the "#" layouts write; the rest is hexadecimal.
uint32_t Colour(const char* value) {
    if (!value || !*value) return 0;
    return static_cast<uint32_t>(std::strtoul(value + 1, nullptr, 16));
}

// Up to `count` integers separated by runs of commas; false unless exactly
// `count` were found. Texts of 256 characters or more are refused.
bool Integers(const char* value, int32_t* out, int count) {
    if (!value) return false;
    const std::string_view text(value);
    if (text.size() >= 256) return false;
    int found = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ',') ++i;
        if (i >= text.size()) break;
        const size_t end = text.find(',', i);
        const std::string part(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        if (found == count) return false;
        out[found++] = std::atoi(part.c_str());
        i = end == std::string_view::npos ? text.size() : end;
    }
    return found == count;
}

bool ReadRect(const char* value, SUiRect& rect) {
    int32_t v[4];
    if (!Integers(value, v, 4)) return false;
    rect = SUiRect{v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1};
    return true;
}

// Whether the widget is of the class the tag names; a type whose class is
// not registered is checked by its type code.
bool IsOfTagClass(QvUiWidget* widget, int32_t type) {
    if (type == UI_TYPE_WIDGET) return true;
    if (const qv_base::QvClassType* cls = qv_base::QvClassType::Find(UiTypeClassName(type))) {
        return widget->IsKindOf(cls);
    }
    return widget->GetType() == type;
}

// The path of an element for messages: "Ui/Layer(layMain)/Form(frm)".
std::string ElementPath(const QvXmlNode* element) {
    std::string path;
    for (const QvXmlNode* node = element; node; node = node->GetParent()) {
        std::string part = node->GetName();
        if (const char* name = Attr(node, "Name")) part += std::string("(") + name + ")";
        path = path.empty() ? part : part + "/" + path;
    }
    return path;
}

// An image element: File (through the image factory's search) and Source.
// The caller receives one reference; null when nothing loads.
IUiImage* ProcessImage(QvUiDesktop& desktop, const QvXmlNode* element) {
    IUiImageFactory* images = desktop.GetFactory() ? desktop.GetFactory()->GetServices().m_pImages : nullptr;
    const char* file = Attr(element, "File");
    if (!images || !file) return nullptr;
    IUiImage* image = images->LoadImage(file);
    if (!image) return nullptr;
    SUiRect source;
    if (ReadRect(Attr(element, "Source"), source)) image->SetSourceRect(source);
    return image;
}

// Hands a freshly read image to a setter and drops the loader's reference.
template <class Setter>
void SetImage(QvUiDesktop& desktop, const QvXmlNode* element, Setter setter) {
    IUiImage* image = ProcessImage(desktop, element);
    setter(image);
    if (image) image->Release();
}

}  // namespace

QvUiXmlLoader::QvUiXmlLoader(QvUiDesktop& desktop) : m_desktop(desktop) {}

QvUiXmlLoader::~QvUiXmlLoader() = default;

bool QvUiXmlLoader::Fail(const QvXmlNode* element, const char* what) {
    // Elements copied from a template carry no line: the nearest ancestor
    // read from the layout gives it.
    int32_t line = 0;
    for (const QvXmlNode* node = element; node && line == 0; node = node->GetParent()) line = node->GetLine();
    m_strLastError = (m_strFile.empty() ? std::string("<text>") : m_strFile) + ":" + std::to_string(line) + ": " +
                     (element ? ElementPath(element) : std::string("-")) + ": " + what;
    qv_base::qvLogBaseError("[QvUiXmlLoader] %s\n", m_strLastError.c_str());
    return false;
}

bool QvUiXmlLoader::LoadFromFile(const char* file, QvUiWidget* parent, std::vector<int32_t>* ids) {
    if (!file || !*file) return false;
    // Layout names come from data files (start file, links): they stay
    // inside the game directory.
    if (!qv_base::qvIsSafeRelativePath(file)) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] layout file '%s' is refused: it leaves the game directory\n",
                                file);
        return false;
    }
    if (m_nActiveDocuments >= MAX_NESTED_LOADS) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] '%s': layouts load each other too deeply\n", file);
        return false;
    }
    if (m_listDocuments.size() == m_nActiveDocuments) m_listDocuments.push_back(std::make_unique<qv_base::QvXmlDoc>());
    qv_base::QvXmlDoc& document = *m_listDocuments[m_nActiveDocuments];
    document.Clear();
    // The name as written, else under each file search path; probing first
    // keeps the file system from reporting the misses.
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    std::string path = file;
    for (size_t i = 0; files && !files->FileExists(path.c_str()) && i < m_desktop.GetFilePaths().size(); ++i) {
        path = m_desktop.GetFilePaths()[i] + file;
    }
    if (!document.LoadFromFile(path.c_str(), &QvUiDesktop::TranslateText)) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] Parse file '%s'error\n", file);
        m_strLastError = std::string(file) + ": " + (*document.GetErrorText() ? document.GetErrorText() : "not found");
        return false;
    }
    ++m_nActiveDocuments;
    const std::string outerFile = std::move(m_strFile);
    m_strFile = file;
    const bool ok = ProcessRoot(document.GetRoot(), parent, ids);
    m_strFile = outerFile;
    --m_nActiveDocuments;
    document.Clear();
    if (!ok) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] Process file '%s'error\n", file);
        return false;
    }
    return true;
}

bool QvUiXmlLoader::LoadFromString(const char* text, QvUiWidget* parent, std::vector<int32_t>* ids) {
    if (!text || m_nActiveDocuments >= MAX_NESTED_LOADS) return false;
    if (m_listDocuments.size() == m_nActiveDocuments) m_listDocuments.push_back(std::make_unique<qv_base::QvXmlDoc>());
    qv_base::QvXmlDoc& document = *m_listDocuments[m_nActiveDocuments];
    document.Clear();
    if (!document.LoadFromString(text, &QvUiDesktop::TranslateText)) {
        m_strLastError = std::string("<text>: the layout text does not parse: ") + document.GetErrorText();
        return false;
    }
    ++m_nActiveDocuments;
    const std::string outerFile = std::move(m_strFile);
    m_strFile.clear();
    const bool ok = ProcessRoot(document.GetRoot(), parent, ids);
    m_strFile = outerFile;
    --m_nActiveDocuments;
    document.Clear();
    return ok;
}

bool QvUiXmlLoader::ProcessRoot(QvXmlNode* root, QvUiWidget* parent, std::vector<int32_t>* ids) {
    m_strLastError.clear();
    if (!root) return true;
    const std::string_view tag = root->GetName();
    if (tag != "Ui" && tag != "SystemWidgets") {
        qv_base::qvLogBaseError("Invalid Tag Type '%s'\n", root->GetName());
        return Fail(root, "the root must be Ui or SystemWidgets");
    }
    const bool parentIsLayer = parent && parent->GetType() == UI_TYPE_LAYER;
    return ProcessChildren(parentIsLayer ? nullptr : parent, parentIsLayer ? parent : nullptr, root, ids);
}

bool QvUiXmlLoader::ProcessChildren(QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element,
                                    std::vector<int32_t>* ids) {
    if (m_nDepth >= MAX_DEPTH) return Fail(element, "the layout nests too deeply");
    ++m_nDepth;
    bool ok = true;
    for (QvXmlNode* node = element->GetFirstChild(); ok && node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "Layer") {
            ok = ProcessLayer(node);
        } else if (tag == "Widgets") {
            ok = ProcessChildren(widget, layer, node, nullptr);
        } else if (tag == "BackgroundImage" || tag == "HighlightImage" || tag == "CoverImage") {
            if (!widget) continue;
            IUiImage* image = ProcessImage(m_desktop, node);
            if (tag == "BackgroundImage") widget->SetBackgroundImage(image);
            if (tag == "HighlightImage") widget->SetHighlightImage(image);
            if (tag == "CoverImage") widget->SetCoverImage(image);
            if (image) image->Release();
        } else if (tag == "HyperLink") {
            if (!widget) continue;
            // Type and Text, or the one-attribute form Link="<Type>:<text>".
            SUiLinkTarget target;
            if (const char* link = Attr(node, "Link")) {
                if (!target.Parse(link)) continue;
            } else {
                const std::string_view type = node->GetAttribute("Type");
                target.kind = type == "File"     ? SUiLinkTarget::KIND_FILE
                              : type == "Widget" ? SUiLinkTarget::KIND_WIDGET
                              : type == "String" ? SUiLinkTarget::KIND_STRING
                                                 : SUiLinkTarget::KIND_NONE;
                target.text = node->GetAttribute("Text");
                if (target.text.size() >= SUiLinkTarget::MAX_TEXT) continue;
            }
            widget->SetHyperLink(&target);
        } else if (tag == "Border") {
            if (widget) widget->SetBorder(Colour(Attr(node, "Color")), std::atoi(node->GetAttribute("Size")));
        } else {
            const int32_t type = QvUiDesktop::GetWidgetTypeByName(node->GetName());
            if (type < UI_TYPE_WIDGET || type == UI_TYPE_LAYER) continue;
            QvUiWidget* made = ProcessWidget(type, widget, layer, node);
            ok = made != nullptr;
            if (ok) {
                if (ids) ids->push_back(made->GetId());
                made->UpdateLayout();
            }
        }
    }
    --m_nDepth;
    return ok;
}

bool QvUiXmlLoader::ProcessLayer(QvXmlNode* element) {
    const char* name = Attr(element, "Name");
    if (!name) return Fail(element, "a Layer needs a Name");
    if (m_desktop.IsDebug()) if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("[Xml Loader] Process Node(TagName=%s, Name=%s)\n", "Layer", name);
    QvUiWidget* layer = nullptr;
    if (!m_desktop.FindLayer(name, &layer)) {
        layer = m_desktop.GetFactory()->CreateWidget(UI_TYPE_LAYER, "");
        if (!layer) return Fail(element, "the layer cannot be created");
        layer->SetName(name, "");
        if (!m_desktop.AddLayer(layer, false)) {
            layer->Release();
            return Fail(element, "the layer cannot be added");
        }
    }
    const UiHold hold(layer);
    layer->Release();
    const int32_t show = Boolean(Attr(element, "Show"));
    if (show == 1) layer->Show();
    if (show == 0) layer->HideNow();
    return ProcessChildren(nullptr, layer, element, nullptr);
}

QvUiWidget* QvUiXmlLoader::ProcessWidget(int32_t type, QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element) {
    const char* name = Attr(element, "Name");
    if (m_desktop.IsDebug()) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) {
            log->Info("[Xml Loader] Process Node(TagName=%s, Name=%s)\n", element->GetName(), name ? name : "");
        }
    }
    QvUiWidget* found = nullptr;
    if (widget && name) {
        const std::string path = widget->GetPath() + "." + name;
        if (widget->FindChildByName(path.c_str(), &found, false) && !m_desktop.IsEnableSameName()) {
            found->Release();
            Fail(element, "a child of this name exists and same-name reuse is off");
            return nullptr;
        }
    }
    if (!found) {
        found = m_desktop.GetFactory()->CreateWidget(type, "");
        if (!found) {
            // A class the program does not link: a plain widget stands in, so
            // the rest of the layout keeps its shape.
            if (qv_base::QvLog* log = qv_base::GetLogger()) {
                log->Warn("[QvUiXmlLoader] no widget class for the tag '%s': a plain widget stands in\n",
                          element->GetName());
            }
            found = m_desktop.GetFactory()->CreateWidget(UI_TYPE_WIDGET, "");
            type = UI_TYPE_WIDGET;
        }
        if (!found) {
            Fail(element, "the widget cannot be created");
            return nullptr;
        }
        const bool attached = widget ? widget->AddChild(found)
                              : layer ? layer->AddChild(found)
                                      : (m_desktop.AddWidget(found, false), true);
        if (!attached) {
            found->Release();
            Fail(element, "the widget cannot be attached to its parent");
            return nullptr;
        }
    }
    const UiHold hold(found);
    found->Release();
    if (!IsOfTagClass(found, type)) {
        Fail(element, "the widget of this name is of another class");
        return nullptr;
    }
    if (!ProcessTypeAttributes(type, found, element) || !ProcessTypeChildren(type, found, layer, element)) {
        if (m_strLastError.empty()) Fail(element, "the widget's attributes or parts are wrong");
        return nullptr;
    }
    return found;
}

void QvUiXmlLoader::MergeNode(QvXmlNode* element, const QvXmlNode* source, bool merge) {
    for (const qv_base::QvXmlAttribute& attribute : source->GetAttributes()) {
        const std::string name(attribute.first);
        if (!element->FindAttribute(name.c_str())) {
            (void)element->SetAttribute(name.c_str(), std::string(attribute.second).c_str());
        }
    }
    for (const QvXmlNode* child = source->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!child->IsElement()) continue;
        QvXmlNode* target = nullptr;
        if (merge) {
            for (QvXmlNode* own = element->GetFirstChild(); own; own = own->GetNextSibling()) {
                if (own->IsElement() && std::string_view(own->GetName()) == child->GetName()) target = own;
            }
        }
        if (target) {
            MergeNode(target, child, true);
        } else if (QvXmlNode* copy = element->AddElement(child->GetName())) {
            MergeNode(copy, child, false);
        }
    }
}

void QvUiXmlLoader::ApplyTemplate(QvXmlNode* element, QvUiWidget* widget) {
    const char* inherit = Attr(element, "Inherit");
    if (!inherit) return;
    QvUiTheme* theme = m_desktop.GetThemeManager() ? m_desktop.GetThemeManager()->GetCurrentTheme() : nullptr;
    QvUiTemplate* found = theme ? theme->FindTemplate(inherit) : nullptr;
    if (!found) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::_ProcessAttrib_Widget] Template '%s' not found!\n", inherit);
        return;
    }
    if (!found->Fits(widget->GetType())) return;
    // A template's own Inherit is copied like any attribute but never followed:
    // templates do not chain.
    MergeNode(element, found->GetElement(), true);
}

bool QvUiXmlLoader::ProcessAttribWidget(QvUiWidget* widget, QvXmlNode* element) {
    widget->Reset();
    ApplyTemplate(element, widget);
    const auto get = [&](const char* key) { return Attr(element, key); };
    const int32_t show = Boolean(get("Show"));
    if (show == 1) widget->Show();
    if (show == 0) widget->Hide();
    SetFlagBits(widget, get("Active"), Flag::Active);
    SetFlagBits(widget, get("MouseEvent"), Flag::MouseEvent);
    SetFlagBits(widget, get("MouseMove"), Flag::MouseMove);
    SetFlagBits(widget, get("KeyboardEvent"), Flag::KeyboardEvent);
    SetFlagBits(widget, get("Pick"), Flag::Pick);
    SUiRect rect;
    if (ReadRect(get("Location"), rect)) widget->SetRect(rect, false, false, false);
    if (const char* v = get("BackgroundColor")) widget->SetBackgroundColor(Colour(v));
    if (const char* v = get("TextColor")) widget->SetTextColor(Colour(v));
    if (const char* v = get("TextSize"); v && std::atoi(v) > 0) widget->SetTextSize(std::atoi(v));
    if (const char* v = get("TextFont")) widget->SetTextFont(v);
    if (const char* v = get("Name")) widget->SetName(v, "");
    if (const char* v = get("Text")) widget->SetText(v);
    if (const int32_t b = Boolean(get("ClipText")); b >= 0) widget->SetClipText(b == 1);
    if (const int32_t b = Boolean(get("ClipChildren")); b >= 0) widget->SetClipChildren(b == 1);
    if (const char* v = get("AlignCol")) {
        const std::string_view word(v);
        const int32_t col = word == "LEFT" ? 0 : word == "CENTER" ? 1 : word == "RIGHT" ? 2 : -1;
        if (col >= 0) widget->SetAlign((widget->GetAlign() & 0xffff0000u) | uint32_t(col));
    }
    if (const char* v = get("AlignLine")) {
        const std::string_view word(v);
        const int32_t line = word == "TOP" ? 0 : word == "CENTER" ? 1 : word == "BOTTOM" ? 2 : -1;
        if (line >= 0) widget->SetAlign((widget->GetAlign() & 0xffffu) | (uint32_t(line) << 16));
    }
    SetFlagBits(widget, get("DragOut"), Flag::DragOut);
    SetFlagBits(widget, get("DragIn"), Flag::DragIn);
    const int32_t enable = Boolean(get("Enable"));
    if (enable == 1) widget->Enable();
    if (enable == 0) widget->Disable();
    int32_t size[2];
    if (Integers(get("Size"), size, 2)) widget->SetSize(size[0], size[1]);
    if (const char* v = get("Sound")) widget->SetSound(v);
    if (const char* v = get("Transparency")) widget->SetTransparency(float(std::atof(v)));
    if (const char* v = get("FadeInTime")) widget->SetFadeInTime(float(std::atof(v)));
    if (const char* v = get("FadeOutTime")) widget->SetFadeOutTime(float(std::atof(v)));
    if (const int32_t b = Boolean(get("HandleMove")); b >= 0) widget->SetHandleMove(b == 1);
    return true;
}

bool QvUiXmlLoader::ProcessTypeAttributes(int32_t type, QvUiWidget* widget, QvXmlNode* element) {
    if (!ProcessAttribWidget(widget, element)) return false;
    const auto get = [&](const char* key) { return Attr(element, key); };
    const auto flag = [&](const char* key) { return Boolean(get(key)); };
    switch (type) {
        case UI_TYPE_LABEL:
            if (auto* label = dynamic_cast<QvUiLabel*>(widget)) {
                if (const char* v = get("ColSpacing")) label->SetColSpacing(std::atoi(v));
                if (const char* v = get("LineSpacing")) label->SetLineSpacing(std::atoi(v));
            }
            break;
        case UI_TYPE_FORM:
            if (auto* form = dynamic_cast<QvUiForm*>(widget)) {
                if (const int32_t b = flag("Movable"); b >= 0) form->SetMovable(b == 1);
                if (const int32_t b = flag("AutoScrollV"); b >= 0) form->EnableVScrollBar(b == 1);
                if (const int32_t b = flag("AutoScrollH"); b >= 0) form->EnableHScrollBar(b == 1);
                if (const int32_t b = flag("EscapeHide"); b >= 0) form->SetEscapeHide(b == 1);
            }
            break;
        case UI_TYPE_LIST_BOX:
            if (auto* list = dynamic_cast<QvUiListBox*>(widget)) {
                if (const int32_t b = flag("AutoScrollV"); b >= 0) list->SetAutoScrollV(b == 1, true);
                if (const int32_t b = flag("DrawHeader"); b >= 0) list->SetDrawHeader(b == 1, true);
                if (const int32_t b = flag("HoverSelect"); b >= 0) list->SetHoverSelect(b == 1);
                if (const int32_t b = flag("MultiSelect"); b >= 0) list->SetMultiSelect(b == 1);
                if (const int32_t b = flag("AutoResize"); b >= 0) list->SetAutoResize(b == 1, true);
            }
            break;
        case UI_TYPE_PROGRESS_BAR:
            if (auto* bar = dynamic_cast<QvUiProgressBar*>(widget)) {
                if (const char* v = get("LeadingWidth")) bar->SetLeadingWidth(std::atoi(v));
                if (const int32_t b = flag("ShowLeading"); b >= 0) bar->SetShowLeading(b == 1);
                if (const char* v = get("Value")) bar->SetValue(std::atof(v));
            }
            break;
        case UI_TYPE_COMBO_BOX:
            if (auto* combo = dynamic_cast<QvUiComboBox*>(widget)) {
                if (const int32_t b = flag("EnableInput"); b >= 0) combo->SetEnableInput(b == 1);
            }
            break;
        case UI_TYPE_TAB_CTRL:
            if (auto* tabs = dynamic_cast<QvUiTabCtrl*>(widget)) {
                if (const char* v = get("SelectTab")) tabs->SelectTab(std::atoi(v));
            }
            break;
        case UI_TYPE_CHECK_BUTTON:
            if (auto* check = dynamic_cast<QvUiCheckButton*>(widget)) {
                if (const int32_t b = flag("CheckStyle"); b >= 0) check->SetCheckStyle(b == 1);
            }
            break;
        case UI_TYPE_TREE:
        case UI_TYPE_MEDIA_FRAME:
            if (const int32_t b = flag("AutoScrollV"); b >= 0) widget->EnableVScrollBar(b == 1);
            if (const int32_t b = flag("AutoScrollH"); b >= 0) widget->EnableHScrollBar(b == 1);
            break;
        default:
            break;
    }
    return true;
}

bool QvUiXmlLoader::ProcessButtonImages(QvUiWidget* widget, const QvXmlNode* element) {
    auto* button = dynamic_cast<QvUiButton*>(widget);
    if (!button) return true;
    auto* check = dynamic_cast<QvUiCheckButton*>(widget);
    for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "NormalImage") SetImage(m_desktop, node, [&](IUiImage* i) { button->SetNormalImage(i); });
        if (tag == "PushedImage") SetImage(m_desktop, node, [&](IUiImage* i) { button->SetPushedImage(i); });
        if (tag == "DisabledImage") SetImage(m_desktop, node, [&](IUiImage* i) { button->SetDisabledImage(i); });
        if (!check) continue;
        if (tag == "CheckImage") SetImage(m_desktop, node, [&](IUiImage* i) { check->SetCheckImage(i); });
        if (tag == "CheckDisabledImage") {
            SetImage(m_desktop, node, [&](IUiImage* i) { check->SetCheckDisabledImage(i); });
        }
        if (tag == "HighlightCheckArea") SetImage(m_desktop, node, [&](IUiImage* i) { check->SetHighlightCheckArea(i); });
    }
    return true;
}

bool QvUiXmlLoader::ProcessButtonPart(QvUiWidget* owner, QvUiWidget* part, QvUiWidget* layer, QvXmlNode* element) {
    // A part the owner no longer has is skipped: there is nothing to style.
    if (!part) return true;
    if (!ProcessAttribWidget(part, element)) return false;
    owner->UpdateLayout();
    return ProcessChildren(part, layer, element, nullptr) && ProcessButtonImages(part, element);
}

bool QvUiXmlLoader::ProcessTabItem(QvUiWidget* tabs, QvXmlNode* element) {
    auto* control = dynamic_cast<QvUiTabCtrl*>(tabs);
    if (!control || !element->GetFirstChild()) return Fail(element, "a TabItem needs a CheckButton and a Form");
    QvUiWidget* button = nullptr;
    QvUiWidget* page = nullptr;
    for (QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "CheckButton") {
            if (!(button = ProcessWidget(UI_TYPE_CHECK_BUTTON, tabs, nullptr, node))) return false;
        } else if (tag == "Form") {
            if (!(page = ProcessWidget(UI_TYPE_FORM, tabs, nullptr, node))) return false;
        }
    }
    auto* check = dynamic_cast<QvUiCheckButton*>(button);
    auto* form = dynamic_cast<QvUiForm*>(page);
    if (!check || !form) return Fail(element, "a TabItem needs both a CheckButton and a Form");
    if (!control->AddTab(check, form)) return Fail(element, "the tab cannot be added");
    return true;
}

bool QvUiXmlLoader::ProcessTypeChildren(int32_t type, QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element) {
    if (!ProcessChildren(widget, layer, element, nullptr)) return false;
    switch (type) {
        case UI_TYPE_BUTTON:
        case UI_TYPE_CHECK_BUTTON:
            return ProcessButtonImages(widget, element);
        default:
            break;
    }
    for (QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        bool ok = true;
        if (type == UI_TYPE_FORM) {
            auto* form = dynamic_cast<QvUiForm*>(widget);
            if (form && tag == "TitleBarButton") ok = ProcessButtonPart(form, form->GetTitleBar(), layer, node);
            if (form && tag == "CloseButton") ok = ProcessButtonPart(form, form->GetCloseButton(), layer, node);
        } else if (type == UI_TYPE_TAB_CTRL && tag == "TabItem") {
            ok = ProcessTabItem(widget, node);
        } else if (type == UI_TYPE_LIST_BOX) {
            auto* list = dynamic_cast<QvUiListBox*>(widget);
            if (list && tag == "SelectImage") SetImage(m_desktop, node, [&](IUiImage* i) { list->SetSelectImage(i); });
            if (list && tag == "ColumnButton") {
                const char* width = Attr(node, "Width");
                const char* colour = Attr(node, "TextColor");
                if (!list->InsertColumn(node->GetAttribute("Text"), width ? std::atoi(width) : 100,
                                        colour ? Colour(colour) : 0xffffffffu, -1, 0, true)) {
                    ok = Fail(node, "the column cannot be added");
                } else if (QvUiButton* column = list->GetColumnWidget(int32_t(list->GetColumnCount()) - 1)) {
                    ok = ProcessChildren(column, layer, node, nullptr) && ProcessButtonImages(column, node);
                }
            }
        } else if (type == UI_TYPE_PROGRESS_BAR) {
            auto* bar = dynamic_cast<QvUiProgressBar*>(widget);
            if (bar && tag == "ProgressBarImage") SetImage(m_desktop, node, [&](IUiImage* i) { bar->SetProgressBarImage(i); });
            if (bar && tag == "ProgressLeadingImage") {
                SetImage(m_desktop, node, [&](IUiImage* i) { bar->SetProgressLeadingImage(i); });
            }
        } else if (type == UI_TYPE_TREE) {
            auto* tree = dynamic_cast<QvUiTree*>(widget);
            if (tree && tag == "ExpandImage") SetImage(m_desktop, node, [&](IUiImage* i) { tree->SetExpandImage(i); });
            if (tree && tag == "ShrinkImage") SetImage(m_desktop, node, [&](IUiImage* i) { tree->SetShrinkImage(i); });
        } else if (type == UI_TYPE_SLIDER_V) {
            auto* slider = dynamic_cast<QvUiSliderV*>(widget);
            if (slider && tag == "RailwayImage") SetImage(m_desktop, node, [&](IUiImage* i) { slider->SetRailwayImage(i); });
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace ui
