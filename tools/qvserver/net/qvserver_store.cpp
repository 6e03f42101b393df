/*
 * Keeps accounts, roles and binary records per role in text files, one entry per line. Load reads
 * the whole file, and LoadText parses it into a local container that replaces the member only once
 * the last line has passed, so a failed load leaves the earlier contents in place. Saving renders
 * the whole store with ToText and hands it to WriteText. Accounts reach the disk when a caller
 * runs Save, while roles and records write themselves after a change if m_strPath is set. Names
 * may hold no whitespace, which is what lets lines be split on it.
 */
#include "qvserver_store.h"

#include "qv_archive.h"
#include "qv_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Bounds what ReadText pulls into memory: 16 MiB.
constexpr size_t STORE_FILE_MAX = 16 * 1024 * 1024;

bool IsAsciiNameByte(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A final newline adds no empty last line, and dropping a trailing '\r' lets files with Windows
// line ends parse the same way.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The file's text; a missing file gives none, an unreadable or oversized one fails.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    std::error_code code;
    if (!std::filesystem::exists(path, code)) return true;
    if (!std::filesystem::is_regular_file(path, code)) {
        error = path + ": not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    // The size is checked before the read, so an oversized file is refused without being loaded.
    const auto size = std::filesystem::file_size(path, code);
    if (code || size > STORE_FILE_MAX) {
        error = path + ": larger than " + std::to_string(STORE_FILE_MAX) + " bytes";
        return false;
    }
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// Runs of spaces or tabs count as one separator, so a field can't be empty. A line of nothing but
// spaces gives no fields at all.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream stream(line);
    std::string field;
    while (stream >> field) out.push_back(field);
    return out;
}

// Takes plain decimal with an optional leading '-', and the whole text must be digits after that.
// On failure out keeps its old value. The limit of 20 characters fits a sign and 19 digits.
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    size_t at = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        at = 1;
    }
    if (at == text.size()) return false;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        // Tested before the multiplication so that value * 10 + 9 can't overflow. The largest
        // value let through is 922337203685477579, which gives at most 9223372036854775799. This
        // also makes the negation below free of overflow.
        if (value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (text[at] - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return false;
    out = value;
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) {
        error = path + ": no file system";
        return false;
    }
    // The callback reports success only if the archive took the full length and shows no error.
    // The cast is there because Serialize takes a non-const pointer, and the length has to fit an
    // int32_t.
    const bool saved = qv_base::qvWriteFileSafely(*fs, path.c_str(), false, [&](qv_base::QvArchive& archive) {
        return archive.Serialize(const_cast<char*>(text.data()), int32_t(text.size())) == int32_t(text.size()) &&
               !archive.IsError();
    });
    if (!saved) error = path + ": cannot be saved";
    return saved;
}

// Takes the zero-based index from the parsing loops and reports it counted from 1, so index 0
// reads as "path:1: ...".
std::string LineError(const std::string& path, size_t line, const char* what) {
    return path + ":" + std::to_string(line + 1) + ": " + what;
}

}  // namespace

// The limit counts bytes, so a double-byte character uses two of them. No accepted name holds a
// space or starts with '#', and the line formats depend on that: a space would split the name into
// two fields, and a leading '#' would turn an account or role line into a comment.
int32_t qvServerCheckName(std::string_view name, size_t maxBytes) {
    if (name.empty() || name.size() > maxBytes) return QVS_NAME_LENGTH;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t c = uint8_t(name[i]);
        if (IsAsciiNameByte(c)) continue;
        // A lead byte must lie in 0x81 to 0xFE and have a byte after it, so a name cut in the
        // middle of a character is refused.
        if (c < 0x81 || c > 0xFE || i + 1 >= name.size()) return QVS_NAME_CHARACTER;
        const uint8_t trail = uint8_t(name[i + 1]);
        if (trail < 0x40 || trail > 0xFE || trail == 0x7F) return QVS_NAME_CHARACTER;
        // Steps over the trail byte, which would otherwise be judged as a character of its own.
        ++i;
    }
    return QVS_NAME_OK;
}

