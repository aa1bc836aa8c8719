// The net log of a context: its name, its file, and the layout of its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/cypher_log.h"
#include "netex/net_types.h"

namespace NetEx {

// Field labels, six characters each.
inline constexpr std::string_view kLabelUrl = "Url:  ";
inline constexpr std::string_view kLabelId = "Id:   ";
inline constexpr std::string_view kLabelArgs = "Args: ";
inline constexpr std::string_view kLabelTimeout = "T/o:  ";
inline constexpr std::string_view kLabelChunk = "BGS:  ";
inline constexpr std::string_view kLabelPath = "Path: ";
inline constexpr std::string_view kLabelSize = "Size: ";
inline constexpr std::string_view kLabelHttx = "Httx: ";
inline constexpr std::string_view kLabelHost = "Host: ";
inline constexpr std::string_view kLabelIp = "IP:   ";
inline constexpr std::string_view kLabelSocket = "Sckt: ";

// A context's log name: word + "." + name, or word + ".Context" + id when the name is empty;
// at most 511 characters.
std::string ContextLogName(std::string_view transportWord, std::string_view name, std::int32_t id);
// The log file of a context: folder + "<pid>.<log name>.log".
std::string ContextLogFile(const CNetLogParams& params, int processId, std::string_view logName);
// Opens the log of a context with the settings (encrypted when they hold a key); null when the
// file cannot be opened.
std::unique_ptr<CCypherLog> OpenContextLog(const CNetLogParams& params, std::string_view logName);

// Writes the entries of one net log. Every call writes nothing when the log is null or not
// open. Used on the transport thread only, like the log itself.
class CNetLogWriter {
public:
    explicit CNetLogWriter(CLog* log) : log_(log) {}

    // "\n", title, rule, time, rule, "\n", "\r\n".
    void Header(std::string_view title);
    // The header of an entry without title (rules of '=' only).
    void HeaderWithoutTitle();
    // Label (six characters), value, "\r\n".
    void Field(std::string_view label, std::string_view value);
    void Field(std::string_view label, std::int64_t value);
    // The announcing line ("Header:", "Data:"), the bytes as they are, "\r\n".
    void Block(std::string_view announce, const void* bytes, std::uint32_t count);
    // The end of an entry: a blank line, then the flush when the log flushes.
    void End();
    // The line of a failed operation: "Failed" for -1, nothing for 0, otherwise the kind word,
    // the number and the system text; an entry end follows for every non-zero code.
    void ErrorLine(std::int32_t code);
    // Text (or bytes) as they are, inside the current entry.
    void Raw(std::string_view text);

private:
    bool Usable() const { return log_ != nullptr && log_->IsOpen(); }

    CLog* log_;
};

}  // namespace NetEx
