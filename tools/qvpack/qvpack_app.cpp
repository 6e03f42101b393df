/*
 * Carries out the commands of the resource pack tool: building a pack, adding, deleting, listing,
 * extracting and verifying its entries. qvPackMain picks the command, and each command works with
 * a pack registry of its own that lasts until it returns or, in Create, until the pack is closed.
 * Files from disk pass through CollectFiles, which settles their entry names, and then AddFiles; a
 * command that changes a pack must end with Finish, which writes it out and closes it. Errors go
 * to err, and the exit status is 0 only when every step succeeded, though many loops carry on
 * after a failure so that one run reports all the problems.
 */
#include "qvpack_app.h"

#include "qv_md5.h"
#include "qv_pack.h"
#include "qv_pack_compress.h"
#include "qv_pack_manager.h"
#include "qv_pack_registry.h"
#include "qv_text_util.h"
#include "qv_tool_cli.h"
#include "qv_unpack_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Used when --mode is absent; USAGE names it as the default, so the two have to change together.
constexpr uint32_t DEFAULT_MODE = PACK_MODE_ZLIB;

// Made by CollectFiles and consumed by AddFiles: where to read a file, and under which name it
// goes into the pack.
struct DiskFile {
    std::string path;   // as the file system takes it
    std::string name;   // the entry name
};

// Splits "--mode N" off the arguments; false on a bad or repeated option.
bool TakeMode(std::vector<std::string>& args, uint32_t& mode, std::ostream& err) {
    bool seen = false;
    for (size_t i = 0; i < args.size();) {
        if (args[i] != "--mode") {
            // Every other word starting with "--" counts as a mistyped option. A file with such a
            // name can still be given as ./--name.
            if (args[i].starts_with("--")) {
                err << "qvpack: unknown option " << args[i] << "\n";
                return false;
            }
            ++i;
            continue;
        }
        // The length test comes before the look at the digit, so "12" is refused instead of being
        // read as 1. The value is one character, and '2' - '0' gives mode 2.
        if (seen || i + 1 >= args.size() || args[i + 1].size() != 1 || args[i + 1][0] < '1' || args[i + 1][0] > '3') {
            err << "qvpack: --mode takes one of 1 (stored), 2 (LZO) or 3 (zlib)\n";
            return false;
        }
        seen = true;
        mode = uint32_t(args[i + 1][0] - '0');
        // Option and value are removed together and i stays where it is, because the next argument
        // has moved into its place: {"--mode", "2", "a.pack"} becomes {"a.pack"} with i still 0.
        // The callers then find the pack name first wherever the option stood.
        args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
    }
    return true;
}

// Asks the file system whether both paths lead to the same file, so different spellings and links
// are seen through. On an error the answer is false: a pack that does not exist yet matches
// nothing.
bool SamePath(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// The files under the given paths with their entry names, in name order.
// Paths outside the current directory, missing paths and two files that
// would share one entry name are refused. The files in skip are left out.
bool CollectFiles(const std::vector<std::string>& paths, const std::vector<fs::path>& skip,
                  std::vector<DiskFile>& files, std::ostream& err) {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) {
        err << "qvpack: cannot read the current directory: " << error.message() << "\n";
        return false;
    }
    // Keyed by entry name, which finds clashes and sorts the result, so the order of entries does
    // not depend on the order in which directories are listed.
    std::map<std::string, std::string> byName;
    // A refused path only clears this flag and the walk goes on, so one run names all the bad
    // paths. The files gathered so far are still handed out, and a caller must drop them when the
    // result is false.
    bool ok = true;
    auto addFile = [&](const fs::path& file) {
        // Leaves out the pack being written when it lies inside a directory being packed;
        // otherwise it would be added to itself.
        for (const fs::path& other : skip)
            if (SamePath(file, other)) return;
        // Worked out from the text of the path, without following links. From /work,
        // data/x/../a.txt gives data/a.txt, while /etc/a.txt gives ../etc/a.txt and is refused
        // below.
        const fs::path relative = fs::absolute(file, error).lexically_normal().lexically_relative(cwd);
        const std::string text = relative.generic_string();
        if (text.empty() || text == "." || text == ".." || text.starts_with("../")) {
            err << "qvpack: " << file.string() << " is outside the current directory\n";
            ok = false;
            return;
        }
        const std::string name = qv_base::CQvPackManager::NormaliseName(text);
        // emplace keeps the first file under a name. The same file reached twice, as with "data
        // data/a.txt", is accepted and packed once; only a different file with that name is an
        // error.
        auto [it, inserted] = byName.emplace(name, file.string());
        if (!inserted && !SamePath(it->second, file)) {
            err << "qvpack: " << it->second << " and " << file.string() << " would both be entry " << name << "\n";
            ok = false;
        }
    };
    for (const std::string& path : paths) {
        const fs::file_status status = fs::status(path, error);
        if (fs::is_regular_file(status)) {
            addFile(path);
        } else if (fs::is_directory(status)) {
            // Uses error codes instead of exceptions. A failure to open the directory or to step
            // on ends the loop, and the check after it reports that the listing is incomplete.
            for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
                if (it->is_regular_file(error)) addFile(it->path());
            }
            if (error) {
                err << "qvpack: cannot list " << path << ": " << error.message() << "\n";
                ok = false;
            }
        } else {
            err << "qvpack: " << path << ": no such file or directory\n";
            ok = false;
        }
    }
    for (const auto& [name, path] : byName) files.push_back({path, name});
    return ok;
}

