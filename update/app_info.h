// The optional applications a manifest describes: external applications (ext packs) the user may
// tick and that are started after the update, and internal applications (int packs) installed
// with the client. Also the offered list the controller builds from them and the user's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One ext pack with a description in the user's language.
struct ExtAppInfo {
    std::string pack;  // the pack's file name
    std::string name;
    std::string exec;      // program path relative to the installation folder; the application key
    std::string help;      // "\n" sequences already turned into line feeds
    std::string cmdl;      // command-line arguments
    std::int32_t sel = 1;  // initially ticked when not 0
};

// One int pack with a description in the user's language.
struct IntAppInfo {
    std::string pack;
    std::string name;
    std::string exec;
};

// Reads the first INFO of the PACK whose @lang is language. False (out untouched) when the pack
// has none: such a pack is not offered, and the files of an ext pack then have no application
// key. Absent values read as empty text; an absent @sel reads as 1, one that is not a number as 0.
bool ReadExtAppInfo(const pugi::xml_node& pack, std::string_view language, ExtAppInfo& out);
bool ReadIntAppInfo(const pugi::xml_node& pack, std::string_view language, IntAppInfo& out);

// An external application as the "Additional applications" page shows it.
struct OfferedApp {
    std::string name;
    std::string help;
    std::string exec;
    std::string cmdl;
    std::string pack;  // the ext pack that brings it
    bool ticked = false;
    bool started = false;
    bool downloaded = false;  // its pack was downloaded in this run
};

// The offered list: every ext application in document order whose EXEC the installation's
// application list does not hold yet (isRecorded), ticked as its sel says. Empty in fast mode.
std::vector<OfferedApp> OfferApplications(
    const std::vector<ExtAppInfo>& apps, bool fastMode,
    const std::function<bool(const std::string&)>& isRecorded);

// The page shows three applications at a time.
inline constexpr std::size_t kOfferedAppsPerPage = 3;
std::size_t OfferedPageCount(std::size_t offeredCount);

// The EXEC of every ticked application: the keys the installation check compares and downloads.
std::set<std::string> ChosenApplicationKeys(const std::vector<OfferedApp>& offered);
