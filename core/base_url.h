// The manifest's download address ("//@baseurl"): its server part and its path.
#pragma once

#include <string>
#include <string_view>

// Splits an absolute address into its server part and its path. The server part must be exactly
// "scheme://host[:port]" with scheme http or https, a host name, IPv4 or bracketed IPv6 address,
// and a decimal port: the server part is handed to the game client on its command line, so
// credentials, blanks, quotes or anything else there refuse the whole address (reason says why).
// Returns false with an empty reason for a relative address (a path on the configured server).
bool SplitBaseUrl(std::string_view url, std::string& server, std::string& path,
                  std::string& reason);