// Stops at the first file that fails. What becomes of the entries already added is up to the
// caller: Create throws the whole pack away, Add keeps them.
bool AddFiles(CPack& pack, CCompress& compressor, const std::vector<DiskFile>& files, std::ostream& err) {
    for (const DiskFile& file : files) {
        if (!pack.AddDiskFile(file.path, file.name, compressor, true)) {
            err << "qvpack: cannot add " << file.path << "\n";
            return false;
        }
    }
    return true;
}

// Sets pack only when it returns true. Readers pass "rb"; with any other mode the pack is marked
// as being changed, and the caller must go through Finish on every path after that.
bool OpenPack(CPackRegistry& registry, const std::string& path, const char* mode, CPack*& pack, std::ostream& err) {
    // A pack being changed carries the "creating" mark until it is closed again.
    const int32_t signature = std::strcmp(mode, "rb") == 0 ? 0 : 1;
    // A missing pack is this program's own error alone (the library would
    // print its own line beside it).
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !registry.OpenPack({path, signature, mode, false}) ||
        !(pack = registry.FindPack(path))) {
        err << "qvpack: cannot open pack " << path << "\n";
        return false;
    }
    return true;
}

// Both flushes come before the close, because pack refers to an object found through the registry
// and must not be used once it is closed. The close happens even when writing failed, and the
// result tells only whether the flushes worked.
bool Finish(CPackRegistry& registry, CPack& pack, const std::string& path, std::ostream& err) {
    const bool flushed = pack.Flush() && pack.FlushFile();
    (void)registry.ClosePack(path);
    if (!flushed) err << "qvpack: cannot write pack " << path << "\n";
    return flushed;
}

// Makes a new pack from the given paths; with no path at all the result is a pack without entries.
// A pack of that name stays in place until the rename at the end.
int Create(std::vector<std::string> args, std::ostream& err) {
    uint32_t mode = DEFAULT_MODE;
    if (!TakeMode(args, mode, err)) return 1;
    if (args.empty()) {
        err << "qvpack: create needs a pack name\n";
        return 1;
    }
    const std::string packPath = args[0];
    // Built beside the pack and renamed over it once complete, so a failed
    // run leaves any previous pack as it was.
    const std::string temp = packPath + ".tmp";
    std::vector<DiskFile> files;
    const std::vector<std::string> paths(args.begin() + 1, args.end());
    // Both the final and the temporary name are skipped, so neither an older pack nor the remains
    // of a broken run are packed when they lie among the files.
    if (!CollectFiles(paths, {packPath, temp}, files, err)) return 1;

    std::error_code error;
    // Clears what an interrupted run may have left under the temporary name. An error is not
    // looked at here, since having no such file is the normal case.
    fs::remove(temp, error);
    bool ok = false;
    {
        // The registry lives in a block of its own so that it is gone before the file is renamed
        // or removed.
        CPackRegistry registry;
        (void)registry.RegisterDefaults();
        CCompress* compressor = registry.FindCompressor(mode, 0);
        CPack* pack = nullptr;
        if (!registry.CreatePack({temp, false, 0}) || !(pack = registry.FindPack(temp))) {
            err << "qvpack: cannot create " << temp << "\n";
        } else {
            ok = compressor && AddFiles(*pack, *compressor, files, err);
            // Finish stands on the left of &&, so it runs even when adding failed and the file is
            // closed before its removal below.
            ok = Finish(registry, *pack, temp, err) && ok;
        }
    }
    if (ok) {
        fs::rename(temp, packPath, error);
        if (error) {
            err << "qvpack: cannot replace " << packPath << ": " << error.message() << "\n";
            ok = false;
        }
    }
    if (!ok) {
        fs::remove(temp, error);
        return 1;
    }
    return 0;
}

