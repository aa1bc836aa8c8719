// Runs desktop-file-validate on a written desktop entry or menu-folder file.
#pragma once

#include <string>

namespace testing_support {

// desktop-file-validate's errors and warnings on a file; empty when it has none. Its hints are
// passed over: a submenu's entries carry only the submenu's own category on purpose (a registered
// main category would list them a second time elsewhere in the menu), which it hints at.
std::string ValidatorComplaints(const std::string& path);
// Expects no complaints on every desktop entry and menu-folder file below folder.
void ExpectAllValid(const std::string& folder);

}  // namespace testing_support
