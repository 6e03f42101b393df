#pragma once
// QvUiXmlLoader: turns a layout file into widgets. The roots "Ui" and
// "SystemWidgets" hold layers and widget tags; each widget tag creates (or,
// under a parent, reuses by name) a widget of its type, applies its template
// ("Inherit", merged into the element), the common attributes and the
// attributes of its type, then its children. The desktop owns the one loader.
//
// Loads may nest: a widget's OnLoad (run by the factory while a load is in
// progress) may load another layout. Each active load therefore parses into a
// document of its own, taken from a small pool that is reused across loads,
// so a nested load never clears the nodes the outer one is walking.
//
// A failure logs the file, the line, the element path
// ("Ui/Layer(layMain)/Form(frm)") and what was wrong; GetLastError keeps that
// text. Main thread only.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvXmlDoc;
class QvXmlNode;
}  // namespace qv_base

namespace ui {

class IUiImage;
class IUiModel;
class QvUiDesktop;
class QvUiScriptContext;
class QvUiWidget;

class QvUiXmlLoader {
public:
    explicit QvUiXmlLoader(QvUiDesktop& desktop);
    ~QvUiXmlLoader();
    QvUiXmlLoader(const QvUiXmlLoader&) = delete;
    QvUiXmlLoader& operator=(const QvUiXmlLoader&) = delete;

    // Reads the file (as written, else under each of the desktop's file
    // search paths) and processes its root under `parent` (a layer, a widget
    // or null for the desktop). `ids`, when given, receives the Id of every
    // widget created directly under the root.
    [[nodiscard]] bool LoadFromFile(const char* file, QvUiWidget* parent, std::vector<int32_t>* ids = nullptr);
    // The same for a name that outside text chose (a link): it is looked for
    // only in the UI's own folders (the desktop's file search paths).
    [[nodiscard]] bool LoadFromUiFolders(const char* file, QvUiWidget* parent);
    [[nodiscard]] bool LoadFromString(const char* text, QvUiWidget* parent, std::vector<int32_t>* ids = nullptr);
    // A root "Ui" or "SystemWidgets"; any other tag is refused (logged). The
    // element may be changed by template merging.
    [[nodiscard]] bool ProcessRoot(qv_base::QvXmlNode* root, QvUiWidget* parent, std::vector<int32_t>* ids = nullptr);

    // "<file>:<line>: <element path>: <what>" of the last failure, "" after a
    // load that succeeded.
    const std::string& GetLastError() const { return m_strLastError; }

    // Copies into `element` the attributes of `source` it lacks and, with
    // `merge`, merges each child of `source` into the last same-tag child of
    // `element` (recursively), else appends a whole copy of it.
    static void MergeNode(qv_base::QvXmlNode* element, const qv_base::QvXmlNode* source, bool merge);

    // How many nested loads have been processed at once (tests).
    size_t GetDocumentPoolSize() const { return m_listDocuments.size(); }
    // The script context of the widgets now being loaded (set by a Script
    // element, cleared by each "Ui" root).
    QvUiScriptContext* GetCurrentScript() const { return m_pCurrentScript; }

    // An image element (File through the image factory's search, Source,
    // Transparency, FillMode, XFlip, YFlip): the image with one reference for
    // the caller, or null when nothing loads.
    IUiImage* ProcessImage(const qv_base::QvXmlNode* element) const;
    // A model element (File, Transparency, Scale, Offset, Rotate, PoseSpeed,
    // Pose): the model with one reference for the caller, or null.
    IUiModel* ProcessModel(const qv_base::QvXmlNode* element) const;

private:
    bool ProcessChildren(QvUiWidget* widget, QvUiWidget* layer, qv_base::QvXmlNode* element,
                         std::vector<int32_t>* ids);
    bool LoadFile(const char* file, const std::string& path, QvUiWidget* parent, std::vector<int32_t>* ids);
    bool ProcessLayer(qv_base::QvXmlNode* element);
    // Decorations of the enclosing widget; those that may fail answer false.
    // One debug line for the element when the desktop's debug flag is on.
    void LogNode(const qv_base::QvXmlNode* element) const;
    bool ProcessEditBoxAttributes(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    bool ProcessListBoxAttributes(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    // The generic pass, then SelectImage and ColumnButton children.
    bool ProcessListBoxChildren(QvUiWidget* widget, QvUiWidget* layer, qv_base::QvXmlNode* element);
    bool ProcessListBoxChild(QvUiWidget* widget, QvUiWidget* layer, qv_base::QvXmlNode* node);
    bool ProcessMenuList(QvUiWidget* widget, QvUiWidget* layer, qv_base::QvXmlNode* element);
    void ProcessImageSequence(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    bool ProcessHint(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    void ProcessBorder(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    void ProcessBorderImage(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    void ProcessFlicker(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    void ProcessAnchors(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    bool ProcessAnchor(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    void ProcessAnimates(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    bool ProcessAnimate(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    void ProcessScript(const qv_base::QvXmlNode* element);
    bool ProcessScripts(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    // The widget (borrowed: its parent keeps it) or null on failure.
    QvUiWidget* ProcessWidget(int32_t type, QvUiWidget* widget, QvUiWidget* layer, qv_base::QvXmlNode* element);
    bool ProcessAttribWidget(QvUiWidget* widget, qv_base::QvXmlNode* element);
    bool ProcessTypeAttributes(int32_t type, QvUiWidget* widget, qv_base::QvXmlNode* element);
    bool ProcessTypeChildren(int32_t type, QvUiWidget* widget, QvUiWidget* layer, qv_base::QvXmlNode* element);
    bool ProcessButtonImages(QvUiWidget* widget, const qv_base::QvXmlNode* element);
    bool ProcessButtonPart(QvUiWidget* owner, QvUiWidget* part, QvUiWidget* layer, qv_base::QvXmlNode* element);
    bool ProcessTabItem(QvUiWidget* tabs, qv_base::QvXmlNode* element);
    void ApplyTemplate(qv_base::QvXmlNode* element, QvUiWidget* widget);
    // Logs and keeps the failure with its place; answers false.
    bool Fail(const qv_base::QvXmlNode* element, const char* what);
    // "<file>:<line>: <element path>" of an element.
    std::string Place(const qv_base::QvXmlNode* element) const;
    // How far from the origin a layout coordinate may lie (a few screens).
    int32_t CoordinateLimit() const;
    // Reads the attribute's comma-separated numbers into `out`, one per entry
    // of `isSize` (at most 4): positions clamped to +-CoordinateLimit(), sizes
    // to 0..CoordinateLimit(), with a warning naming the file and the widget.
    // False when the attribute is absent or does not hold that many numbers.
    bool ReadCoordinates(const qv_base::QvXmlNode* element, const char* attribute, int32_t* out,
                         std::initializer_list<bool> isSize);

    QvUiDesktop& m_desktop;
    std::vector<std::unique_ptr<qv_base::QvXmlDoc>> m_listDocuments;
    size_t m_nActiveDocuments = 0;
    std::string m_strFile;          // the file being processed, for messages
    std::string m_strLastError;
    int32_t m_nDepth = 0;
    QvUiScriptContext* m_pCurrentScript = nullptr;   // owned by the desktop's script holder
};

}  // namespace ui
