// Append-only log file of one network context, plus the entry primitives its lines are built of.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/file.h"

// Owns the log file (appended to, never truncated) and the entry layout settings: frame
// character and width (the rule of entry headers), blank lines after an entry, the largest single
// write and whether an entry end flushes the file. No lock: written only by the network
// transport thread; the owner sets maximum write and flush between construction and Open.
class CLog {
public:
    CLog();
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Writes count bytes; a write longer than the maximum write (when set) is cut there and
    // marked by " ...block is too large...". Result of the last file write.
    virtual bool Write(const void* bytes, std::uint32_t count);
    // Opens the file for appending, creating it when missing; existing content stays. Before
    // that, the folder the path names (up to its last '\', or else its last '/') is created,
    // one level only. Fails when a file is already open.
    virtual bool Open(const std::string& path);
    virtual bool Open(const std::u16string& path);
    // True when an open file was closed.
    virtual bool Close();

    bool IsOpen() const { return file_.IsOpen(); }

    // Entry primitives; each returns false when the file is not open. Results of the single
    // writes are ignored.
    //
    // Writes the text (zero-terminated when length is 0), then lineEnds times "\r\n".
    // A null text gives false.
    bool WriteLine(const char* text, std::uint32_t length, int lineEnds);
    // Writes the header line of an entry: "\n", title, rule, " Mon dd yyyy - hh:mm:ss", rule,
    // "\n", "\r\n". A null title gives a header without title; a titleLength of 0 means the
    // title is zero-terminated.
    bool EntryHeader(const char* title, std::uint32_t titleLength);
    // Writes "\r\n" once per blank line, then flushes the file to disk when flush is set.
    bool EntryEnd();

    void SetMaxWrite(std::uint32_t maxWrite) { maxWrite_ = maxWrite; }
    std::uint32_t MaxWrite() const { return maxWrite_; }
    void SetFlush(bool flush) { flush_ = flush; }
    bool Flush() const { return flush_; }

    // Marker written after a write cut at the maximum write (25 bytes).
    static constexpr char kTooLarge[] = " ...block is too large...";

protected:
    // Local time of entry headers; tests replace it to get fixed text.
    virtual std::tm Now() const;
    // Flushes the file to disk; tests replace it to observe entry ends.
    virtual bool FlushFile();
    // Plain file write (no cut, no cipher) for derived logs.
    bool WriteFile(const void* bytes, std::uint32_t count);
    // Closes the file handle; true when an open file was closed.
    bool CloseFile();

private:
    platform::File file_;
    char frameChar_ = '=';
    int frameWidth_ = 90;
    // frameWidth_ + 1 frame characters, the first one a space.
    std::string rule_;
    int blankLines_ = 1;
    std::uint32_t maxWrite_ = 0;
    bool flush_ = true;
};
