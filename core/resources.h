// Resources carried inside the executable, looked up by type and id.
#pragma once

#include <string>
#include <string_view>

// The bytes of a resource; empty when the executable carries no such resource.
std::string_view FindResource(std::string_view type, int id);

// Writes one member of a RAR resource to a file: the file is created (or truncated) first, so it
// is left empty when the member is missing. True when the member was found and written.
bool WriteResourceMember(int id, std::string_view type, const std::string& member,
                         const std::string& path);
