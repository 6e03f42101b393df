#pragma once
// The scripted server's two stores, each one text file of GBK lines that the
// operator can read: the accounts (name, MD5 of the password, MD5 of the PIN
// or "-") and the roles of every account on the world. Passwords and PINs are
// never kept, only their digests. Every save goes through a temporary file
// beside the target that replaces it once complete, so a crash or a full disk
// mid-save leaves the previous file intact. Main thread only.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why a name is refused (0: accepted).
enum : int32_t {
    QVS_NAME_OK = 0,
    QVS_NAME_LENGTH = 1,      // empty or longer than allowed
    QVS_NAME_CHARACTER = 2,   // a byte outside letters, digits, '_', '-' and double-byte characters
};
constexpr size_t QVS_ACCOUNT_NAME_MAX = 31;
constexpr size_t QVS_ROLE_NAME_MAX = 16;
constexpr size_t QVS_ROLES_PER_ACCOUNT = 4;

// Names become folder names on both sides: only ASCII letters, digits, '_'
// and '-', and whole GBK double-byte characters (lead 0x81-0xFE, trail
// 0x40-0xFE without 0x7F) are accepted, 1 to maxBytes bytes.
int32_t qvServerCheckName(std::string_view name, size_t maxBytes);
// Equal but for the case of ASCII letters (names that would share a folder on
// a case-insensitive file system).
bool qvServerSameName(std::string_view a, std::string_view b);

using QvDigest = std::array<uint8_t, 16>;
std::string qvDigestHex(const QvDigest& digest);
std::optional<QvDigest> qvDigestFromHex(std::string_view hex);
// Equality that takes the same time wherever the first difference lies.
bool qvDigestEqual(const uint8_t* a, const uint8_t* b, size_t length);

struct SQvAccount {
    std::string m_strName;
    QvDigest m_passwordMd5{};
    std::optional<QvDigest> m_pinMd5;   // the MD5 of the PIN's digits, when the account has one
};

class CQvAccounts {
public:
    // A missing file is an empty store; a malformed line fails the load
    // (error names the file and line) and leaves the store as it was.
    bool Load(const std::string& path, std::string& error);
    // The same from the file's text; name labels the errors.
    bool LoadText(const std::string& text, const std::string& name, std::string& error);
    // The file's text, as Save writes it.
    std::string ToText() const;
    bool Save(const std::string& path, std::string& error) const;
    const SQvAccount* Find(std::string_view name) const;
    // False (error says why) for a bad name or a name already taken.
    bool Add(SQvAccount account, std::string& error);
    size_t GetCount() const { return m_accounts.size(); }

private:
    std::vector<SQvAccount> m_accounts;
};

struct SQvRole {
    std::string m_strAccount;
    int64_t m_nDbId = 0;
    std::string m_strName;
    uint8_t m_nParty = 0;   // 0..4
    uint8_t m_cSex = 0;     // 0..1
    uint8_t m_cHair = 0;    // 0..4
    uint8_t m_cHead = 0;    // 0..4
    int32_t m_nLevel = 1;
    // The appearance byte of the role list: sex in bit 6, hair in bits 3-5, head in bits 0-2.
    uint8_t GetAppearance() const { return uint8_t((m_cSex & 1) << 6 | (m_cHair & 7) << 3 | (m_cHead & 7)); }
};

// Results of CQvRoles::Create, as the creation reply carries them.
enum : uint8_t {
    QVS_CREATE_OK = 0,
    QVS_CREATE_BAD_NAME = 1,
    QVS_CREATE_NAME_TAKEN = 2,
    QVS_CREATE_TOO_MANY = 3,
    QVS_CREATE_BAD_LOOK = 4,
    QVS_CREATE_NOT_SAVED = 5,
};

class CQvRoles {
public:
    // As CQvAccounts::Load; the next database id follows the highest one read.
    bool Load(const std::string& path, std::string& error);
    bool LoadText(const std::string& text, const std::string& name, std::string& error);
    std::string ToText() const;
    bool Save(const std::string& path, std::string& error) const;
    // The account's roles in creation order.
    std::vector<const SQvRole*> ListOf(std::string_view account) const;
    const SQvRole* Find(std::string_view account, int64_t dbId) const;
    // Any account's role by its name (as stored) or its id, or null.
    const SQvRole* FindByName(std::string_view name) const;
    const SQvRole* FindById(int64_t dbId) const;
    // Checks the name and the look, adds the role and saves the store (when
    // a path is set); a role that cannot be saved is taken back.
    uint8_t Create(std::string_view account, std::string_view name, uint8_t party, uint8_t sex, uint8_t head,
                   uint8_t hair, int64_t* dbId);
    // Removes the account's role and saves; false when it has no such role
    // or the store cannot be saved (then the role stays).
    bool Delete(std::string_view account, int64_t dbId);
    void SetPath(std::string path) { m_strPath = std::move(path); }
    size_t GetCount() const { return m_roles.size(); }

private:
    bool SaveIfSet();

    std::vector<SQvRole> m_roles;
    int64_t m_nNextDbId = 1;
    std::string m_strPath;
};

// A saved record per role by database id: a text file of lines "dbid hex",
// the hex one role's record (what the record is, the owner says: a task
// record, the shortcut bars). Used for the records a role keeps across runs.
class CQvRoleRecords {
public:
    // kind names a line in errors ("a task line is: ..."); heading is the
    // file's first comment; a record longer than recordMax bytes is refused.
    CQvRoleRecords(std::string kind, std::string heading, size_t recordMax);
    // A missing file is an empty store; a malformed line fails the load
    // (error names the file and line) and leaves the store as it was.
    bool Load(const std::string& path, std::string& error);
    bool LoadText(const std::string& text, const std::string& name, std::string& error);
    std::string ToText() const;
    // Keeps the record and writes the file when a path is set; false (the
    // record kept in memory) when it cannot be written.
    bool Put(int64_t dbId, std::vector<uint8_t> record, std::string& error);
    // Drops the role's record (a deleted role) and writes the file.
    bool Erase(int64_t dbId, std::string& error);
    const std::vector<uint8_t>* Find(int64_t dbId) const;
    void SetPath(std::string path) { m_strPath = std::move(path); }

private:
    bool Write(std::string& error) const;

    std::string m_strKind;
    std::string m_strHeading;
    size_t m_nRecordMax;
    std::map<int64_t, std::vector<uint8_t>> m_records;
    std::string m_strPath;
};