// Ignores case for ASCII letters only: "Bob" equals "bOB", but the pairs 81 41 and 81 61 are
// different characters even though their second bytes are 'A' and 'a'. The duplicate checks when
// loading, adding and creating use this, so names differing only in case can't coexist.
bool qvServerSameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // A trail byte of a double-byte character may be a letter: compare it exactly.
        if (uint8_t(a[i]) >= 0x81 && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string qvDigestHex(const QvDigest& digest) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 15]);
    }
    return out;
}

// Accepts exactly 32 digits in either case, while qvDigestHex writes lower case.
std::optional<QvDigest> qvDigestFromHex(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    QvDigest out{};
    for (size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        if (value < 0) return std::nullopt;
        // The first digit of a pair lands in the low half and the second pushes it up: "a5" gives
        // 0x0a, then 0xa5. This relies on out starting as zeros.
        out[i / 2] = uint8_t(out[i / 2] << 4 | value);
    }
    return out;
}

// Gathers the differences of all bytes instead of stopping at the first, so the running time
// doesn't tell where two digests part. Both buffers must hold length bytes.
bool qvDigestEqual(const uint8_t* a, const uint8_t* b, size_t length) {
    uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i) difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

// Accounts ----------------------------------------------------------------------

bool CQvAccounts::Load(const std::string& path, std::string& error) {
    std::string text;
    return ReadText(path, text, error) && LoadText(text, path, error);
}

// The path serves only to label errors. Empty text is valid and gives an empty store, which is how
// a missing file loads.
bool CQvAccounts::LoadText(const std::string& text, const std::string& path, std::string& error) {
    const std::vector<std::string> lines = SplitLines(text);
    std::vector<SQvAccount> loaded;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        const std::vector<std::string> fields = Fields(lines[i]);
        if (fields.size() != 3) {
            error = LineError(path, i, "an account line is: name, password digest, PIN digest or -");
            return false;
        }
        SQvAccount account;
        account.m_strName = fields[0];
        const std::optional<QvDigest> password = qvDigestFromHex(fields[1]);
        std::optional<QvDigest> pin;
        if (fields[2] != "-") pin = qvDigestFromHex(fields[2]);
        if (qvServerCheckName(account.m_strName, QVS_ACCOUNT_NAME_MAX) != QVS_NAME_OK) {
            error = LineError(path, i, "bad account name");
            return false;
        }
        // An empty pin can mean either "-" or bad digits, so the field is looked at again to tell
        // the two apart.
        if (!password || (fields[2] != "-" && !pin)) {
            error = LineError(path, i, "a digest is not 32 hexadecimal digits");
            return false;
        }
        for (const SQvAccount& other : loaded) {
            if (qvServerSameName(other.m_strName, account.m_strName)) {
                error = LineError(path, i, "account named twice");
                return false;
            }
        }
        account.m_passwordMd5 = *password;
        account.m_pinMd5 = pin;
        loaded.push_back(std::move(account));
    }
    m_accounts = std::move(loaded);
    return true;
}

bool CQvAccounts::Save(const std::string& path, std::string& error) const {
    return WriteText(path, ToText(), error);
}

std::string CQvAccounts::ToText() const {
    std::string text = "# accounts: name, MD5 of the password, MD5 of the PIN (- for none)\n";
    for (const SQvAccount& account : m_accounts) {
        text += account.m_strName + " " + qvDigestHex(account.m_passwordMd5) + " " +
                (account.m_pinMd5 ? qvDigestHex(*account.m_pinMd5) : std::string("-")) + "\n";
    }
    return text;
}

// The pointer refers into m_accounts, so a later Add or a successful load can invalidate it.
const SQvAccount* CQvAccounts::Find(std::string_view name) const {
    for (const SQvAccount& account : m_accounts) {
        if (qvServerSameName(account.m_strName, name)) return &account;
    }
    return nullptr;
}

