// InstallFlow: a new installation, from the wizard's confirmation to the launcher's copy in the
// chosen folder (the check and the download that follow are the update flow's). It owns what the
// player chose (Choices: the settings stay as they were loaded), the machine's registered
// installation folders and whether the virtual-store note was logged. The controller drives it on
// the dialog thread (core/logic_install.cpp, logic_wizard.cpp).
//
//   Idle -> Preparing (the helper makes the folder, or the portable folder is made)
//        -> Copying (the launcher into the folder) -> Installed
#pragma once

#include <string>

#include "common/log_sink.h"
#include "core/flow_phase.h"
#include "core/settings.h"
#include "install/install_folder_list.h"

// What the player chose on the wizard's pages (and what the release changed); starts from the
// settings once they are loaded.
struct Choices {
    std::string serverUrl;  // the configured server, or the one the release's base address names
    bool iconCreateDesktop = false;
    bool iconCreatePrograms = false;
    bool iconCreateStartMenu = false;

    static Choices From(const LauncherSettings& settings) {
        Choices choices;
        choices.serverUrl = settings.serverUrl;
        choices.iconCreateDesktop = settings.iconCreateDesktop;
        choices.iconCreatePrograms = settings.iconCreatePrograms;
        choices.iconCreateStartMenu = settings.iconCreateStartMenu;
        return choices;
    }
};

class InstallFlow {
public:
    enum class Phase {
        Idle,       // no installation started in this run
        Preparing,  // the folder is being made (by the helper for a standard installation)
        Copying,    // the launcher is copied into the folder
        Installed,  // the folder holds the launcher: the check goes on
    };
    static const char* Describe(Phase phase);

    explicit InstallFlow(LogSink log) : phase_("Install", Phase::Idle, &Describe, log) {}

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }
    // The one way the phase changes; logged.
    void SetPhase(Phase next) { phase_.Set(next); }

    Choices choices;
    CInstallFolderList registeredFolders;
    bool virtualStoreNoted = false;

private:
    FlowPhase<Phase> phase_;
};
