/*
 * Builds a widget tree on a QvUiDesktop from XML layout text. The load methods parse a document
 * and hand its root to ProcessRoot, after which ProcessChildren and ProcessWidget call each other
 * down the element tree: each widget is found or created, attached, given its attributes, then its
 * children and special parts. Attributes come first because that step merges the theme template
 * into the element, so the later steps also see what the template added. Loads can nest, so the
 * parsed documents, file name, script context and depth are members that each load takes over and
 * hands back. Most structural errors go through Fail, which records a message and stops the walk,
 * while many malformed optional values are just skipped.
 */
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
#include "qvui_editbox.h"
#include "qvui_form.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_label.h"
#include "qvui_model.h"
#include "qvui_model_view.h"
#include "qvui_script.h"
#include "qvui_layer.h"
#include "qvui_listbox.h"
#include "qvui_popupmenu.h"
#include "qvui_progress_bar.h"
#include "qvui_scrollbar.h"
#include "qvui_slider.h"
#include "qvui_tab_ctrl.h"
#include "qvui_theme.h"
#include "qvui_tree.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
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
    // An empty attribute counts as absent, so a layout cannot use Text="" to clear a value.
    // Callers that must tell the two apart call FindAttribute directly.
    const char* value = element->FindAttribute(name);
    return value && *value ? value : nullptr;
}

// "true" 1, "false" 0, anything else -1 (the property stays).
int32_t Boolean(const char* value) {
    // The three-way result lets callers write "if b >= 0" and leave a property alone when the
    // attribute is absent or misspelt. The match is exact and case-sensitive: "True" and "1" both
    // give -1.
    if (!value) return -1;
    if (std::string_view(value) == "true") return 1;
    if (std::string_view(value) == "false") return 0;
    return -1;
}

// The first argument of ModifyFlag is the bits to set and the second the bits to clear. A value of
// -1 matches neither test, so the flag keeps the state that the widget's reset gave it.
void SetFlagBits(QvUiWidget* widget, const char* value, uint32_t bits) {
    const int32_t b = Boolean(value);
    if (b == 1) widget->ModifyFlag(bits, 0);
    if (b == 0) widget->ModifyFlag(0, bits);
}

// The first character is the "#" layouts write; the rest is hexadecimal.
uint32_t Colour(const char* value) {
    // The first character is skipped whatever it is, so "#80ff0000" reads as 0x80ff0000 but
    // "ff0000" loses a digit and reads as 0xf0000. Parsing stops at the first character that is
    // not hexadecimal, and a null or empty value gives 0.
    if (!value || !*value) return 0;
    return static_cast<uint32_t>(std::strtoul(value + 1, nullptr, 16));
}

// Layout coordinates stay within LAYOUT_SCREENS screen sides of the origin
// (the larger side of the viewport, at least MIN_SCREEN_SIDE), so that no sum
// over a widget's geometry (right - left + 1, a child's offset, a spacing)
// can overflow. A picture's Source stays within PICTURE_LIMIT.
constexpr int32_t LAYOUT_SCREENS = 4;
// Keeps the range usable on small viewports: 800 by 600 still counts as a side of 1024, which
// gives a limit of 4 * 1024 = 4096.
constexpr int32_t MIN_SCREEN_SIDE = 1024;
// Picture rectangles have a fixed limit, since their size has nothing to do with the viewport. The
// largest right edge ReadRect can produce is 16384 + 16384 - 1 = 32767.
constexpr int32_t PICTURE_LIMIT = 16384;

// Up to `count` integers separated by runs of commas; false unless exactly
// `count` were found. Texts of 256 characters or more are refused. A number
// past the 64-bit range reads as that range's end.
bool Integers(const char* value, int64_t* out, int count) {
    // Leading, trailing and repeated commas are ignored: ",5,,6," gives 5 and 6. A part that holds
    // no number reads as 0, as strtoll does. After a false result the out array may already be
    // partly written, so callers must not use it.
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
        // Checked before the store, so a surplus number ends the parse instead of being written
        // past the end of out.
        if (found == count) return false;
        out[found++] = std::strtoll(part.c_str(), nullptr, 10);
        i = end == std::string_view::npos ? text.size() : end;
    }
    return found == count;
}

// The same, each clamped to the 32-bit range.
bool Integers(const char* value, int32_t* out, int count) {
    // The local buffer holds four numbers, which is why a larger count is refused before the wide
    // version runs. Here out is written only on success, so on failure the caller's values stay as
    // they were.
    int64_t wide[4] = {};
    if (count > 4 || !Integers(value, wide, count)) return false;
    for (int i = 0; i < count; ++i) out[i] = int32_t(std::clamp<int64_t>(wide[i], INT32_MIN, INT32_MAX));
    return true;
}

// Clamps positions to [-limit, limit] and sizes to [0, limit]; true when any
// value had to move.
bool ClampCoordinates(const int64_t* in, int32_t* out, const bool* isSize, int count, int32_t limit) {
    bool clamped = false;
    for (int i = 0; i < count; ++i) {
        // With a limit of 4096, a position of -5000 becomes -4096 and a size of -3 becomes 0.
        // Clamping happens in 64 bits, so the cast to 32 bits cannot change the value.
        out[i] = int32_t(std::clamp<int64_t>(in[i], isSize[i] ? 0 : -limit, limit));
        clamped = clamped || out[i] != in[i];
    }
    return clamped;
}

// "x,y,w,h" as a rectangle of sides clamped to `limit`; false unless four numbers.
bool ReadRect(const char* value, int32_t limit, SUiRect& rect, bool& clamped) {
    // Marks width and height as sizes, which may not be negative, while x and y may be.
    static constexpr bool SIZES[4] = {false, false, true, true};
    int64_t wide[4];
    int32_t v[4];
    if (!Integers(value, wide, 4)) return false;
    clamped = ClampCoordinates(wide, v, SIZES, 4, limit);
    // Rectangles include their right and bottom edges: "10,20,100,50" becomes left 10, top 20,
    // right 109, bottom 69. A width of 0 therefore gives a right edge one less than the left.
    rect = SUiRect{v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1};
    return true;
}

// Whether the widget is of the class the tag names; a type whose class is
// not registered is checked by its type code.
bool IsOfTagClass(QvUiWidget* widget, int32_t type) {
    // A plain widget tag accepts a widget of any class. ProcessWidget relies on this when a plain
    // widget stands in for a class that could not be created.
    if (type == UI_TYPE_WIDGET) return true;
    if (const qv_base::QvClassType* cls = qv_base::QvClassType::Find(UiTypeClassName(type))) {
        // IsKindOf also lets a derived class pass, whereas the type code comparison below needs
        // the exact type.
        return widget->IsKindOf(cls);
    }
    return widget->GetType() == type;
}

// The path of an element for messages: "Ui/Layer(layMain)/Form(frm)".
std::string ElementPath(const QvXmlNode* element) {
    // Walks from the element up to the root and puts each part in front of what is already there,
    // so the outermost element ends up first. Elements without a Name show only their tag.
    std::string path;
    for (const QvXmlNode* node = element; node; node = node->GetParent()) {
        std::string part = node->GetName();
        if (const char* name = Attr(node, "Name")) part += std::string("(") + name + ")";
        path = path.empty() ? part : part + "/" + path;
    }
    return path;
}

// Hands a freshly read image to a setter and drops the loader's reference.
template <class Setter>
void SetImage(const QvUiXmlLoader& loader, const QvXmlNode* element, Setter setter) {
    // The setter is called even when no image could be read, so a part element with a missing or
    // unreadable File passes null to the widget instead of leaving the earlier image in place. The
    // release comes after the setter so the image is alive while the setter runs.
    IUiImage* image = loader.ProcessImage(element);
    setter(image);
    if (image) image->Release();
}

// Exactly three reals separated by commas ("1,2.5,3"), else false.
bool Triple(const char* value, qv_base::QvVector3& out) {
    // Fills out only when the whole text is accepted. ProcessModel depends on that: its default
    // scale, offset and rotation survive an absent or malformed attribute.
    if (!value) return false;
    const std::string_view text(value);
    double v[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = text.find(',', start);
        // The first two numbers must be followed by a comma and the third must not. "1,2" fails at
        // the second number because no comma follows it, and "1,2,3,4" fails at the third because
        // one does.
        if ((i < 2) != (end != std::string_view::npos)) return false;
        v[i] = std::atof(std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start)).c_str());
        start = end + 1;
    }
    out = qv_base::QvVector3{float(v[0]), float(v[1]), float(v[2])};
    return true;
}

