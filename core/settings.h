// The launcher's settings for one run, with their defaults. Filled once by preinit/init on the
// dialog thread and constant afterwards.
#pragma once

#include <string>
#include <vector>

struct LauncherSettings {
    // Launcher settings file.
    std::string regPath;
    bool logLauncher = false;
    bool logHttp = false;
    bool multiRun = false;
    std::string windowClassName;
    std::string shortName;
    std::string fullName;
    std::string iconName;
    std::string urlLicense = "/client/license";
    std::string process;  // client file name, with its arguments appended after one space
    // The two parts of process: the client's file name (what is started and looked for among
    // the running processes) and its extra arguments.
    std::string processFile;
    std::string processArgs;
    bool skipIconsPage = false;
    bool silentDownload = true;
    // KiB per second that silent downloads may take while the client runs; 0: no cap.
    int silentMaxKBps = 0;
    bool progressFromZero = false;
    bool iconCreateDesktop = true;
    bool iconCreateStartMenu = true;
    bool iconCreatePrograms = true;
    bool iconCreateProgramsFolder = false;
    std::string serverUrl;
    std::string urlUpdate;
    std::string taskbarCaption;
    std::string shortcutFile = "Launcher.exe";
    std::string helpLink = "empty";
    std::string urlInfoAbout = "empty";
    std::string urlUpdateInfo = "empty";

    // Skin description.
    bool backNextArrowsInText = true;
    bool pageNumeration = true;
    bool singlePageMode = false;
    int mbLineLength = 40;

    // Per-user registry.
    bool debugMode = false;

    // Values of the settings file that were refused, one line each naming the key, the value
    // and why; the key keeps its default. For the main log.
    std::vector<std::string> refusedValues;
};