// Changes the pack in place, without the temporary copy that Create uses.
int Add(std::vector<std::string> args, std::ostream& err) {
    uint32_t mode = DEFAULT_MODE;
    if (!TakeMode(args, mode, err)) return 1;
    if (args.size() < 2) {
        err << "qvpack: add needs a pack and at least one path\n";
        return 1;
    }
    const std::string packPath = args[0];
    std::vector<DiskFile> files;
    // Paths are checked before the pack is opened for writing, so a wrong path leaves the pack
    // untouched.
    if (!CollectFiles({args.begin() + 1, args.end()}, {packPath}, files, err)) return 1;
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    CPack* pack = nullptr;
    if (!OpenPack(registry, packPath, "rb+", pack, err)) return 1;
    CCompress* compressor = registry.FindCompressor(mode, 0);
    // Entries added before a failure stay: the pack is consistent either way.
    const bool added = compressor && AddFiles(*pack, *compressor, files, err);
    // Reads as (Finish && added) ? 0 : 1. With Finish first the pack is written and closed whether
    // or not all files went in.
    return Finish(registry, *pack, packPath, err) && added ? 0 : 1;
}

// Works in two passes: every name is looked up first, and entries are removed only if all were
// found. One mistyped name therefore deletes nothing.
int Delete(const std::vector<std::string>& args, std::ostream& err) {
    if (args.size() < 2) {
        err << "qvpack: delete needs a pack and at least one entry name\n";
        return 1;
    }
    const std::string packPath = args[0];
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    CPack* pack = nullptr;
    if (!OpenPack(registry, packPath, "rb+", pack, err)) return 1;
    std::vector<std::string> names;
    bool ok = true;
    for (size_t i = 1; i < args.size(); ++i) {
        // The same normalising that gave the entries their names in CollectFiles, so a path can be
        // typed here as it was for add.
        names.push_back(qv_base::CQvPackManager::NormaliseName(args[i]));
        if (!pack->FindEntry(names.back())) {
            err << "qvpack: no entry " << names.back() << " in " << packPath << "\n";
            ok = false;
        }
    }
    if (ok) {
        // DeleteEntry stands before && so that a failed removal does not stop the remaining ones.
        for (const std::string& name : names) ok = pack->DeleteEntry(name) && ok;
    }
    // Needed even when nothing was deleted, because opening with "rb+" has marked the pack as
    // being changed.
    return Finish(registry, *pack, packPath, err) && ok ? 0 : 1;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "qvpack: list takes one pack\n";
        return 1;
    }
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    CPack* pack = nullptr;
    if (!OpenPack(registry, args[0], "rb", pack, err)) return 1;
    for (const SPackEntry* entry : pack->ListEntries()) {
        // One line per entry with tabs between the columns, in the order USAGE promises: name,
        // size, size in the pack, mode, MD5.
        out << entry->m_strName << '\t' << entry->m_dwOriginSize << '\t' << entry->m_dwSizeInPack << '\t'
            << entry->m_dwCompressMode << '\t' << qv_base::qvDigestToHexString(entry->m_digest) << '\n';
    }
    return 0;
}