// An anchor point word, or -1.
int32_t AnchorPoint(std::string_view word) {
    // The position in this list is the value stored in the anchor, so LEFT is 0 and CENTERH is 5.
    // Reordering the words changes the meaning of the result.
    static constexpr std::string_view WORDS[] = {"LEFT", "RIGHT", "TOP", "BOTTOM", "CENTERV", "CENTERH"};
    for (int32_t i = 0; i < 6; ++i) {
        if (word == WORDS[i]) return i;
    }
    return -1;
}

// The decoration tags: they apply to the enclosing widget.
bool IsDecoration(std::string_view tag) {
    // ProcessChildren asks this before it treats a tag as a widget class, so a new decoration
    // needs an entry here as well as a branch there. Without the entry its tag goes to the widget
    // type lookup and the branch is not reached.
    static constexpr std::string_view TAGS[] = {"BackgroundImage", "HighlightImage", "CoverImage", "ImageSequence",
                                                "CoverModel",      "Hint",           "Anchors",    "Border",
                                                "BorderImage",     "HyperLink",      "Flicker",    "Animates",
                                                "Scripts"};
    for (std::string_view t : TAGS) {
        if (tag == t) return true;
    }
    return false;
}

// The event elements of Scripts, in the order of the widget's event scripts.
constexpr const char* EVENT_SCRIPT_TAGS[QvUiWidget::SCRIPT_COUNT] = {"OnLoad",  "OnShow",   "OnHide",  "OnEnter",
                                                                     "OnLeave", "OnLClick", "OnRClick"};

}  // namespace

QvUiXmlLoader::QvUiXmlLoader(QvUiDesktop& desktop) : m_desktop(desktop) {}

// Defaulted here rather than in the header because destroying the unique_ptrs in m_listDocuments
// needs the complete QvXmlDoc type, which this file includes.
QvUiXmlLoader::~QvUiXmlLoader() = default;

std::string QvUiXmlLoader::Place(const QvXmlNode* element) const {
    // Elements copied from a template carry no line: the nearest ancestor
    // read from the layout gives it.
    int32_t line = 0;
    for (const QvXmlNode* node = element; node && line == 0; node = node->GetParent()) line = node->GetLine();
    return (m_strFile.empty() ? std::string("<text>") : m_strFile) + ":" + std::to_string(line) + ": " +
           (element ? ElementPath(element) : std::string("-"));
}

// Returns false in every case so that callers can log, record and leave with a single "return
// Fail(...)". Each call replaces the previous message, which is why ProcessWidget looks for an
// existing message before it adds its general one.
bool QvUiXmlLoader::Fail(const QvXmlNode* element, const char* what) {
    m_strLastError = Place(element) + ": " + what;
    qv_base::qvLogBaseError("[QvUiXmlLoader] %s\n", m_strLastError.c_str());
    return false;
}

// The viewport's edges are inclusive, hence the + 1. For a viewport of 0,0,1919,1079 the larger
// side is 1920 and the limit 4 * 1920 = 7680. It is computed at each read, so it follows a changed
// viewport.
int32_t QvUiXmlLoader::CoordinateLimit() const {
    const SUiRect viewport = m_desktop.GetViewport();
    const int32_t side =
        std::max({viewport.right - viewport.left + 1, viewport.bottom - viewport.top + 1, MIN_SCREEN_SIDE});
    return side * LAYOUT_SCREENS;
}

// The length of isSize sets how many numbers the attribute must hold, and each entry tells whether
// that number is a size (from 0) or a position (may be negative). If the attribute is absent or
// has another count of numbers, out is left untouched and the result is false; callers keep their
// defaults that way. Out-of-range numbers are clamped with a warning and still count as success.
bool QvUiXmlLoader::ReadCoordinates(const QvXmlNode* element, const char* attribute, int32_t* out,
                                    std::initializer_list<bool> isSize) {
    const int count = int(isSize.size());
    int64_t wide[4];
    // More than four entries would overrun the buffer, so they are refused before parsing.
    if (count > 4 || !Integers(Attr(element, attribute), wide, count)) return false;
    const int32_t limit = CoordinateLimit();
    if (ClampCoordinates(wide, out, isSize.begin(), count, limit)) {
        std::string clamped;
        for (int i = 0; i < count; ++i) clamped += (i ? "," : "") + std::to_string(out[i]);
        if (qv_base::QvLog* log = qv_base::GetLogger()) {
            log->Warn("[QvUiXmlLoader] %s: %s=\"%s\" is out of range (coordinates within +-%d): clamped to %s\n",
                      Place(element).c_str(), attribute, Attr(element, attribute), limit, clamped.c_str());
        }
    }
    return true;
}

// Tries the name as written first, then the desktop's search paths in order. When ids is given, it
// receives the ids of the widgets made directly under the root.
bool QvUiXmlLoader::LoadFromFile(const char* file, QvUiWidget* parent, std::vector<int32_t>* ids) {
    if (!file || !*file) return false;
    // Layout names come from data files (start file, links): they stay
    // inside the game directory.
    if (!qv_base::qvIsSafeRelativePath(file)) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] layout file '%s' is refused: it leaves the game directory\n",
                                file);
        return false;
    }
    // The name as written, else under each file search path; probing first
    // keeps the file system from reporting the misses.
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    std::string path = file;
    // Stops at the first candidate that exists. If none does, path holds the last one tried and
    // LoadFile reports the failure. Folder and name are joined without a separator, so the search
    // paths must end in one. Without a file system the name is used as written.
    for (size_t i = 0; files && !files->FileExists(path.c_str()) && i < m_desktop.GetFilePaths().size(); ++i) {
        path = m_desktop.GetFilePaths()[i] + file;
    }
    return LoadFile(file, path, parent, ids);
}

// Unlike LoadFromFile, this does not try the name as written: the layout must exist under one of
// the desktop's file paths, and the first folder that has it wins.
bool QvUiXmlLoader::LoadFromUiFolders(const char* file, QvUiWidget* parent) {
    if (!file || !*file) return false;
    if (!qv_base::qvIsSafeRelativePath(file)) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] layout file '%s' is refused: it leaves the game directory\n",
                                file);
        return false;
    }
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    for (const std::string& folder : m_desktop.GetFilePaths()) {
        const std::string path = folder + file;
        if (files && files->FileExists(path.c_str())) return LoadFile(file, path, parent, nullptr);
    }
    qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] Parse file '%s'error\n", file);
    m_strLastError = std::string(file) + ": not found in the UI's folders";
    return false;
}

// Shared by both file loaders. The file argument is the name used in messages and path is the
// location actually read. Returns false on a parse error, a layout error or too many nested loads.
bool QvUiXmlLoader::LoadFile(const char* file, const std::string& path, QvUiWidget* parent, std::vector<int32_t>* ids) {
    // The counter is the number of loads now running, so with a limit of 8 the ninth load inside
    // the others is refused.
    if (m_nActiveDocuments >= MAX_NESTED_LOADS) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] '%s': layouts load each other too deeply\n", file);
        return false;
    }
    // m_listDocuments works as a stack with m_nActiveDocuments as its top. Documents stay in the
    // list for reuse, so one is added only when this nesting level is reached for the first time.
    // They are held by pointer, so growing the list during a nested load does not move a document
    // that an outer load is still walking.
    if (m_listDocuments.size() == m_nActiveDocuments) m_listDocuments.push_back(std::make_unique<qv_base::QvXmlDoc>());
    qv_base::QvXmlDoc& document = *m_listDocuments[m_nActiveDocuments];
    document.Clear();
    // A failure here returns before the counter, file name or script context changes, so there is
    // nothing to restore.
    if (!document.LoadFromFile(path.c_str(), &QvUiDesktop::TranslateText)) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] Parse file '%s'error\n", file);
        m_strLastError = std::string(file) + ": " + (*document.GetErrorText() ? document.GetErrorText() : "not found");
        return false;
    }
    // A nested load gives the outer one its script context back.
    QvUiScriptContext* const outerScript = m_pCurrentScript;
    const bool nested = m_nActiveDocuments > 0;
    // Must happen before ProcessRoot: a load started from inside this layout would otherwise pick
    // this same document and clear it while it is being walked.
    ++m_nActiveDocuments;
    const std::string outerFile = std::move(m_strFile);
    // Messages name the innermost layout. The outer name is put back after ProcessRoot whether or
    // not it succeeded.
    m_strFile = file;
    const bool ok = ProcessRoot(document.GetRoot(), parent, ids);
    m_strFile = outerFile;
    --m_nActiveDocuments;
    // Only nested loads restore the context. After an outermost load m_pCurrentScript keeps
    // whatever the layout left in it.
    if (nested) m_pCurrentScript = outerScript;
    document.Clear();
    if (!ok) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::LoadFromFile] Process file '%s'error\n", file);
        return false;
    }
    return true;
}

