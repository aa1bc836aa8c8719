/*
 * Every write method builds its text in UTF-8 and passes it to WriteRaw, which checks open and
 * muted, converts to UTF-16LE unless narrow, writes, and flushes when flush is set. Banner and
 * separator lines are 80 columns wide, and the time lines use Now, which tests can replace.
 */
#include "common/log_impl.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kBannerWidth = 80;

}  // namespace

CLogImplW::CLogImplW() = default;

CLogImplW::~CLogImplW() { file_.Close(); }

bool CLogImplW::Open(const std::string& path) {
    if (path.empty() || file_.IsOpen()) {
        return false;
    }
    return file_.OpenReadWrite(path);
}

void CLogImplW::Close() { file_.Close(); }

bool CLogImplW::IsOpen() const { return file_.IsOpen(); }

bool CLogImplW::Truncate() { return file_.TruncateAtStart(); }

bool CLogImplW::WriteBanner(std::string_view text, bool lineEnd) {
    std::string line = BannerLine(text);
    if (lineEnd) {
        line += kLineEnd;
    }
    return WriteRaw(line);
}

bool CLogImplW::WriteSeparator() {
    std::string line(kBannerWidth, '=');
    line += kLineEnd;
    return WriteRaw(line);
}

bool CLogImplW::Write(std::string_view text, bool lineEnd) {
    if (!lineEnd) {
        return WriteRaw(text);
    }
    // One write per line, so a line is never stored without its end.
    std::string line;
    line.reserve(text.size() + kLineEnd.size());
    line.append(text).append(kLineEnd);
    return WriteRaw(line);
}

bool CLogImplW::WriteTimePrefix() { return WriteRaw(TimeText() + "  :"); }

bool CLogImplW::WriteTimeBanner() { return WriteBanner(TimeText(), true); }

bool CLogImplW::WriteNewLines(int count) {
    if (count < 1 || count > 10) {
        return false;
    }
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += kLineEnd;
    }
    return WriteRaw(lines);
}

bool CLogImplW::SetMuted(bool muted) {
    // Compares before storing so the result tells whether the flag moved.
    const bool changed = muted_ != muted;
    muted_ = muted;
    return changed;
}

bool CLogImplW::IsMuted() const { return muted_; }

void CLogImplW::SetFlush(bool flush) { flush_ = flush; }

void CLogImplW::SetNarrow(bool narrow) { narrow_ = narrow; }

bool CLogImplW::WriteRaw(std::string_view utf8) {
    if (!IsOpen()) {
        return false;
    }
    if (IsMuted()) {
        // Muted writes count as successes and touch neither the file nor the flush.
        return true;
    }
    bool ok;
    if (narrow_) {
        ok = file_.Write(utf8.data(), utf8.size());
    } else {
        const std::u16string units = platform::Utf8ToUtf16(utf8);
        std::string bytes;
        bytes.reserve(units.size() * 2);
        // Each code unit is stored low byte first; a character outside the BMP becomes two units,
        // four bytes.
        for (const char16_t unit : units) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        ok = file_.Write(bytes.data(), bytes.size());
    }
    // The flush result is ignored; the write's own result is returned.
    if (flush_) {
        file_.Flush();
    }
    return ok;
}

std::string CLogImplW::BannerLine(std::string_view text) {
    const std::size_t n = platform::Utf16Length(text);
    // Text of 76 units or more gets the fixed "=== text ===" form, which can run past 80 columns.
    if (n + 4 > kBannerWidth - 1) {
        std::string line = "=== ";
        line.append(text).append(" ===");
        return line;
    }
    // The 78 columns around the text and its two spaces are split with the odd one on the right:
    // 11 units give 33 '=' on the left and 34 on the right.
    const std::size_t left = (kBannerWidth - 2 - n) / 2;
    const std::size_t right = kBannerWidth - left - n - 2;
    std::string line(left, '=');
    line += ' ';
    line.append(text);
    line += ' ';
    line.append(right, '=');
    return line;
}

std::tm CLogImplW::Now() const { return platform::LocalTime(); }

// Day and month carry no leading zero, while the clock fields are two digits.
std::string CLogImplW::TimeText() const {
    const std::tm t = Now();
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d -- %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}