// Changes memory only; the caller has to run Save to keep the account. An existing account is
// never overwritten.
bool CQvAccounts::Add(SQvAccount account, std::string& error) {
    if (qvServerCheckName(account.m_strName, QVS_ACCOUNT_NAME_MAX) != QVS_NAME_OK) {
        error = "an account name is 1 to 31 letters, digits, '_', '-' or double-byte characters";
        return false;
    }
    if (Find(account.m_strName) != nullptr) {
        error = "account '" + account.m_strName + "' exists already";
        return false;
    }
    m_accounts.push_back(std::move(account));
    return true;
}

// Roles -----------------------------------------------------------------------

bool CQvRoles::Load(const std::string& path, std::string& error) {
    std::string text;
    return ReadText(path, text, error) && LoadText(text, path, error);
}

bool CQvRoles::LoadText(const std::string& text, const std::string& path, std::string& error) {
    const std::vector<std::string> lines = SplitLines(text);
    std::vector<SQvRole> loaded;
    // The next id isn't stored in the file but rebuilt as one above the highest id read: ids 3 and
    // 7 give 8, and a file without roles gives 1.
    int64_t next = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        const std::vector<std::string> f = Fields(lines[i]);
        if (f.size() != 8) {
            error = LineError(path, i, "a role line is: account, dbid, name, party, sex, hair, head, level");
            return false;
        }
        SQvRole role;
        int64_t dbId = 0, party = 0, sex = 0, hair = 0, head = 0, level = 0;
        role.m_strAccount = f[0];
        role.m_strName = f[2];
        // The id stops at INT64_MAX - 1 so that dbId + 1 below can't overflow. The ranges for
        // party, sex, hair and head match those in Create and also make the narrowing casts to
        // uint8_t lossless.
        if (!ParseInt(f[1], 1, INT64_MAX - 1, dbId) || !ParseInt(f[3], 0, 4, party) || !ParseInt(f[4], 0, 1, sex) ||
            !ParseInt(f[5], 0, 4, hair) || !ParseInt(f[6], 0, 4, head) || !ParseInt(f[7], 1, 1000, level)) {
            error = LineError(path, i, "a number is missing or out of range");
            return false;
        }
        if (qvServerCheckName(role.m_strAccount, QVS_ACCOUNT_NAME_MAX) != QVS_NAME_OK ||
            qvServerCheckName(role.m_strName, QVS_ROLE_NAME_MAX) != QVS_NAME_OK) {
            error = LineError(path, i, "bad account or role name");
            return false;
        }
        // Ids and names are unique across all accounts, not just within one.
        for (const SQvRole& other : loaded) {
            if (other.m_nDbId == dbId || qvServerSameName(other.m_strName, role.m_strName)) {
                error = LineError(path, i, "role id or name used twice");
                return false;
            }
        }
        role.m_nDbId = dbId;
        role.m_nParty = uint8_t(party);
        role.m_cSex = uint8_t(sex);
        role.m_cHair = uint8_t(hair);
        role.m_cHead = uint8_t(head);
        role.m_nLevel = int32_t(level);
        next = std::max(next, dbId + 1);
        loaded.push_back(std::move(role));
    }
    m_roles = std::move(loaded);
    m_nNextDbId = next;
    return true;
}

bool CQvRoles::Save(const std::string& path, std::string& error) const {
    return WriteText(path, ToText(), error);
}

// The field order must match the indexes LoadText uses, with hair before head.
std::string CQvRoles::ToText() const {
    std::string text = "# roles: account, dbid, name, party (0-4), sex (0-1), hair (0-4), head (0-4), level\n";
    char numbers[96];
    for (const SQvRole& role : m_roles) {
        std::snprintf(numbers, sizeof(numbers), " %d %d %d %d %d\n", role.m_nParty, role.m_cSex, role.m_cHair,
                      role.m_cHead, role.m_nLevel);
        text += role.m_strAccount + " " + std::to_string(role.m_nDbId) + " " + role.m_strName + numbers;
    }
    return text;
}

