#pragma once
// The pack managers: CQvPackManager presents the entries of its open packs as
// read-only files; CQvPackAndAnsiManager puts a disk file system in front of
// it, so a plain file wins over the pack entry of the same name. Entries are
// found under their normalised names (see NormaliseName). Packs are opened at
// start-up on the main thread; afterwards entries may be read from the main
// thread and the preload thread at once.
#include "qv_file.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CPackRegistry;
class CUnpackFile;
struct SPackEntry;

namespace qv_base {

class CQvPackManager final : public QvFile {
public:
    CQvPackManager();
    ~CQvPackManager() override;

    // Opens a pack by path. option marks the file as in use while it is open;
    // inMemory copies every entry, stored uncompressed, into a pack in memory
    // and closes the file again.
    [[nodiscard]] bool Open(const char* packPath, bool option, bool inMemory);

    [[nodiscard]] QvArchive* OpenForRead(const char* name, uint32_t flags) override;
    [[nodiscard]] QvArchive* OpenReadDirect(const char* name, uint32_t flags) override;
    // Nothing is written through the pack manager.
    [[nodiscard]] QvArchive* OpenWrite(int32_t reserved, const char* name, uint32_t flags) override;
    bool FileExists(const char* name) override;
    // The size before compression; 0 for a name no pack has.
    int32_t GetFileSize(const char* name) override;
    // Deletes the entry from the first pack that has it.
    bool DeleteFile(const char* name, bool failIfMissing, bool force) override;
    bool SetAttributes(const char* name, uint32_t attributes) override;
    uint32_t GetAttributes(const char* name) override;
    bool CopyFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                  bool makeWritable, int32_t reserved2, ProgressFn progress) override;
    bool MoveFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                  bool makeWritable, int32_t reserved2) override;
    int64_t GetCreateTime(const char* name) override;
    bool SetCreateTime(const char* name, int64_t time) override;
    int64_t GetAccessTime(const char* name) override;
    bool SetAccessTime(const char* name, int64_t time) override;
    int64_t GetModifyTime(const char* name) override;
    bool SetModifyTime(const char* name, int64_t time) override;
    bool MakeDir(const char* path, bool recursive) override;
    bool RemoveDir(const char* path, bool failIfMissing, bool recursive) override;
    // Pack entries are never listed.
    std::vector<std::string> ListDir(const char* pattern, bool files, bool dirs) override;
    bool ChangeDir(const char* path) override;
    std::string GetCurrentDir() override;

    // Leading "./" or ".\" dropped, "/" turned into "\", ASCII capitals into
    // small letters; other bytes (GBK among them) unchanged.
    static std::string NormaliseName(std::string_view name);
    // The stream of the entry in the first open pack that has it; "stdin" gives none.
    std::unique_ptr<CUnpackFile> OpenPackEntry(const char* name);
    const SPackEntry* FindPackEntry(const char* name);
    CPackRegistry& GetRegistry();

private:
    std::unique_ptr<CPackRegistry> m_pRegistry;
};

class CQvPackAndAnsiManager final : public QvFile {
public:
    // Takes the pack manager; the disk file system is borrowed and must outlive this one.
    CQvPackAndAnsiManager(std::unique_ptr<CQvPackManager> pack, QvFile& disk);
    ~CQvPackAndAnsiManager() override;

    [[nodiscard]] QvArchive* OpenForRead(const char* name, uint32_t flags) override;
    [[nodiscard]] QvArchive* OpenReadDirect(const char* name, uint32_t flags) override;
    [[nodiscard]] QvArchive* OpenWrite(int32_t reserved, const char* name, uint32_t flags) override;
    bool FileExists(const char* name) override;
    // 0 (not -1) for a name found nowhere.
    int32_t GetFileSize(const char* name) override;
    bool DeleteFile(const char* name, bool failIfMissing, bool force) override;
    bool SetAttributes(const char* name, uint32_t attributes) override;
    uint32_t GetAttributes(const char* name) override;
    bool CopyFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                  bool makeWritable, int32_t reserved2, ProgressFn progress) override;
    bool MoveFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                  bool makeWritable, int32_t reserved2) override;
    int64_t GetCreateTime(const char* name) override;
    bool SetCreateTime(const char* name, int64_t time) override;
    int64_t GetAccessTime(const char* name) override;
    bool SetAccessTime(const char* name, int64_t time) override;
    int64_t GetModifyTime(const char* name) override;
    bool SetModifyTime(const char* name, int64_t time) override;
    bool MakeDir(const char* path, bool recursive) override;
    bool RemoveDir(const char* path, bool failIfMissing, bool recursive) override;
    std::vector<std::string> ListDir(const char* pattern, bool files, bool dirs) override;
    bool ChangeDir(const char* path) override;
    bool RenameFile(const char* from, const char* to) override;
    std::string GetCurrentDir() override;

    CQvPackManager& GetPackManager() { return *m_pPack; }
    QvFile& GetDisk() { return m_pDisk; }

private:
    std::unique_ptr<CQvPackManager> m_pPack;
    QvFile& m_pDisk;
};

}  // namespace qv_base
