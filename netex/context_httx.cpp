/*
 * Fills an HTTP context from the client's values. Setup stores the time-out and chunk even when
 * the URL fails to parse and returns only that parse result.
 */
#include "netex/context_httx.h"

namespace NetEx {

bool CContextHttx::Setup(std::int32_t id, std::string_view name, std::string_view url,
                         std::int32_t timeout, std::int32_t maxChunk) {
    SetId(id);
    if (!name.empty()) SetName(std::string(name));
    const bool parsed = SetUrl(url);
    timeout_ = timeout;
    maxChunk_ = maxChunk;
    return parsed;
}

bool CContextHttx::SetUrl(std::string_view url) { return Url().Parse(url); }

void CContextHttx::SetArguments(std::string_view text) {
    Url().ParseArguments(text, true);
    Url().RebuildExtra();
}

}  // namespace NetEx
