// Which boot of the machine this is: tells work left "for the next restart" whether a restart has
// happened since it was registered.
#pragma once

#include <string>

namespace platform {

// The kernel's random id of the current boot (/proc/sys/kernel/random/boot_id, without the line
// end); empty when it cannot be read.
std::string BootId();

}  // namespace platform
