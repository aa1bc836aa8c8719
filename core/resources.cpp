#include "core/resources.h"

namespace {

struct Resource {
    std::string_view type;
    int id;
    std::string_view bytes;
};

// The table of carried resources. The build adds the built-in archive, the stream editor, the
// assistant and the icon here as they become part of the program; until then it is empty.
constexpr Resource kResources[] = {{"", 0, {}}};

}  // namespace

std::string_view FindResource(std::string_view type, int id) {
    for (const Resource& r : kResources) {
        if (r.type == type && r.id == id) return r.bytes;
    }
    return {};
}
