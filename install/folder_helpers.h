// Folder helpers of the installation services that the platform's file functions do not cover.
#pragma once

#include <string>

// Every file and subfolder below folder, recursively: a subfolder counts once plus its contents;
// a link counts as one entry and is not followed; a folder that cannot be listed adds nothing.
// The uninstaller's progress is measured against it.
int CountEntries(const std::string& folder);
