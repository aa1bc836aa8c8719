// Numbers of the language strings the launcher shows (the string tables under resources/strings).
#pragma once

namespace str {

constexpr int kDialogTitle = 0;
constexpr int kDownloading = 2;  // "Downloading %.1f Kb of %.1f Kb Complete..."
constexpr int kPercent = 3;      // "%.1f%%"
constexpr int kTrayShow = 5;
constexpr int kTrayHide = 6;
constexpr int kTrayExit = 7;
constexpr int kDownloadedBalloon = 10;  // "New version of game client downloaded successfully..."
constexpr int kUnpacking = 11;          // "Unpacking %d%s"
constexpr int kInvalidPackage = 14;
constexpr int kCannotUnpack = 15;
constexpr int kInvalidUpdateInfo = 16;
constexpr int kNoDiskSpace = 17;
constexpr int kClientTooSlow = 18;  // "%s Game Client is taking too long to start..."
constexpr int kAttempt = 24;        // "Attempt #%d"
constexpr int kNetworkError = 25;
constexpr int kPleaseWait = 26;
constexpr int kCannotCreateFile = 27;  // "cannot create file: %s"
constexpr int kClientCorrupted = 28;
constexpr int kCrcFailed = 29;
constexpr int kAreYouSure = 1;
constexpr int kSelectFolder = 19;  // "Select installation folder"
constexpr int kCancel = 37;
constexpr int kReadTerms = 54;       // "Please read Terms and Conditions"
constexpr int kReadyToInstall = 55;  // "Ready to install"
constexpr int kPortableHelp = 58;
constexpr int kNoWriteRights = 59;
constexpr int kNoTransport = 60;
constexpr int kCannotCreateFolder = 82;
constexpr int kCannotStartLauncher = 83;

// Headlines of the status page's phases.
constexpr int kPhaseChecking = 62;
constexpr int kPhaseLaunching = 66;
constexpr int kPhaseGettingServerInfo = 71;
constexpr int kPhaseRestarting = 73;
constexpr int kPhaseInitializing = 74;
constexpr int kPhaseUpdating = 76;
constexpr int kPhaseWaitingClientData = 77;

}  // namespace str