// Follows the same steps as LoadFile, with the text as the source. Null text and loads nested too
// deeply return false without a message.
bool QvUiXmlLoader::LoadFromString(const char* text, QvUiWidget* parent, std::vector<int32_t>* ids) {
    if (!text || m_nActiveDocuments >= MAX_NESTED_LOADS) return false;
    if (m_listDocuments.size() == m_nActiveDocuments) m_listDocuments.push_back(std::make_unique<qv_base::QvXmlDoc>());
    qv_base::QvXmlDoc& document = *m_listDocuments[m_nActiveDocuments];
    document.Clear();
    if (!document.LoadFromString(text, &QvUiDesktop::TranslateText)) {
        m_strLastError = std::string("<text>: the layout text does not parse: ") + document.GetErrorText();
        return false;
    }
    // A nested load gives the outer one its script context back.
    QvUiScriptContext* const outerScript = m_pCurrentScript;
    const bool nested = m_nActiveDocuments > 0;
    ++m_nActiveDocuments;
    const std::string outerFile = std::move(m_strFile);
    // An empty file name makes Place write "<text>" in messages about this layout.
    m_strFile.clear();
    const bool ok = ProcessRoot(document.GetRoot(), parent, ids);
    m_strFile = outerFile;
    --m_nActiveDocuments;
    if (nested) m_pCurrentScript = outerScript;
    document.Clear();
    return ok;
}

// A document without a root counts as an empty layout and succeeds. Otherwise the root must be Ui
// or SystemWidgets, spelt exactly so.
bool QvUiXmlLoader::ProcessRoot(QvXmlNode* root, QvUiWidget* parent, std::vector<int32_t>* ids) {
    m_strLastError.clear();
    if (!root) return true;
    const std::string_view tag = root->GetName();
    if (tag != "Ui" && tag != "SystemWidgets") {
        qv_base::qvLogBaseError("Invalid Tag Type '%s'\n", root->GetName());
        return Fail(root, "the root must be Ui or SystemWidgets");
    }
    // A Ui layout starts without a script context, so its widgets do not pick up the one left by
    // an earlier load. A SystemWidgets root keeps the current context.
    if (tag == "Ui") m_pCurrentScript = nullptr;
    const bool parentIsLayer = parent && parent->GetType() == UI_TYPE_LAYER;
    // The parent is passed either as the enclosing widget or as the layer, not both. With a layer
    // as parent, the widget argument is null, so decorations directly under the root are skipped
    // and new widgets are added to the layer.
    return ProcessChildren(parentIsLayer ? nullptr : parent, parentIsLayer ? parent : nullptr, root, ids);
}

// Walks the child elements in document order and sorts them by tag: layers, groups, scripts,
// widgets, then decorations of the enclosing widget. Stops at the first failure. Tags it does not
// know are skipped without an error, which lets ProcessTypeChildren pick out parts such as
// TitleBarButton in a later pass over the same element.
bool QvUiXmlLoader::ProcessChildren(QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element,
                                    std::vector<int32_t>* ids) {
    // m_nDepth is a member, so the levels of a nested load add to those of the load around it. The
    // refusal comes before the increment, and every path after the increment reaches the decrement
    // at the end, which keeps the count balanced.
    if (m_nDepth >= MAX_DEPTH) return Fail(element, "the layout nests too deeply");
    ++m_nDepth;
    bool ok = true;
    for (QvXmlNode* node = element->GetFirstChild(); ok && node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "Layer") {
            // A Layer belongs to the desktop wherever it is written, so the enclosing widget and
            // layer are not passed on.
            ok = ProcessLayer(node);
        } else if (tag == "Widgets") {
            // Widgets is only a grouping tag: its children get the same parent as the group
            // itself. Passing null for ids means widgets inside a group are not reported to the
            // caller.
            ok = ProcessChildren(widget, layer, node, nullptr);
        } else if (tag == "Script") {
            ProcessScript(node);
        } else if (!IsDecoration(tag)) {
            const int32_t type = QvUiDesktop::GetWidgetTypeByName(node->GetName());
            // Skips tags that name no widget type. Layers have their own branch above and must not
            // be made through ProcessWidget.
            if (type < UI_TYPE_WIDGET || type == UI_TYPE_LAYER) continue;
            QvUiWidget* made = ProcessWidget(type, widget, layer, node);
            ok = made != nullptr;
            if (ok) {
                if (ids) ids->push_back(made->GetId());
                // Runs after the widget's own attributes and children are in place, so the layout
                // works from the finished subtree.
                made->UpdateLayout();
            }
        } else if (!widget) {
            // Decorations directly under the root, without an enclosing
            // widget, have nothing to decorate.
            continue;
        } else if (tag == "BackgroundImage" || tag == "HighlightImage" || tag == "CoverImage") {
            IUiImage* image = ProcessImage(node);
            // The setter runs even with a null image, so a decoration whose picture cannot be
            // loaded still replaces the earlier one. The reference that ProcessImage returned is
            // dropped afterwards.
            if (tag == "BackgroundImage") widget->SetBackgroundImage(image);
            if (tag == "HighlightImage") widget->SetHighlightImage(image);
            if (tag == "CoverImage") widget->SetCoverImage(image);
            if (image) image->Release();
        } else if (tag == "ImageSequence") {
            ProcessImageSequence(widget, node);
        } else if (tag == "CoverModel") {
            IUiModel* model = ProcessModel(node);
            widget->SetCoverModel(model);
            if (model) model->Release();
        } else if (tag == "Hint") {
            ok = ProcessHint(widget, node);
        } else if (tag == "Anchors") {
            ProcessAnchors(widget, node);
        } else if (tag == "BorderImage") {
            ProcessBorderImage(widget, node);
        } else if (tag == "Flicker") {
            ProcessFlicker(widget, node);
        } else if (tag == "Animates") {
            ProcessAnimates(widget, node);
        } else if (tag == "Scripts") {
            ok = ProcessScripts(widget, node);
        } else if (tag == "HyperLink") {
            // Type and Text, or the one-attribute form Link="<Type>:<text>".
            SUiLinkTarget target;
            if (const char* link = Attr(node, "Link")) {
                // A link that does not parse is skipped and the widget keeps the hyperlink it had.
                // An unknown Type in the two-attribute form is different: it is stored with
                // KIND_NONE.
                if (!target.Parse(link)) continue;
            } else {
                const std::string_view type = node->GetAttribute("Type");
                target.kind = type == "File"     ? SUiLinkTarget::KIND_FILE
                              : type == "Widget" ? SUiLinkTarget::KIND_WIDGET
                              : type == "String" ? SUiLinkTarget::KIND_STRING
                                                 : SUiLinkTarget::KIND_NONE;
                target.text = node->GetAttribute("Text");
                // Text of MAX_TEXT characters or more is not cut short; the whole element is
                // ignored.
                if (target.text.size() >= SUiLinkTarget::MAX_TEXT) continue;
            }
            widget->SetHyperLink(&target);
        } else if (tag == "Border") {
            ProcessBorder(widget, node);
        }
    }
    --m_nDepth;
    return ok;
}