// The entry's content, checked against its size and digest.
bool ReadChecked(CPack& pack, const SPackEntry& entry, std::vector<uint8_t>& content, std::ostream& err) {
    std::unique_ptr<CUnpackFile> stream = pack.OpenEntry(entry);
    // The size is compared before the digest, so a short or overlong result is reported as
    // unreadable rather than as a differing MD5. After a false return content may hold wrong bytes
    // and must not be used.
    if (!stream || !stream->ReadAll(content) || content.size() != entry.m_dwOriginSize) {
        err << "qvpack: " << entry.m_strName << ": cannot be read\n";
        return false;
    }
    uint8_t digest[16];
    qv_base::qvMD5Buffer(content.data(), content.size(), digest);
    if (std::memcmp(digest, entry.m_digest, 16) != 0) {
        err << "qvpack: " << entry.m_strName << ": MD5 differs (stored "
            << qv_base::qvDigestToHexString(entry.m_digest) << ", content " << qv_base::qvDigestToHexString(digest)
            << ")\n";
        return false;
    }
    return true;
}

// Entries the pack left out when it was read (their stored bytes lie past its
// end); each is reported, so a damaged pack never passes for a smaller one.
size_t ReportRefused(const CPack& pack, std::ostream& err) {
    for (const std::string& name : pack.GetRefusedEntries())
        err << "qvpack: " << name << ": cannot be read, its stored bytes run past the end of the pack\n";
    return pack.GetRefusedEntries().size();
}

// Writes content to root/relative; refuses names that leave root and links
// on the way that could lead out of it.
bool WriteBelow(const fs::path& root, const std::string& entryName, const std::vector<uint8_t>& content,
                std::ostream& err) {
    if (!qvPackIsSafeEntryPath(entryName)) {
        err << "qvpack: " << entryName << ": refused, the name leads outside the target directory\n";
        return false;
    }
    std::string relative = entryName;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path path = root;
    std::error_code error;
    const fs::path parts(relative);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        if (it->empty() || *it == ".") continue;
        path /= *it;
        // symlink_status looks at the link itself, not at its target. Each part is tested before
        // anything is made or opened through it: if DIR/data were a link to another place, writing
        // DIR/data/a.txt would end up there. DIR itself is not tested and may be a link.
        if (fs::is_symlink(fs::symlink_status(path, error))) {
            err << "qvpack: " << entryName << ": refused, " << path.string() << " is a link\n";
            return false;
        }
        // All parts but the last are directories. One that already exists is no error for
        // create_directory, so is_directory confirms what is really there.
        if (std::next(it) != parts.end()) {
            fs::create_directory(path, error);
            if (error || !fs::is_directory(path)) {
                err << "qvpack: " << entryName << ": cannot make directory " << path.string() << "\n";
                return false;
            }
        }
    }
    // An existing file of that name is emptied and replaced.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    // Closed before the test, because buffered bytes may reach the disk only now. The one check
    // below then covers opening, writing and closing, a full disk included.
    file.close();
    if (!file) {
        err << "qvpack: " << entryName << ": cannot write " << path.string() << "\n";
        return false;
    }
    return true;
}

