// Resources carried inside the executable, looked up by type and id.
#pragma once

#include <string_view>

// The bytes of a resource; empty when the executable carries no such resource.
std::string_view FindResource(std::string_view type, int id);
