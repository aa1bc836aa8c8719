// Command-line parsing: which request the launcher was started for, its flags and arguments.
// Pure functions; the entry routine calls ParseCommandLine once on the main thread.
#pragma once

#include <string>
#include <string_view>

enum RequestCode {
    rcNone = 0,
    rcUninstall = 1,
    rcUninstallFrom = 2,
    rcUninstallGuest = 3,
    rcDownload = 4,
    rcCrc = 5,
    rcSetLongName = 6,
};

struct ParsedCommandLine {
    RequestCode request = rcNone;
    bool fast = false;
    bool restart = false;
    std::string firstArgument;
    std::string secondArgument;
};

// The first switch found, in a fixed order, decides. A switch counts only as an argument of its
// own (at the start of the text or after a blank, and followed by a blank or the end), so a path
// that merely contains a switch's text is no switch. Offsets count UTF-16 code units of the text.
ParsedCommandLine ParseCommandLine(std::string_view commandLine);

// From the first double quote up to and including the second one; the whole text when it holds
// no double quote.
std::string QuotedPart(std::string_view commandLine);

// Name used in the "g_rc = " log line.
const char* RequestCodeLogName(RequestCode code);
