/*
 * Names and opens per-context log files, and writes net log entries through CNetLogWriter.
 * ContextLogName builds the name, ContextLogFile turns it into a path and OpenContextLog opens the
 * ciphered log. Each writer method returns at once when Usable() is false.
 */
#include "netex/net_log.h"

#include <algorithm>

#include "netex/net_errors.h"
#include "platform/process.h"

namespace NetEx {

namespace {
constexpr std::size_t kMaxLogName = 511;
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

std::string ContextLogName(std::string_view transportWord, std::string_view name, std::int32_t id) {
    std::string result(transportWord);
    if (!name.empty()) {
        result.append(".").append(name);
    } else {
        result.append(".Context").append(std::to_string(id));
    }
    // A name longer than 511 characters keeps only its first 511; a 600-character name, for
    // example, loses its last 89.
    if (result.size() > kMaxLogName) result.resize(kMaxLogName);
    return result;
}

std::string ContextLogFile(const CNetLogParams& params, int processId, std::string_view logName) {
    // Example: folder "logs/", process 42 and name "Http.Context7" give
    // "logs/42.Http.Context7.log". The folder is joined as it is, with no separator added.
    return params.folder + std::to_string(processId) + "." + std::string(logName) + ".log";
}

std::unique_ptr<CCypherLog> OpenContextLog(const CNetLogParams& params, std::string_view logName) {
    auto log = std::make_unique<CCypherLog>();
    // Negative sizes are clamped to 0 before the unsigned cast, so they cannot wrap to huge
    // values.
    log->SetMaxWrite(static_cast<std::uint32_t>(std::max(params.maxWriteSize, 0)));
    log->SetFlush(params.flush);
    const std::string path = ContextLogFile(params, platform::CurrentProcessId(), logName);
    const bool opened =
        log->OpenWithCipher(path, params.key.empty() ? nullptr : params.key.data(),
                            static_cast<std::uint32_t>(params.key.size()),
                            static_cast<std::uint32_t>(std::max(params.cipherBufferSize, 0)));
    if (!opened) return nullptr;
    return log;
}

void CNetLogWriter::Raw(std::string_view text) {
    if (!Usable()) return;
    log_->Write(text.data(), static_cast<std::uint32_t>(text.size()));
}

void CNetLogWriter::Header(std::string_view title) {
    if (!Usable()) return;
    log_->EntryHeader(title.data(), static_cast<std::uint32_t>(title.size()));
}

void CNetLogWriter::HeaderWithoutTitle() {
    if (!Usable()) return;
    log_->EntryHeader(nullptr, 0);
}

void CNetLogWriter::Field(std::string_view label, std::string_view value) {
    if (!Usable()) return;
    std::string line(label);
    line.append(value).append(kLineEnd);
    Raw(line);
}

void CNetLogWriter::Field(std::string_view label, std::int64_t value) {
    Field(label, std::to_string(value));
}

void CNetLogWriter::Block(std::string_view announce, const void* bytes, std::uint32_t count) {
    if (!Usable()) return;
    std::string line(announce);
    line.append(kLineEnd);
    Raw(line);
    if (count != 0) log_->Write(bytes, count);
    Raw(kLineEnd);
}

void CNetLogWriter::End() {
    if (!Usable()) return;
    log_->EntryEnd();
}

void CNetLogWriter::ErrorLine(std::int32_t code) {
    // Code 0 writes nothing and leaves the entry open. -1 writes "Failed", and any other code
    // writes the kind word, the number and the system text; both of these then end the entry.
    if (!Usable() || code == 0) return;
    if (code == -1) {
        Raw("Failed\r\n");
    } else {
        Raw(std::string(ErrorKindWord(code)) + " " + std::to_string(code) + ":\r\n");
        Raw(ErrorText(code));
    }
    End();
}

}  // namespace NetEx