// The pointers refer into m_roles, so they hold only until a role is created or deleted or a load
// succeeds.
std::vector<const SQvRole*> CQvRoles::ListOf(std::string_view account) const {
    std::vector<const SQvRole*> out;
    for (const SQvRole& role : m_roles) {
        if (qvServerSameName(role.m_strAccount, account)) out.push_back(&role);
    }
    return out;
}

// Both id and account must match, so a role id belonging to another account gives null.
const SQvRole* CQvRoles::Find(std::string_view account, int64_t dbId) const {
    for (const SQvRole& role : m_roles) {
        if (role.m_nDbId == dbId && qvServerSameName(role.m_strAccount, account)) return &role;
    }
    return nullptr;
}

// Compares bytes exactly, so case matters here, unlike in the uniqueness check of Create.
const SQvRole* CQvRoles::FindByName(std::string_view name) const {
    for (const SQvRole& role : m_roles)
        if (role.m_strName == name) return &role;
    return nullptr;
}

const SQvRole* CQvRoles::FindById(int64_t dbId) const {
    for (const SQvRole& role : m_roles)
        if (role.m_nDbId == dbId) return &role;
    return nullptr;
}

// The checks run in order, and the first to fail picks the result code. The parameters take head
// before hair, the reverse of the file's order. The new role is in the list before saving, because
// ToText writes from m_roles.
uint8_t CQvRoles::Create(std::string_view account, std::string_view name, uint8_t party, uint8_t sex, uint8_t head,
                         uint8_t hair, int64_t* dbId) {
    if (qvServerCheckName(name, QVS_ROLE_NAME_MAX) != QVS_NAME_OK) return QVS_CREATE_BAD_NAME;
    if (party > 4 || sex > 1 || head > 4 || hair > 4) return QVS_CREATE_BAD_LOOK;
    for (const SQvRole& role : m_roles) {
        if (qvServerSameName(role.m_strName, name)) return QVS_CREATE_NAME_TAKEN;
    }
    if (ListOf(account).size() >= QVS_ROLES_PER_ACCOUNT) return QVS_CREATE_TOO_MANY;
    SQvRole role;
    role.m_strAccount = std::string(account);
    role.m_strName = std::string(name);
    role.m_nDbId = m_nNextDbId;
    role.m_nParty = party;
    role.m_cSex = sex;
    role.m_cHead = head;
    role.m_cHair = hair;
    m_roles.push_back(std::move(role));
    // A failed save takes the role back out, keeping memory in step with the reported result. The
    // id counter hasn't moved yet, so the next attempt uses the same id.
    if (!SaveIfSet()) {
        m_roles.pop_back();
        return QVS_CREATE_NOT_SAVED;
    }
    if (dbId != nullptr) *dbId = m_nNextDbId;
    ++m_nNextDbId;
    return QVS_CREATE_OK;
}

// Returns false both when the account has no such role and when saving fails.
bool CQvRoles::Delete(std::string_view account, int64_t dbId) {
    for (size_t i = 0; i < m_roles.size(); ++i) {
        if (m_roles[i].m_nDbId != dbId || !qvServerSameName(m_roles[i].m_strAccount, account)) continue;
        SQvRole removed = std::move(m_roles[i]);
        m_roles.erase(m_roles.begin() + ptrdiff_t(i));
        if (SaveIfSet()) return true;
        // Puts the role back at its old index, so a failed save leaves the order of the list
        // unchanged too.
        m_roles.insert(m_roles.begin() + ptrdiff_t(i), std::move(removed));
        return false;
    }
    return false;
}

// With no path set the store lives in memory only and this counts as success. The error text is
// dropped; callers learn just that saving failed.
bool CQvRoles::SaveIfSet() {
    if (m_strPath.empty()) return true;
    std::string error;
    return Save(m_strPath, error);
}