// Reuses the desktop's layer of this name if there is one, so several layouts can add widgets to
// the same layer. Otherwise it creates the layer and gives it its name before adding it.
bool QvUiXmlLoader::ProcessLayer(QvXmlNode* element) {
    const char* name = Attr(element, "Name");
    if (!name) return Fail(element, "a Layer needs a Name");
    LogNode(element);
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
    // Both ways of getting the layer, FindLayer and CreateWidget, leave a reference to release
    // here. The hold is taken first so the layer stays alive while its children are processed,
    // even if something they run removes it from the desktop.
    const UiHold hold(layer);
    layer->Release();
    const int32_t show = Boolean(Attr(element, "Show"));
    // An absent or misspelt Show leaves the layer's visibility as it is, which matters when the
    // layer already existed.
    if (show == 1) layer->Show();
    if (show == 0) layer->HideNow();
    return ProcessChildren(nullptr, layer, element, nullptr);
}

// Finds or creates the widget for an element, attaches it, then applies attributes and children.
// Returns null after a failure. The pointer returned carries no reference of its own: the parent
// or the desktop keeps the widget alive, so callers must not release it.
QvUiWidget* QvUiXmlLoader::ProcessWidget(int32_t type, QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element) {
    const char* name = Attr(element, "Name");
    LogNode(element);
    QvUiWidget* found = nullptr;
    // Reuse is tried only under a parent widget and only for named elements. With parent
    // "layMain.frm" and Name "btn" the path searched is "layMain.frm.btn". If same-name reuse is
    // on, the existing child is configured again instead of being created twice.
    if (widget && name) {
        const std::string path = widget->GetPath() + "." + name;
        if (widget->FindChildByName(path.c_str(), &found, false) && !m_desktop.IsEnableSameName()) {
            // FindChildByName handed out a reference, which has to be dropped on this early
            // return.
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
        // Attached before its attributes are read, because anchors, paths and the same-name search
        // depend on the parent. The enclosing widget takes precedence over the layer, and without
        // either the widget goes to the desktop. AddWidget's result is not tested: the comma
        // expression makes that case count as attached.
        const bool attached = widget ? widget->AddChild(found)
                              : layer ? layer->AddChild(found)
                                      : (m_desktop.AddWidget(found, false), true);
        if (!attached) {
            found->Release();
            Fail(element, "the widget cannot be attached to its parent");
            return nullptr;
        }
    }
    // The hold replaces the reference from creation or lookup, so the widget survives until this
    // method returns even if a script run by its children detaches it.
    const UiHold hold(found);
    found->Release();
    // Matters mostly for reused widgets: a Label element naming an existing Button stops here
    // instead of having label settings applied to it.
    if (!IsOfTagClass(found, type)) {
        Fail(element, "the widget of this name is of another class");
        return nullptr;
    }
    // The widget gets the context current at this point of the document, so a Script element
    // affects the widgets written after it and not those before.
    found->SetScriptContext(m_pCurrentScript);
    // The order is required: ProcessTypeAttributes merges the template into the element, and
    // ProcessTypeChildren then walks the merged children.
    if (!ProcessTypeAttributes(type, found, element) || !ProcessTypeChildren(type, found, layer, element)) {
        // An inner failure has usually recorded a more exact message already, so the general one
        // is written only when there is none.
        if (m_strLastError.empty()) Fail(element, "the widget's attributes or parts are wrong");
        return nullptr;
    }
    return found;
}

// Copies into element what source has and element lacks; what the layout wrote wins. If the
// element has Size="10,10" and the template has Size="20,20" and TextSize="14", the result keeps
// "10,10" and gains the 14. Only attributes and child elements are copied, not text nodes.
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
            // Looks for a child with the same tag to merge into. The loop does not stop at the
            // first match, so with several children of that tag the last one receives the
            // template's values.
            for (QvXmlNode* own = element->GetFirstChild(); own; own = own->GetNextSibling()) {
                if (own->IsElement() && std::string_view(own->GetName()) == child->GetName()) target = own;
            }
        }
        if (target) {
            MergeNode(target, child, true);
        } else if (QvXmlNode* copy = element->AddElement(child->GetName())) {
            // A freshly copied child is filled without merging, so repeated tags inside it stay
            // separate: two Anchor elements under a copied Anchors remain two.
            MergeNode(copy, child, false);
        }
    }
}

// Merges the theme template named by Inherit into the parsed element itself, so every later read
// of the element sees the result. An unknown template, or no current theme, is logged and the
// widget goes on with its own attributes only.
void QvUiXmlLoader::ApplyTemplate(QvXmlNode* element, QvUiWidget* widget) {
    const char* inherit = Attr(element, "Inherit");
    if (!inherit) return;
    QvUiTheme* theme = m_desktop.GetThemeManager() ? m_desktop.GetThemeManager()->GetCurrentTheme() : nullptr;
    QvUiTemplate* found = theme ? theme->FindTemplate(inherit) : nullptr;
    if (!found) {
        qv_base::qvLogBaseError("[QvUiXmlLoader::_ProcessAttrib_Widget] Template '%s' not found!\n", inherit);
        return;
    }
    // A template made for another widget type is ignored without a message.
    if (!found->Fits(widget->GetType())) return;
    // A template's own Inherit is copied like any attribute but never followed:
    // templates do not chain.
    MergeNode(element, found->GetElement(), true);
}

// Applies the attributes common to all widgets, for ordinary widgets and for the built-in parts of
// composite ones alike. It begins with a reset, so a reused widget or part does not carry over
// settings from an earlier layout. Returns true in every case.
bool QvUiXmlLoader::ProcessAttribWidget(QvUiWidget* widget, QvXmlNode* element) {
    widget->Reset();
    // Must come before the first attribute is read, since the template's values arrive as
    // attributes of the element.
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
    if (int32_t v[4]; ReadCoordinates(element, "Location", v, {false, false, true, true})) {
        // "10,20,100,50" sets the rectangle 10,20,109,69, with inclusive right and bottom edges. A
        // malformed Location leaves the rectangle from the reset.
        widget->SetRect(SUiRect{v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1}, false, false, false);
    }
    if (const char* v = get("BackgroundColor")) widget->SetBackgroundColor(Colour(v));
    if (const char* v = get("TextColor")) widget->SetTextColor(Colour(v));
    // Zero, negative and non-numeric sizes are ignored, so the widget keeps its current text size.
    if (const char* v = get("TextSize"); v && std::atoi(v) > 0) widget->SetTextSize(std::atoi(v));
    if (const char* v = get("TextFont")) widget->SetTextFont(v);
    if (const char* v = get("Name")) widget->SetName(v, "");
    if (const char* v = get("Text")) widget->SetText(v);
    if (const int32_t b = Boolean(get("ClipText")); b >= 0) widget->SetClipText(b == 1);
    if (const int32_t b = Boolean(get("ClipChildren")); b >= 0) widget->SetClipChildren(b == 1);
    if (const char* v = get("AlignCol")) {
        const std::string_view word(v);
        const int32_t col = word == "LEFT" ? 0 : word == "CENTER" ? 1 : word == "RIGHT" ? 2 : -1;
        // The alignment packs the column in the low 16 bits and the line in the high 16, so each
        // attribute replaces only its own half. CENTER in both gives 0x00010001. An unknown word
        // changes nothing.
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
    // Read after Location, so when both are present Size decides the final width and height.
    if (int32_t size[2]; ReadCoordinates(element, "Size", size, {true, true})) widget->SetSize(size[0], size[1]);
    if (const char* v = get("Sound")) widget->SetSound(v);
    if (const char* v = get("Transparency")) widget->SetTransparency(float(std::atof(v)));
    if (const char* v = get("FadeInTime")) widget->SetFadeInTime(float(std::atof(v)));
    if (const char* v = get("FadeOutTime")) widget->SetFadeOutTime(float(std::atof(v)));
    if (const int32_t b = Boolean(get("HandleMove")); b >= 0) widget->SetHandleMove(b == 1);
    return true;
}

// Applies the common attributes, then those of the tag's class. The casts guard against a widget
// whose C++ class does not match the type; its special attributes are then skipped and the result
// is still true.
bool QvUiXmlLoader::ProcessTypeAttributes(int32_t type, QvUiWidget* widget, QvXmlNode* element) {
    if (!ProcessAttribWidget(widget, element)) return false;
    const auto get = [&](const char* key) { return Attr(element, key); };
    const auto flag = [&](const char* key) { return Boolean(get(key)); };
    switch (type) {
        case UI_TYPE_LABEL:
            if (auto* label = dynamic_cast<QvUiLabel*>(widget)) {
                // ColSpacing and LineSpacing are read as positions rather than sizes, so negative
                // spacing is allowed and only the coordinate limit applies.
                if (int32_t v; ReadCoordinates(element, "ColSpacing", &v, {false})) label->SetColSpacing(v);
                if (int32_t v; ReadCoordinates(element, "LineSpacing", &v, {false})) label->SetLineSpacing(v);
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
            ProcessListBoxAttributes(widget, element);
            break;
        case UI_TYPE_EDIT_BOX:
            ProcessEditBoxAttributes(widget, element);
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
            // These types need no cast because the scroll bar switches used here are reached
            // through the base widget.
            if (const int32_t b = flag("AutoScrollV"); b >= 0) widget->EnableVScrollBar(b == 1);
            if (const int32_t b = flag("AutoScrollH"); b >= 0) widget->EnableHScrollBar(b == 1);
            break;
        default:
            break;
    }
    return true;
}

// Reads the state pictures of a button, and of a check button the additional check pictures.
// Called after ProcessAttribWidget, so pictures a template added are found here too. A widget that
// is not a button is left alone and counts as success.
bool QvUiXmlLoader::ProcessButtonImages(QvUiWidget* widget, const QvXmlNode* element) {
    auto* button = dynamic_cast<QvUiButton*>(widget);
    if (!button) return true;
    auto* check = dynamic_cast<QvUiCheckButton*>(widget);
    for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "NormalImage") SetImage(*this, node, [&](IUiImage* i) { button->SetNormalImage(i); });
        if (tag == "PushedImage") SetImage(*this, node, [&](IUiImage* i) { button->SetPushedImage(i); });
        if (tag == "DisabledImage") SetImage(*this, node, [&](IUiImage* i) { button->SetDisabledImage(i); });
        if (!check) continue;
        if (tag == "CheckImage") SetImage(*this, node, [&](IUiImage* i) { check->SetCheckImage(i); });
        if (tag == "CheckDisabledImage") {
            SetImage(*this, node, [&](IUiImage* i) { check->SetCheckDisabledImage(i); });
        }
        if (tag == "HighlightCheckArea") SetImage(*this, node, [&](IUiImage* i) { check->SetHighlightCheckArea(i); });
    }
    return true;
}

