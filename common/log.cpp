/*
 * Writes through one append-only platform::File; Write applies the maximum-write cut and the entry
 * primitives all call it, while WriteFile, FlushFile and CloseFile are the raw file steps derived
 * logs build on. An entry is built by EntryHeader, then WriteLine calls, then EntryEnd, which adds
 * blank lines and flushes. Header times are formatted by hand so the process locale never changes
 * the month names.
 */
#include "common/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// " %b %d %Y - %H:%M:%S" in the C locale, whatever the process locale is.
std::string HeaderTime(const std::tm& t) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
    char text[64];
    std::snprintf(text, sizeof text, " %s %02d %d - %02d:%02d:%02d", month, t.tm_mday,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

CLog::CLog() {
    // Built once from the frame settings; EntryHeader takes each rule as a prefix of it.
    rule_.assign(static_cast<std::size_t>(frameWidth_) + 1, frameChar_);
    rule_[0] = ' ';
}

CLog::~CLog() { file_.Close(); }

bool CLog::Write(const void* bytes, std::uint32_t count) {
    std::uint32_t n = count;
    const bool cut = maxWrite_ != 0 && count > maxWrite_;
    if (cut) {
        n = maxWrite_;
    }
    // The result is that of the last write: with a cut, the marker's write decides it.
    bool ok = WriteFile(bytes, n);
    if (cut) {
        ok = WriteFile(kTooLarge, sizeof kTooLarge - 1);
    }
    return ok;
}

bool CLog::Open(const std::string& path) {
    if (file_.IsOpen()) {
        return false;
    }
    // A backslash wins: the forward slash is looked for only when the path holds none.
    std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) {
        slash = path.rfind('/');
    }
    if (slash != std::string::npos) {
        // Only the last level; a missing parent makes the open below fail.
        platform::File::CreateFolder(path.substr(0, slash + 1));
    }
    if (!file_.OpenAppend(path)) {
        return false;
    }
    // Positions at the end so writes follow the content already stored.
    file_.SeekEnd();
    return true;
}

bool CLog::Open(const std::u16string& path) { return Open(platform::Utf16ToUtf8(path)); }

bool CLog::Close() { return CloseFile(); }

bool CLog::WriteLine(const char* text, std::uint32_t length, int lineEnds) {
    if (!IsOpen() || text == nullptr) {
        return false;
    }
    if (length == 0) {
        length = static_cast<std::uint32_t>(std::strlen(text));
    }
    Write(text, length);
    for (int i = 0; i < lineEnds; ++i) {
        Write(kLineEnd, 2);
    }
    return true;
}

bool CLog::EntryHeader(const char* title, std::uint32_t titleLength) {
    if (!IsOpen()) {
        return false;
    }
    std::string_view titleText;
    if (title != nullptr) {
        titleText = std::string_view(title, titleLength != 0 ? titleLength : std::strlen(title));
    }
    const std::string time = HeaderTime(Now());
    // With the 23-character time text and the title "Request", room is 90 - 23 - 7 = 60 and each
    // rule is 30 characters; a room below 3 still gives rules of 1.
    const long long room = static_cast<long long>(frameWidth_) -
                           static_cast<long long>(time.size()) -
                           static_cast<long long>(titleText.size());
    const std::size_t pad = static_cast<std::size_t>(std::max(room, 3LL) / 2);
    // Without a title the rule starts at the frame characters, skipping the leading space.
    const std::string_view rule = std::string_view(rule_).substr(title != nullptr ? 0 : 1, pad);
    std::string line = "\n";
    line.append(titleText).append(rule).append(time).append(rule).append("\n").append(kLineEnd);
    // One Write for the whole header, so the maximum-write cut applies to it as one block.
    Write(line.data(), static_cast<std::uint32_t>(line.size()));
    return true;
}

bool CLog::EntryEnd() {
    if (!IsOpen()) {
        return false;
    }
    for (int i = 0; i < blankLines_; ++i) {
        Write(kLineEnd, 2);
    }
    if (flush_) {
        FlushFile();
    }
    return true;
}

std::tm CLog::Now() const { return platform::LocalTime(); }

bool CLog::FlushFile() { return file_.Flush(); }

bool CLog::WriteFile(const void* bytes, std::uint32_t count) { return file_.Write(bytes, count); }

bool CLog::CloseFile() { return file_.Close(); }