int Extract(const std::vector<std::string>& args, std::ostream& err) {
    if (args.size() < 2) {
        err << "qvpack: extract needs a pack and a directory\n";
        return 1;
    }
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    CPack* pack = nullptr;
    if (!OpenPack(registry, args[0], "rb", pack, err)) return 1;
    std::error_code error;
    const fs::path root = args[1];
    fs::create_directories(root, error);
    // The outcome is judged by whether the directory exists, not by the error of the call above,
    // so an existing directory is accepted.
    if (!fs::is_directory(root, error)) {
        err << "qvpack: cannot make directory " << args[1] << "\n";
        return 1;
    }
    std::vector<const SPackEntry*> entries;
    bool ok = true;
    // Without names everything is extracted, and entries the pack refused to load make the run
    // fail although the others are written.
    if (args.size() == 2) {
        entries = pack->ListEntries();
        if (ReportRefused(*pack, err)) ok = false;
    } else {
        for (size_t i = 2; i < args.size(); ++i) {
            const std::string name = qv_base::CQvPackManager::NormaliseName(args[i]);
            const SPackEntry* entry = pack->FindEntry(name);
            // The normalised name is tried first and then the name as typed, which reaches an
            // entry stored under a name that is not in normalised form.
            if (!entry) entry = pack->FindEntry(args[i]);
            const std::vector<std::string>& refused = pack->GetRefusedEntries();
            if (entry) {
                entries.push_back(entry);
            } else if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
                err << "qvpack: " << name << ": cannot be read, its stored bytes run past the end of the pack\n";
                ok = false;
            } else {
                err << "qvpack: no entry " << name << " in " << args[0] << "\n";
                ok = false;
            }
        }
    }
    std::vector<uint8_t> content;
    for (const SPackEntry* entry : entries) {
        // The content is checked before it is written, so an entry with a wrong size or MD5 leaves
        // no file behind. With ok last, the loop goes on to the next entry after a failure.
        ok = ReadChecked(*pack, *entry, content, err) && WriteBelow(root, entry->m_strName, content, err) && ok;
    }
    return ok ? 0 : 1;
}

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "qvpack: verify takes one pack\n";
        return 1;
    }
    CPackRegistry registry;
    (void)registry.RegisterDefaults();
    CPack* pack = nullptr;
    if (!OpenPack(registry, args[0], "rb", pack, err)) return 1;
    // Counting starts with the refused entries, which ListEntries does not return and the loop
    // below therefore cannot see.
    size_t bad = ReportRefused(*pack, err);
    const std::vector<const SPackEntry*> entries = pack->ListEntries();
    for (const SPackEntry* entry : entries) {
        uint8_t digest[16];
        // The return value says whether the entry could be read, and the comparison with the
        // stored MD5 is made here; either failure counts the entry as bad once.
        if (!pack->CheckDigest(*entry, digest)) {
            err << "qvpack: " << entry->m_strName << ": cannot be read\n";
            ++bad;
        } else if (std::memcmp(digest, entry->m_digest, 16) != 0) {
            err << "qvpack: " << entry->m_strName << ": MD5 differs\n";
            ++bad;
        }
    }
    // The total includes the refused entries. With 10 listed, 2 refused and 1 differing MD5 it
    // prints "12 entries, 3 bad" and the status is 1.
    out << entries.size() + pack->GetRefusedEntries().size() << " entries, " << bad << " bad\n";
    return bad == 0 ? 0 : 1;
}

constexpr std::string_view USAGE =
    "usage: qvpack create PACK [--mode 1|2|3] [PATH...]\n"
    "       qvpack add PACK [--mode 1|2|3] PATH...\n"
    "       qvpack delete PACK NAME...\n"
    "       qvpack list PACK\n"
    "       qvpack extract PACK DIR [NAME...]\n"
    "       qvpack verify PACK\n"
    "Makes, changes, lists, extracts and verifies resource packs; entries are named\n"
    "by their path relative to the current directory. create writes a new pack,\n"
    "add adds or replaces entries, delete removes them, list prints name, size, size\n"
    "in the pack, mode and MD5, extract never writes outside DIR, verify checks every\n"
    "entry's MD5. scripts/pack-data packs data/ with it.\n"
    "modes: 1 stored, 2 LZO, 3 zlib (default)\n"
    "  -h, --help     this text\n";

// The option names given to the front door. TakeMode does the actual parsing, so a new option has
// to be added in both places.
constexpr std::string_view SWITCHES[] = {"--mode"};

// For a missing or unknown command: the text goes to err and the status is 1.
int Usage(std::ostream& err) {
    err << USAGE;
    return 1;
}

}  // namespace

int qvPackMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A value here means the front door has dealt with the call, and it becomes the exit status;
    // without one the command is run.
    if (const std::optional<int> status = qvToolFrontDoor({"qvpack", USAGE, SWITCHES}, args, out, err)) return *status;
    if (args.empty()) return Usage(err);
    const std::string& command = args[0];
    // The command word is dropped, so in every command args[0] is the pack, once TakeMode has
    // taken out its option where there is one.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    int status = 1;
    if (command == "create") status = Create(rest, err);
    else if (command == "add") status = Add(rest, err);
    else if (command == "delete") status = Delete(rest, err);
    else if (command == "list") status = List(rest, out, err);
    else if (command == "extract") status = Extract(rest, err);
    else if (command == "verify") status = Verify(rest, out, err);
    else return Usage(err);
    // The pack library reports on the standard output; keep the order of lines.
    std::fflush(stdout);
    out.flush();
    return status;
}