// Styles a part that its owner created itself, such as a form's title bar or a scroll bar's end
// buttons. The part is not created or attached here; it only gets attributes, children and
// pictures.
bool QvUiXmlLoader::ProcessButtonPart(QvUiWidget* owner, QvUiWidget* part, QvUiWidget* layer, QvXmlNode* element) {
    // A part the owner no longer has is skipped: there is nothing to style.
    if (!part) return true;
    if (!ProcessAttribWidget(part, element)) return false;
    // The attribute step reset the part and may have changed its rectangle, so the owner lays out
    // its parts again before the part's children are placed in it.
    owner->UpdateLayout();
    return ProcessChildren(part, layer, element, nullptr) && ProcessButtonImages(part, element);
}

// Makes the button and the page as children of the tab control, then pairs them with AddTab. Both
// are required, and if one tag occurs more than once the last widget of that tag is used.
bool QvUiXmlLoader::ProcessTabItem(QvUiWidget* tabs, QvXmlNode* element) {
    auto* control = dynamic_cast<QvUiTabCtrl*>(tabs);
    if (!control || !element->GetFirstChild()) return Fail(element, "a TabItem needs a CheckButton and a Form");
    QvUiWidget* button = nullptr;
    QvUiWidget* page = nullptr;
    for (QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        const std::string_view tag = node->GetName();
        if (tag == "CheckButton") {
            // No layer is passed, since the tab control is always the parent here.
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

// Works in two passes over the same children: ProcessChildren handles ordinary widgets and
// decorations, then this method handles the parts that only this widget type knows. Elements that
// mean nothing to the type are passed over.
bool QvUiXmlLoader::ProcessTypeChildren(int32_t type, QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element) {
    if (!ProcessChildren(widget, layer, element, nullptr)) return false;
    switch (type) {
        case UI_TYPE_BUTTON:
        // Buttons have no further parts, so their pictures end the work and the loop below is not
        // needed.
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
            ok = ProcessListBoxChild(widget, layer, node);
        } else if (type == UI_TYPE_COMBO_BOX) {
            auto* combo = dynamic_cast<QvUiComboBox*>(widget);
            if (combo && tag == "DropdownButton") ok = ProcessButtonPart(combo, combo->GetDropButton(), layer, node);
            if (combo && tag == "Editor" && combo->GetEditor()) {
                // The editor part gets the common attributes first, because they begin with a
                // reset that would otherwise undo the edit box settings.
                ok = ProcessAttribWidget(combo->GetEditor(), node) &&
                     ProcessEditBoxAttributes(combo->GetEditor(), node);
                // Puts the editor back in its place inside the combo box before children are laid
                // out in it.
                if (ok) combo->UpdateLayout();
                ok = ok && ProcessChildren(combo->GetEditor(), layer, node, nullptr);
            }
            if (combo && tag == "DropdownList" && combo->GetDropList()) {
                QvUiListBox* list = combo->GetDropList();
                // The attributes start from a plain list box (its reset): the
                // box shapes it as a drop-down again (growing to its lines,
                // without a scroll bar) before the layout's own list settings,
                // with its one column unless the layout gives the columns.
                ok = ProcessAttribWidget(list, node);
                bool columns = false;
                for (const QvXmlNode* part = node->GetFirstChild(); part; part = part->GetNextSibling())
                    columns = columns || (part->IsElement() && std::string_view(part->GetName()) == "ColumnButton");
                if (ok && columns) combo->ShapeDropList();
                if (ok && !columns) combo->InitDropList();
                // Comes after the list has been shaped as a drop-down, so that values written in
                // the layout, AutoScrollV for instance, override those defaults.
                ok = ok && ProcessListBoxAttributes(list, node);
                if (ok) combo->UpdateLayout();
                ok = ok && ProcessListBoxChildren(list, layer, node);
            }
        } else if (type == UI_TYPE_POPUP_MENU && tag == "MenuList") {
            ok = ProcessMenuList(widget, layer, node);
        } else if (type == UI_TYPE_SCROLL_BAR_V || type == UI_TYPE_SCROLL_BAR_H) {
            auto* bar = dynamic_cast<QvUiScrollBar*>(widget);
            const bool vertical = type == UI_TYPE_SCROLL_BAR_V;
            if (bar && tag == "HandleImage" && bar->GetHandle()) {
                SetImage(*this, node, [&](IUiImage* i) { bar->GetHandle()->SetBackgroundImage(i); });
            }
            // The two directions share their code and differ in tag names: TopButton and
            // LeftButton both style the decrease button, BottomButton and RightButton the increase
            // button.
            if (bar && tag == (vertical ? "TopButton" : "LeftButton")) {
                ok = ProcessButtonPart(bar, bar->GetDecreaseButton(), layer, node);
            }
            if (bar && tag == (vertical ? "BottomButton" : "RightButton")) {
                ok = ProcessButtonPart(bar, bar->GetIncreaseButton(), layer, node);
            }
        } else if (type == UI_TYPE_PROGRESS_BAR) {
            auto* bar = dynamic_cast<QvUiProgressBar*>(widget);
            if (bar && tag == "ProgressBarImage") SetImage(*this, node, [&](IUiImage* i) { bar->SetProgressBarImage(i); });
            if (bar && tag == "ProgressLeadingImage") {
                SetImage(*this, node, [&](IUiImage* i) { bar->SetProgressLeadingImage(i); });
            }
        } else if (type == UI_TYPE_TREE) {
            auto* tree = dynamic_cast<QvUiTree*>(widget);
            if (tree && tag == "ExpandImage") SetImage(*this, node, [&](IUiImage* i) { tree->SetExpandImage(i); });
            if (tree && tag == "ShrinkImage") SetImage(*this, node, [&](IUiImage* i) { tree->SetShrinkImage(i); });
        } else if (type == UI_TYPE_MODEL_VIEW && tag == "Model") {
            if (auto* view = dynamic_cast<QvUiModelView*>(widget)) {
                IUiModel* model = ProcessModel(node);
                view->SetModel(model);
                // The reference returned by ProcessModel belongs to this code and is dropped once
                // the view has been given the model. A model that cannot be loaded sets null.
                if (model) model->Release();
            }
        } else if (type == UI_TYPE_SLIDER_V) {
            auto* slider = dynamic_cast<QvUiSliderV*>(widget);
            if (slider && tag == "RailwayImage") SetImage(*this, node, [&](IUiImage* i) { slider->SetRailwayImage(i); });
            if (slider && tag == "SliderBar") ok = ProcessButtonPart(slider, slider->GetHandle(), layer, node);
        }
        if (!ok) return false;
    }
    return true;
}

// Returns an image whose reference the caller must release, or null when there is no image
// factory, no File or the file does not load. Bad optional attributes do not prevent the image
// from being returned.
IUiImage* QvUiXmlLoader::ProcessImage(const QvXmlNode* element) const {
    IUiImageFactory* images = m_desktop.GetFactory() ? m_desktop.GetFactory()->GetServices().m_pImages : nullptr;
    const char* file = Attr(element, "File");
    if (!images || !file) return nullptr;
    IUiImage* image = images->LoadImage(file);
    if (!image) return nullptr;
    SUiRect source;
    bool clamped = false;
    // "0,0,32,16" selects the rectangle 0,0,31,15. Values past the picture limit are clamped here
    // without a warning, and a malformed Source leaves the image's own rectangle.
    if (ReadRect(Attr(element, "Source"), PICTURE_LIMIT, source, clamped)) image->SetSourceRect(source);
    // Absent gives 0, which draws opaque as 1 does.
    const char* transparency = Attr(element, "Transparency");
    image->SetAlpha(transparency ? std::atof(transparency) : 0.0);
    if (const char* fill = Attr(element, "FillMode")) {
        if (std::string_view(fill) == "STRETCH") image->SetFillMode(IUiImage::FILL_STRETCH);
        if (std::string_view(fill) == "REPEAT") image->SetFillMode(IUiImage::FILL_REPEAT);
    }
    const int32_t flipX = Boolean(Attr(element, "XFlip"));
    const int32_t flipY = Boolean(Attr(element, "YFlip"));
    // SetMirror takes both axes at once, so an axis without a valid attribute is passed its
    // current state and stays unchanged.
    image->SetMirror(flipX >= 0 ? flipX == 1 : image->IsMirrorX(), flipY >= 0 ? flipY == 1 : image->IsMirrorY());
    return image;
}

// Returns a model whose reference the caller must release, or null when there is no model factory
// or the model does not load.
IUiModel* QvUiXmlLoader::ProcessModel(const QvXmlNode* element) const {
    const char* transparency = Attr(element, "Transparency");
    const double alpha = transparency ? std::atof(transparency) : 1.0;
    qv_base::QvVector3 scale{1, 1, 1};
    qv_base::QvVector3 offset{0, 0, 0};
    qv_base::QvVector3 rotation{0, 0, 0};
    (void)Triple(Attr(element, "Scale"), scale);
    (void)Triple(Attr(element, "Offset"), offset);
    (void)Triple(Attr(element, "Rotate"), rotation);
    IUiModelFactory* models = m_desktop.GetModelFactory();
    IUiModel* model = models ? models->LoadModel(element->GetAttribute("File")) : nullptr;
    if (!model) return nullptr;
    // Transparency is limited to 0 through 1, so "1.5" becomes 1. Without the attribute it is 1.
    model->SetAlpha(alpha < 0 ? 0 : alpha > 1 ? 1 : alpha);
    model->SetScale(scale);
    model->SetOffset(offset);
    model->SetRotation(rotation);
    if (const char* speed = element->FindAttribute("PoseSpeed")) model->SetPoseSpeed(std::atof(speed));
    // A pose the model lacks leaves it standing; not a layout error.
    if (const char* pose = element->FindAttribute("Pose")) (void)model->PlayPose(pose);
    return model;
}

// Builds the sequence from the Image children, in order. An image that cannot be loaded is left
// out and the rest still play.
void QvUiXmlLoader::ProcessImageSequence(QvUiWidget* widget, const QvXmlNode* element) {
    IUiImageFactory* images = m_desktop.GetFactory() ? m_desktop.GetFactory()->GetServices().m_pImages : nullptr;
    IUiImage* made = images ? images->CreateImageSequence() : nullptr;
    auto* sequence = dynamic_cast<QvUiImageSequence*>(made);
    if (sequence) {
        // A missing, zero or negative RenderTime keeps the sequence's own default duration.
        if (const int32_t duration = std::atoi(element->GetAttribute("RenderTime")); duration > 0) {
            sequence->SetDefaultDuration(duration);
        }
        for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
            if (!node->IsElement() || std::string_view(node->GetName()) != "Image") continue;
            if (IUiImage* frame = ProcessImage(node)) {
                (void)sequence->AddFrame(frame, 0);   // 0: the default duration
                frame->Release();
            }
        }
    }
    // Also called with null, when no sequence could be made. The release below goes through made,
    // not sequence, so the object is freed even when it is of another class and the cast gave
    // null.
    widget->SetImageSequence(sequence);
    if (made) made->Release();
}

// Turns on the hint flag, then sets the hint form, the text or both. A form that cannot be found
// fails the whole layout, because the lookup sees only widgets that exist at this moment.
bool QvUiXmlLoader::ProcessHint(QvUiWidget* widget, const QvXmlNode* element) {
    widget->ModifyFlag(Flag::Hint, 0);
    if (const char* form = Attr(element, "Form")) {
        QvUiWidget* hint = m_desktop.FindWidget(form);
        if (!hint) {
            qv_base::qvLogBaseError("[QvUiXmlLoader::_Process_Hint] Cann't find hint form(Name=%s)\n", form);
            return Fail(element, "the hint form is not loaded (it must come before the widgets that name it)");
        }
        widget->SetHintWidget(hint);
    }
    if (const char* text = Attr(element, "Text")) widget->SetHintText(text);
    return true;
}

void QvUiXmlLoader::ProcessBorder(QvUiWidget* widget, const QvXmlNode* element) {
    // Lower case; the capitalised forms older layouts wrote are read too.
    const char* size = element->FindAttribute("size");
    if (!size) size = element->FindAttribute("Size");
    const char* color = element->FindAttribute("color");
    if (!color) color = element->FindAttribute("Color");
    // SetBorder needs both values, so the one not given is filled from the widget's current
    // border.
    widget->SetBorder(color ? Colour(color) : widget->GetBorderColor(),
                      size ? std::atoi(size) : widget->GetBorderSize());
}

void QvUiXmlLoader::ProcessBorderImage(QvUiWidget* widget, const QvXmlNode* element) {
    IUiImage* image = ProcessImage(element);
    widget->SetBorderImage(image);
    if (image) image->Release();
    // Starts from the present widths, so that a side the element does not mention keeps its value.
    SUiBorderWidths widths = widget->GetBorderImageWidths();
    const auto width = [&](const char* name, int16_t& out) {
        if (const char* v = Attr(element, name)) out = int16_t(std::atoi(v));
    };
    width("left", widths.left);
    width("right", widths.right);
    width("top", widths.top);
    width("bottom", widths.bottom);
    const int32_t renderOut = Boolean(Attr(element, "renderOut"));
    widget->SetBorderImageWidths(widths, renderOut >= 0 ? renderOut == 1 : widget->IsBorderRenderOut());
}

void QvUiXmlLoader::ProcessFlicker(QvUiWidget* widget, const QvXmlNode* element) {
    const char* show = element->FindAttribute("Show");
    // Flickering is on unless Show is exactly "false"; an absent attribute or another word also
    // turns it on.
    const bool on = !show || std::string_view(show) != "false";
    const double period = std::atof(element->GetAttribute("Cycle"));
    const int32_t elapsed = std::atoi(element->GetAttribute("Timer"));
    IUiImage* image = nullptr;
    for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement() || std::string_view(node->GetName()) != "Image") continue;
        // If several Image children are given the last one counts, so the reference to the earlier
        // one is dropped before it is replaced.
        if (image) image->Release();
        image = ProcessImage(node);
    }
    widget->SetFlicker(on, image, period, elapsed);
    if (image) image->Release();
}

