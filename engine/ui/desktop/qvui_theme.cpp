/*
 * Turns a theme file into a named set of templates and the system widgets built on them. Load
 * makes the new theme current first, reads its document, lets Parse fill it, and then either adds
 * it to the list or puts the previous theme back. Templates only point at elements of the theme's
 * own document, so the document has to outlive them. Lookups go by exact name, and a null name
 * counts as the empty one.
 */
#include "qvui_theme.h"

#include "qv_log.h"
#include "qv_xml.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"
#include "qvui_xml_loader.h"

#include <string_view>

namespace ui {

std::string QvUiTemplate::GetName() const {
    const char* name = m_pElement ? m_pElement->FindAttribute("Name") : nullptr;
    return name ? name : "";
}

bool QvUiTemplate::Fits(int32_t type) const {
    if (m_nKind == UI_TYPE_WIDGET) return true;
    // This does not work the other way round: a check button template falls through to the last
    // line and fits check buttons only.
    if (m_nKind == UI_TYPE_BUTTON) return type == UI_TYPE_BUTTON || type == UI_TYPE_CHECK_BUTTON;
    // Kind 1 (a tag that is no widget tag) is no type code a widget has.
    return m_nKind == type && m_nKind > UI_TYPE_UNKNOWN;
}

QvUiTheme::QvUiTheme() : m_pDocument(std::make_unique<qv_base::QvXmlDoc>()) {}

QvUiTheme::~QvUiTheme() {
    // Templates point into the document: they go first.
    m_listTemplates.clear();
}

// Templates are dropped before the document is cleared, because they point at its nodes.
void QvUiTheme::Clear() {
    m_strName.clear();
    m_listTemplates.clear();
    m_pDocument->Clear();
}

QvUiTemplate* QvUiTheme::FindTemplate(const char* name) const {
    const std::string_view wanted = name ? name : "";
    for (const auto& item : m_listTemplates) {
        if (item->GetName() == wanted) return item.get();
    }
    return nullptr;
}

bool QvUiTheme::AddTemplate(std::unique_ptr<QvUiTemplate> item) {
    // An element without a Name counts as named "", so a theme keeps the first unnamed template
    // and refuses the next.
    if (!item || FindTemplate(item->GetName().c_str())) return false;
    m_listTemplates.push_back(std::move(item));
    return true;
}

QvUiTheme* QvUiThemeManager::FindTheme(const char* name) const {
    const std::string_view wanted = name ? name : "";
    for (const auto& theme : m_listThemes) {
        if (theme->GetName() == wanted) return theme.get();
    }
    return nullptr;
}

bool QvUiThemeManager::SelectTheme(const char* name) {
    QvUiTheme* theme = FindTheme(name);
    // An unknown name leaves the current theme as it was.
    if (!theme) return false;
    m_pCurrent = theme;
    return true;
}

bool QvUiThemeManager::AddTheme(std::unique_ptr<QvUiTheme> theme) {
    if (!theme || FindTheme(theme->GetName().c_str())) return false;
    m_listThemes.push_back(std::move(theme));
    return true;
}

bool QvUiThemeManager::Load(const char* directory, QvUiXmlLoader& reader) {
    QvUiTheme* previous = m_pCurrent;
    // The theme being loaded is current while its system widgets are made, so
    // they can inherit its templates.
    m_pLoading = std::make_unique<QvUiTheme>();
    m_pCurrent = m_pLoading.get();
    QvUiTheme& theme = *m_pLoading;
    theme.Clear();
    const std::string path = std::string(directory ? directory : "") + "Default/theme.xml";
    m_strLastError.clear();
    bool ok = theme.GetDocument().LoadFromFile(path.c_str(), &QvUiDesktop::TranslateText);
    if (!ok) {
        const char* reason = theme.GetDocument().GetErrorText();
        m_strLastError = path + ": " + (*reason ? reason : "cannot be read");
    } else if (!(ok = Parse(theme, reader))) {
        m_strLastError = path + ": " + (reader.GetLastError().empty() ? "bad system widgets" : reader.GetLastError());
    }
    if (!ok) qv_base::qvLogBaseError("Invalid theme\n");
    // From here the local pointer owns the theme, so m_pLoading is null again on both ways out. A
    // refused theme is deleted by AddTheme, a failed one at the return, after m_pCurrent has left
    // it.
    std::unique_ptr<QvUiTheme> loaded = std::move(m_pLoading);
    QvUiTheme* added = loaded.get();
    if (!ok || !AddTheme(std::move(loaded))) {
        // A theme that is not kept must not stay current.
        m_pCurrent = previous;
        return false;
    }
    m_pCurrent = added;
    return true;
}

bool QvUiThemeManager::Parse(QvUiTheme& theme, QvUiXmlLoader& reader) {
    qv_base::QvXmlNode* root = theme.GetDocument().GetRoot();
    // A document with another root is no error: it gives a theme without name or templates.
    if (!root || std::string_view(root->GetName()) != "Ui") return true;
    for (qv_base::QvXmlNode* node = root->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement() || std::string_view(node->GetName()) != "Theme") continue;
        // Several Theme elements fill the same theme, and the last Name wins.
        if (const char* name = node->FindAttribute("Name")) theme.SetName(name);
        for (qv_base::QvXmlNode* part = node->GetFirstChild(); part; part = part->GetNextSibling()) {
            if (!part->IsElement()) continue;
            const std::string_view tag = part->GetName();
            if (tag == "Templates") {
                for (const qv_base::QvXmlNode* t = part->GetFirstChild(); t; t = t->GetNextSibling()) {
                    if (!t->IsElement()) continue;
                    (void)theme.AddTemplate(std::make_unique<QvUiTemplate>(t, QvUiDesktop::GetWidgetTypeByName(t->GetName())));
                }
            } else if (tag == "WidgetsDefaultAttrib") {
                continue;
            } else if (tag == "SystemWidgets") {
                // Templates are added in file order, so the system widgets find just those that
                // stand before them in the file.
                if (!reader.ProcessRoot(part, nullptr)) return false;
            } else {
                qv_base::qvLogBaseError("Invalid Tag Type '%s'\n", part->GetName());
            }
        }
    }
    return true;
}

}  // namespace ui
