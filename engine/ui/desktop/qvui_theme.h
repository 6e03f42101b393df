#pragma once
// Themes: a theme holds the templates that layout elements inherit from, and
// its file creates the system widgets the desktop binds ("$laySystem" with
// its hint, popup menu, message box, input box and automatic scroll bars).
// The manager owns every theme; the desktop owns the manager and makes the
// theme "Default" current. A theme keeps its XML document for its whole life:
// templates point into it. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvXmlDoc;
class QvXmlNode;
}  // namespace qv_base

namespace ui {

class QvUiXmlLoader;

// A named template: an element of its theme's document (not owned) and its
// kind, the type code of the element's tag.
class QvUiTemplate {
public:
    QvUiTemplate(const qv_base::QvXmlNode* element, int32_t kind) : m_pElement(element), m_nKind(kind) {}
    // The element's "Name" attribute.
    std::string GetName() const;
    const qv_base::QvXmlNode* GetElement() const { return m_pElement; }
    int32_t GetKind() const { return m_nKind; }
    // Whether it applies to a widget of the type code: a Widget template to
    // every widget, a Button template to buttons and check buttons, any other
    // only to its own type.
    bool Fits(int32_t type) const;

private:
    const qv_base::QvXmlNode* m_pElement;
    int32_t m_nKind;
};

class QvUiTheme {
public:
    QvUiTheme();
    ~QvUiTheme();
    QvUiTheme(const QvUiTheme&) = delete;
    QvUiTheme& operator=(const QvUiTheme&) = delete;

    const std::string& GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name ? name : ""; }
    void Clear();
    QvUiTemplate* FindTemplate(const char* name) const;
    // False (the template discarded) when one of that name is there.
    bool AddTemplate(std::unique_ptr<QvUiTemplate> item);
    size_t GetTemplateCount() const { return m_listTemplates.size(); }
    qv_base::QvXmlDoc& GetDocument() { return *m_pDocument; }

private:
    std::string m_strName;
    std::unique_ptr<qv_base::QvXmlDoc> m_pDocument;
    std::vector<std::unique_ptr<QvUiTemplate>> m_listTemplates;
};

class QvUiThemeManager {
public:
    // Reads `directory` + "Default/theme.xml"; the system widgets it holds are
    // created through `reader`. Logs "Invalid theme" when it cannot be read or
    // parsed, and keeps the file and the reason for GetLastError.
    [[nodiscard]] bool Load(const char* directory, QvUiXmlLoader& reader);
    const std::string& GetLastError() const { return m_strLastError; }
    QvUiTheme* FindTheme(const char* name) const;
    [[nodiscard]] bool SelectTheme(const char* name);
    // False (the theme discarded) when one of that name is there.
    bool AddTheme(std::unique_ptr<QvUiTheme> theme);
    QvUiTheme* GetCurrentTheme() const { return m_pCurrent; }
    size_t GetThemeCount() const { return m_listThemes.size(); }

private:
    bool Parse(QvUiTheme& theme, QvUiXmlLoader& reader);

    std::vector<std::unique_ptr<QvUiTheme>> m_listThemes;
    QvUiTheme* m_pCurrent = nullptr;   // one of the list, or the one being loaded
    std::unique_ptr<QvUiTheme> m_pLoading;
    std::string m_strLastError;
};

}  // namespace ui