// An anchor that cannot be used is dropped on its own; the remaining anchors and the layout go on.
void QvUiXmlLoader::ProcessAnchors(QvUiWidget* widget, const QvXmlNode* element) {
    for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (node->IsElement() && std::string_view(node->GetName()) == "Anchor") (void)ProcessAnchor(widget, node);
    }
}

// Reads one anchor and resolves the widget it refers to. Returns false, adding nothing, for an
// unknown point word, a malformed offset or a reference that does not exist yet; a referenced
// sibling must therefore be written earlier in the layout.
bool QvUiXmlLoader::ProcessAnchor(QvUiWidget* widget, const QvXmlNode* element) {
    SAnchor anchor;
    anchor.point = AnchorPoint(element->GetAttribute("point"));
    if (anchor.point < 0) return false;
    const std::string_view relativePoint = element->GetAttribute("relativePoint");
    // Without relativePoint the same point is used on both sides: point="LEFT" ties left to left.
    anchor.relativePoint = relativePoint.empty() ? anchor.point : AnchorPoint(relativePoint);
    if (anchor.relativePoint < 0) return false;
    // relativeTo is written relative to the parent (or, directly under a
    // layer, to the layer); the anchor keeps the full path.
    const std::string relativeTo = element->GetAttribute("relativeTo");
    QvUiWidget* parent = widget->GetParent();
    const bool parentIsWidget = parent && parent->GetType() != UI_TYPE_LAYER;
    if (relativeTo.empty()) {
        // With no relativeTo the anchor refers to the parent widget. Directly under a layer the
        // path stays empty, and the anchor is added with a null reference.
        if (parentIsWidget) anchor.relativeTo = parent->GetPath();
    } else if (parentIsWidget) {
        // With parent path "layMain.frm", "btn" becomes "layMain.frm.btn", while a text that
        // already contains the parent's path is kept as written.
        anchor.relativeTo = relativeTo.find(parent->GetPath()) != std::string::npos ? relativeTo
                                                                                       : parent->GetPath() + "." + relativeTo;
    } else {
        anchor.relativeTo = relativeTo;
        QvUiWidget* layer = parent;
        while (layer && layer->GetType() != UI_TYPE_LAYER) layer = layer->GetParent();
        // Directly under a layer the same completion uses the layer's path. Without any layer
        // above the widget the text is used unchanged.
        if (layer && relativeTo.find(layer->GetPath()) == std::string::npos) {
            anchor.relativeTo = layer->GetPath() + "." + relativeTo;
        }
    }
    QvUiWidget* reference = nullptr;
    if (!anchor.relativeTo.empty()) {
        reference = m_desktop.FindWidget(anchor.relativeTo.c_str());
        if (!reference) return false;
    }
    if (element->FindAttribute("offset")) {
        int32_t xy[2];
        if (!ReadCoordinates(element, "offset", xy, {false, false})) return false;
        anchor.offsetX = xy[0];
        anchor.offsetY = xy[1];
    }
    widget->AddAnchor(anchor, reference);
    return true;
}

