// The launcher's main log: a human-readable trace, truncated at open, written line by line.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/file.h"

// Owns the main log file and its three switches (muted, flush after each write, narrow output).
// No lock: the owner calls it from one thread (the launcher writes it from the dialog thread).
// Text comes in as UTF-8. With narrow output on, the bytes are stored as they are; with it off
// the text is stored as UTF-16LE code units. Lines end in "\r\n". Writes go straight to the OS,
// so a process that dies leaves every line it wrote; with flush on each write is also fsync'ed.
// A new object is closed, not muted, flushes after each write and writes UTF-16.
class CLogImplW {
public:
    CLogImplW();
    virtual ~CLogImplW();
    CLogImplW(const CLogImplW&) = delete;
    CLogImplW& operator=(const CLogImplW&) = delete;

    // Opens the file (created when missing, truncated to zero length, shared for reading only).
    // Fails when the path is empty or a file is already open.
    virtual bool Open(const std::string& path);
    virtual void Close();
    virtual bool IsOpen() const;
    // Cuts the file back to zero length and writes from its start again.
    virtual bool Truncate();

    // All writes return false when closed and true, writing nothing, when muted; otherwise the
    // result of the file write.
    virtual bool WriteBanner(std::string_view text, bool lineEnd = true);
    // 80 '=' and a line end.
    virtual bool WriteSeparator();
    virtual bool Write(std::string_view text, bool lineEnd = true);
    // "d/m/yyyy -- hh:mm:ss  :" in local time, no line end.
    virtual bool WriteTimePrefix();
    // "d/m/yyyy -- hh:mm:ss" in local time as a centred banner, with a line end.
    virtual bool WriteTimeBanner();
    // Writes count line ends; only counts 1 to 10 are accepted, others write nothing and give
    // false.
    virtual bool WriteNewLines(int count = 1);
    // Returns true when the flag changed.
    virtual bool SetMuted(bool muted);
    virtual bool IsMuted() const;
    virtual void SetFlush(bool flush);
    virtual void SetNarrow(bool narrow);
    // The one primitive every write goes through.
    virtual bool WriteRaw(std::string_view utf8);

    // Centred 80-column banner text (exposed for tests and the message-box trace). Widths are
    // counted in UTF-16 code units; text longer than 75 units gives "=== text ===" instead.
    static std::string BannerLine(std::string_view text);

protected:
    // Local time of the time lines; tests replace it to get fixed text.
    virtual std::tm Now() const;

private:
    std::string TimeText() const;

    platform::File file_;
    bool muted_ = false;
    bool flush_ = true;
    bool narrow_ = false;
};
