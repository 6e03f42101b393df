#pragma once
// How the pack library reports. Errors about packs and entries go to error
// streams that write to standard output; errors of the file layer go to the
// process-wide error sink (the engine log), progress lines to the trace sink,
// which discards them unless a caller installs another. The sinks take no lock.
#include <cstdint>
#include <string>
#include <string_view>

class CPackErr {
public:
    CPackErr() = default;
    CPackErr(const CPackErr&) = delete;
    CPackErr& operator=(const CPackErr&) = delete;
    virtual ~CPackErr() = default;
    virtual CPackErr& Append(std::string_view text) = 0;
    CPackErr& operator<<(std::string_view text) { return Append(text); }
};

// Writes every piece to standard output as it is, without a line end of its own.
class CPackErrStd final : public CPackErr {
public:
    CPackErr& Append(std::string_view text) override;
};

class CFileErr {
public:
    CFileErr() = default;
    CFileErr(const CFileErr&) = delete;
    CFileErr& operator=(const CFileErr&) = delete;
    virtual ~CFileErr() = default;
    virtual CFileErr& Append(std::string_view text) = 0;
};

class CFileErrStd final : public CFileErr {
public:
    CFileErr& Append(std::string_view text) override;
};

class CDebugInterface {
public:
    CDebugInterface() = default;
    CDebugInterface(const CDebugInterface&) = delete;
    CDebugInterface& operator=(const CDebugInterface&) = delete;
    virtual ~CDebugInterface() = default;
    virtual void Print(const char* text) = 0;
    virtual void Print(const std::string& text) { Print(text.c_str()); }
    // False for a sink that drops everything, so callers can skip building text.
    virtual bool IsActive() const { return true; }
};

class CNullDebug final : public CDebugInterface {
public:
    void Print(const char*) override {}
    bool IsActive() const override { return false; }
};

// One log record per Print on the engine's root logger: error priority for the
// mode "err", information for any other. Without a root logger yet, errors go
// to standard error so that nothing reported at start-up is lost.
class CQvDebug final : public CDebugInterface {
public:
    explicit CQvDebug(std::string mode) : m_strMode(std::move(mode)) {}
    void Print(const char* text) override;
    using CDebugInterface::Print;

private:
    std::string m_strMode;
};

// The process-wide sinks. The setters take a borrowed sink (null restores the
// default) and are meant for start-up and tests only.
CDebugInterface& qvPackTraceSink();
CDebugInterface& qvPackErrorSink();
void qvPackSetTraceSink(CDebugInterface* sink);
void qvPackSetErrorSink(CDebugInterface* sink);