void QvUiXmlLoader::ProcessAnimates(QvUiWidget* widget, const QvXmlNode* element) {
    for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (node->IsElement() && std::string_view(node->GetName()) == "Animate") (void)ProcessAnimate(widget, node);
    }
}

// Reads one animation. Returns false and adds nothing when attrib is not one of the four known
// words or when a SCALE end is malformed.
bool QvUiXmlLoader::ProcessAnimate(QvUiWidget* widget, const QvXmlNode* element) {
    SUiAnimate animate;
    // Only an explicit "false" stops the animation from running; otherwise the default of
    // SUiAnimate stands.
    if (Boolean(Attr(element, "run")) == 0) animate.running = false;
    // Negative times would wrap to weeks: they count as 0.
    animate.delay = uint32_t(std::max(0, std::atoi(element->GetAttribute("beginTime"))));
    animate.duration = uint32_t(std::max(0, std::atoi(element->GetAttribute("durTime"))));
    animate.repeat = Boolean(Attr(element, "repeat")) == 1;
    animate.mirror = Boolean(Attr(element, "mirror")) == 1;
    const std::string_view kind = element->GetAttribute("attrib");
    animate.kind = kind == "POSITION" ? SUiAnimate::POSITION
                   : kind == "COLOR"  ? SUiAnimate::COLOR
                   : kind == "SCALE"  ? SUiAnimate::SCALE
                   : kind == "ALPHA"  ? SUiAnimate::ALPHA
                                      : 0;
    // One end by kind; false drops the whole animation.
    const auto readEnd = [&](const char* name, double& x, double& y, uint32_t& color) {
        // A missing end keeps the value SUiAnimate starts with. ALPHA uses only x, COLOR only the
        // colour, and the other two kinds use x and y.
        const char* value = Attr(element, name);
        if (!value) return true;
        int32_t xy[2];
        switch (animate.kind) {
            case SUiAnimate::COLOR: color = Colour(value); return true;
            case SUiAnimate::ALPHA: x = std::atof(value); return true;
            case SUiAnimate::POSITION:
                // A malformed POSITION end keeps its default and the animation stays, whereas a
                // malformed SCALE end below drops the whole animation.
                if (Integers(value, xy, 2)) {
                    x = xy[0];
                    y = xy[1];
                }
                return true;
            case SUiAnimate::SCALE:
                if (!Integers(value, xy, 2)) return false;
                x = xy[0];
                y = xy[1];
                return true;
            default: return true;
        }
    };
    if (!readEnd("aniFrom", animate.fromX, animate.fromY, animate.fromColor) ||
        !readEnd("aniTo", animate.toX, animate.toY, animate.toColor)) {
        return false;
    }
    if (animate.kind == 0) return false;
    (void)widget->AddAnimate(animate);
    return true;
}

// Runs the script file named by a Script element and makes its context current for the widgets
// that follow. An element without a file changes nothing.
void QvUiXmlLoader::ProcessScript(const QvXmlNode* element) {
    const char* file = Attr(element, "file");
    if (!file) return;
    // Cleared before the checks, so that after a refused or missing script the following widgets
    // have no context instead of the previous script's.
    m_pCurrentScript = nullptr;
    // Layout scripts come only from the UI's own folders: a name that leaves
    // them, or is not found there, runs nothing.
    QvUiScript* holder = m_desktop.GetScript();
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    if (!holder || !qv_base::qvIsSafeRelativePath(file)) {
        qv_base::qvLogBaseError("[QvUiXmlLoader] layout script '%s' is refused: it is outside the UI's folders\n", file);
        return;
    }
    for (const std::string& folder : m_desktop.GetFilePaths()) {
        const std::string path = folder + file;
        if (files && files->FileExists(path.c_str())) {
            // The first folder that has the file wins, and later folders are not searched.
            m_pCurrentScript = holder->RunContextFile(path.c_str());
            return;
        }
    }
    qv_base::qvLogBaseError("[QvUiXmlLoader] layout script '%s' is not in the UI's folders\n", file);
}

// Attaches the event scripts of a widget. Unknown tags and empty event elements are skipped, but a
// second script for the same event, or one that does not load, fails the layout.
bool QvUiXmlLoader::ProcessScripts(QvUiWidget* widget, const QvXmlNode* element) {
    for (const QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        int32_t which = -1;
        for (int32_t i = 0; i < QvUiWidget::SCRIPT_COUNT; ++i) {
            // The position in EVENT_SCRIPT_TAGS is used as the EventScript value below, so the
            // table and that enumeration must stay in the same order.
            if (std::string_view(node->GetName()) == EVENT_SCRIPT_TAGS[i]) which = i;
        }
        if (which < 0) continue;
        const auto event = QvUiWidget::EventScript(which);
        if (widget->GetEventScript(event)) {
            qv_base::qvLogBaseError("[QvUiXmlLoader::_Process_Script_%s] the widget already have certen script!\n",
                                    node->GetName());
            return Fail(node, "the widget already has a script for this event");
        }
        const QvXmlNode* text = node->GetFirstChild();
        if (!text) continue;
        // The load event has passed by now: its script runs once here; the
        // others are compiled here and run at their events.
        QvUiScript* holder = m_desktop.GetScript();
        // The script's source is the name of the text node. Since Scripts is handled in document
        // order, an OnLoad script runs before any child widgets written after the Scripts element
        // exist.
        QvUiEventScript* script = holder ? holder->CreateEventScript(text->GetName(), event == QvUiWidget::SCRIPT_ON_LOAD)
                                         : nullptr;
        if (!script) {
            qv_base::qvLogBaseError("[QvUiXmlLoader::_Process_Script_%s] load script FAILED (%s)!\n", node->GetName(),
                                    text->GetName());
            return Fail(node, "the event script does not load");
        }
        widget->SetEventScript(event, script);
    }
    return true;
}