// Role records -----------------------------------------------------------------

namespace {

std::string RecordHex(const std::vector<uint8_t>& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

// The size limit is tested before decoding and counts bytes, so a recordMax of 4 admits up to 8
// digits. After a bad digit, out may hold the bytes decoded so far.
bool RecordFromHex(const std::string& text, size_t recordMax, std::vector<uint8_t>& out) {
    if (text.size() % 2 != 0 || text.size() / 2 > recordMax) return false;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

}  // namespace

// The kind appears in error messages and the heading in the file's first line. The heading must
// not contain a newline, since only its first line gets the '#' and LoadText would parse the rest
// as a record.
CQvRoleRecords::CQvRoleRecords(std::string kind, std::string heading, size_t recordMax)
    : m_strKind(std::move(kind)), m_strHeading(std::move(heading)), m_nRecordMax(recordMax) {}

bool CQvRoleRecords::Load(const std::string& path, std::string& error) {
    std::string text;
    return ReadText(path, text, error) && LoadText(text, path, error);
}

bool CQvRoleRecords::LoadText(const std::string& text, const std::string& name, std::string& error) {
    std::map<int64_t, std::vector<uint8_t>> loaded;
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        const std::vector<std::string> fields = Fields(lines[i]);
        // A line of only spaces has no fields, so the raw line stands in here to avoid reading
        // fields[0]; the field count then rejects it.
        const std::string& id = fields.empty() ? lines[i] : fields[0];
        // Eighteen digits stay below the limit of int64_t, so strtoll can't overflow. A sign is
        // refused as a non-digit.
        const bool digits = !id.empty() && id.size() <= 18 && std::strspn(id.c_str(), "0123456789") == id.size();
        std::vector<uint8_t> record;
        if (fields.size() != 2 || !digits || fields[1].empty() || !RecordFromHex(fields[1], m_nRecordMax, record)) {
            error = LineError(name, i, ("a " + m_strKind + " line is: role id, saved record in hexadecimal").c_str());
            return false;
        }
        const int64_t dbId = std::strtoll(id.c_str(), nullptr, 10);
        // With only digits allowed, the first test catches zero. The second relies on emplace
        // leaving an existing entry alone and reporting that nothing was inserted.
        if (dbId <= 0 || !loaded.emplace(dbId, std::move(record)).second) {
            error = LineError(name, i, "role id 0 or given twice");
            return false;
        }
    }
    m_records = std::move(loaded);
    return true;
}

std::string CQvRoleRecords::ToText() const {
    std::string text = "# " + m_strHeading + "\n";
    // The map iterates by ascending id, so the same records give the same text whatever order they
    // were added in.
    for (const auto& [dbId, record] : m_records) text += std::to_string(dbId) + " " + RecordHex(record) + "\n";
    return text;
}

// With an empty path nothing is written and the call succeeds. Otherwise each call rewrites the
// whole file.
bool CQvRoleRecords::Write(std::string& error) const {
    return m_strPath.empty() || WriteText(m_strPath, ToText(), error);
}

// Adds the record or replaces the one under the same id. If writing fails the new record stays in
// memory, so a later successful write includes it.
bool CQvRoleRecords::Put(int64_t dbId, std::vector<uint8_t> record, std::string& error) {
    m_records[dbId] = std::move(record);
    return Write(error);
}

// An id without a record counts as success and skips the write. If writing fails, the record is
// still gone from memory.
bool CQvRoleRecords::Erase(int64_t dbId, std::string& error) {
    return m_records.erase(dbId) == 0 || Write(error);
}

// The pointer stays valid while other ids are added or erased, but not after this id is erased or
// a load succeeds. A Put on the same id changes the contents behind it.
const std::vector<uint8_t>* CQvRoleRecords::Find(int64_t dbId) const {
    const auto it = m_records.find(dbId);
    return it == m_records.end() ? nullptr : &it->second;
}