// Writes only when the desktop is in debug mode, so normal loads do not fill the log with a line
// per element.
void QvUiXmlLoader::LogNode(const QvXmlNode* element) const {
    if (!m_desktop.IsDebug()) return;
    if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("[Xml Loader] Process Node(TagName=%s, Name=%s)\n", element->GetName(), element->GetAttribute("Name"));
    }
}

// Applies the settings of an edit box, both for the EditBox tag and for a combo box's editor. The
// common attributes must be applied beforehand, because their reset would undo these. A widget of
// another class is left alone.
bool QvUiXmlLoader::ProcessEditBoxAttributes(QvUiWidget* widget, const QvXmlNode* element) {
    auto* box = dynamic_cast<QvUiEditBox*>(widget);
    if (!box) return true;
    const auto get = [&](const char* key) { return Attr(element, key); };
    const auto flag = [&](const char* key) { return Boolean(get(key)); };
    if (const int32_t b = flag("EnableInput"); b >= 0) box->SetEnableInput(b == 1);
    if (const int32_t b = flag("MultiLine"); b >= 0) box->SetMultiLine(b == 1);
    if (const int32_t b = flag("WordWrap"); b >= 0) {
        box->SetWordWrap(b == 1);
        // Wrapping changes how the text breaks, so the box is laid out and its lines rebuilt at
        // once.
        box->UpdateLayout();
        box->UpdateLines();
    }
    if (const int32_t b = flag("AutoScrollV"); b >= 0) box->SetAutoScrollV(b == 1);
    if (const int32_t b = flag("Password"); b >= 0) box->SetPassword(b == 1);
    if (const int32_t b = flag("TabEvent"); b >= 0) box->SetTabEvent(b == 1);
    // Only the first byte of the attribute is used.
    if (const char* v = get("PasswordChar")) box->SetPasswordChar(v[0]);
    // SetAutoSize takes both directions together, so each attribute passes the present state of
    // the other one.
    if (const int32_t b = flag("AutoSizeV"); b >= 0) box->SetAutoSize(b == 1, box->IsAutoSizeH());
    if (const int32_t b = flag("AutoSizeH"); b >= 0) box->SetAutoSize(box->IsAutoSizeV(), b == 1);
    // Rich text in a layout is the UI's own; a file it names is looked for
    // through the rich-text search paths (the UI's folders).
    if (const char* v = get("RichText")) (void)box->SetRichText(v, false);
    if (const char* v = get("RichTextFile")) (void)box->LoadRichTextFile(v, false);
    if (const char* v = get("MaxChar")) box->SetMaxChar(std::atoi(v));
    if (const int32_t b = flag("NumberOnly"); b >= 0) box->SetNumberOnly(b == 1);
    int32_t colSpacing = box->GetColSpacing();
    int32_t lineSpacing = box->GetLineSpacing();
    // Both variables start with the present spacing, and a failed read leaves them untouched. If
    // only ColSpacing is given, the line spacing is passed back unchanged.
    const bool hasCol = ReadCoordinates(element, "ColSpacing", &colSpacing, {false});
    const bool hasLine = ReadCoordinates(element, "LineSpacing", &lineSpacing, {false});
    if (hasCol || hasLine) box->SetSpacing(colSpacing, lineSpacing);
    if (const int32_t b = flag("LeftScrollBar"); b >= 0) box->SetLeftScrollBar(b == 1);
    if (const char* v = get("Text")) {
        // The common step has already set this text, but before the box had its wrapping, length
        // and number settings. Setting it again here applies it with those in force, and the lines
        // are then rebuilt.
        box->SetText(v);
        box->UpdateLayout();
        box->UpdateLines();
    }
    return true;
}

bool QvUiXmlLoader::ProcessListBoxAttributes(QvUiWidget* widget, const QvXmlNode* element) {
    auto* list = dynamic_cast<QvUiListBox*>(widget);
    if (!list) return true;
    const auto flag = [&](const char* key) { return Boolean(Attr(element, key)); };
    if (const int32_t b = flag("AutoScrollV"); b >= 0) list->SetAutoScrollV(b == 1, true);
    if (const int32_t b = flag("DrawHeader"); b >= 0) list->SetDrawHeader(b == 1, true);
    if (const int32_t b = flag("HoverSelect"); b >= 0) list->SetHoverSelect(b == 1);
    if (const int32_t b = flag("MultiSelect"); b >= 0) list->SetMultiSelect(b == 1);
    if (const int32_t b = flag("AutoResize"); b >= 0) list->SetAutoResize(b == 1, true);
    return true;
}

// Does for a list inside a combo box or popup menu what ProcessTypeChildren does for a ListBox
// tag: ordinary children and decorations first, then the list's own parts.
bool QvUiXmlLoader::ProcessListBoxChildren(QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element) {
    if (!ProcessChildren(widget, layer, element, nullptr)) return false;
    for (QvXmlNode* node = element->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (node->IsElement() && !ProcessListBoxChild(widget, layer, node)) return false;
    }
    return true;
}

// Handles one child of a list: the selection picture or a column. Other tags count as success,
// since the general pass has dealt with them or skipped them.
bool QvUiXmlLoader::ProcessListBoxChild(QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* node) {
    auto* list = dynamic_cast<QvUiListBox*>(widget);
    if (!list) return true;
    const std::string_view tag = node->GetName();
    if (tag == "SelectImage") SetImage(*this, node, [&](IUiImage* i) { list->SetSelectImage(i); });
    if (tag != "ColumnButton") return true;
    const char* width = Attr(node, "Width");
    const char* colour = Attr(node, "TextColor");
    // A column without Width is 100 wide, and one without TextColor gets 0xffffffff.
    if (!list->InsertColumn(node->GetAttribute("Text"), width ? std::atoi(width) : 100,
                            colour ? Colour(colour) : 0xffffffffu, -1, 0, true)) {
        return Fail(node, "the column cannot be added");
    }
    // The column just inserted is taken to be the last one, so the insertion above has to append.
    // With three columns present its index is 2. Its header button then gets the children and
    // pictures of the element.
    if (QvUiButton* column = list->GetColumnWidget(int32_t(list->GetColumnCount()) - 1)) {
        return ProcessChildren(column, layer, node, nullptr) && ProcessButtonImages(column, node);
    }
    return true;
}

// Styles the list that the popup menu already owns; a menu without one is an error.
bool QvUiXmlLoader::ProcessMenuList(QvUiWidget* widget, QvUiWidget* layer, QvXmlNode* element) {
    LogNode(element);
    auto* menu = dynamic_cast<QvUiPopupMenu*>(widget);
    QvUiListBox* list = menu ? menu->GetList() : nullptr;
    if (!list) return Fail(element, "the popup menu has no list part");
    // The order matters as for other parts: the common attributes reset the list, the list
    // settings follow, and the columns and pictures come last.
    if (!ProcessAttribWidget(list, element) || !ProcessListBoxAttributes(list, element) ||
        !ProcessListBoxChildren(list, layer, element)) {
        return false;
    }
    // Runs after the children, because a ColumnButton may only now have created column 0. The
    // value 1 is what CENTER stands for in both AlignCol and AlignLine, so the column is centred
    // both ways.
    if (QvUiButton* column = list->GetColumnWidget(0)) column->SetAlign(UiAlign(1, 1));
    return true;
}

}  // namespace ui
