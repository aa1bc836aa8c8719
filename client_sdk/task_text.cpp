// Task text of a download request: the pack names as UTF-16LE, separated by "|".
#include "client_sdk/task_text.h"

#include <cstring>
#include <string>

#include "client_sdk/last_error.h"
#include "client_sdk/launcher_client.h"
#include "platform/text.h"

namespace client_sdk {

// Fills bytes with the task text and returns true, or returns false with error set; bytes is
// cleared first so a failure never leaves earlier content. For the names "a" and "b" the text is
// 61 00 7C 00 62 00, six bytes.
bool EncodeTask(const char* const* names, std::size_t count, std::string& bytes,
                std::string& error) {
    bytes.clear();
    // A null array is accepted only when there are no names to read.
    if (count > 0 && !names) {
        error = "no names";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!names[i]) {
            error = "name " + std::to_string(i) + " is NULL";
            return false;
        }
        const std::string_view name = names[i];
        if (name.find('|') != std::string_view::npos) {
            error = "name \"" + std::string(name) + "\" holds the separator \"|\"";
            return false;
        }
        // A name whose UTF-16 form does not convert back to the same bytes is taken as not valid
        // UTF-8.
        const std::u16string wide = platform::Utf8ToUtf16(name);
        if (platform::Utf16ToUtf8(wide) != name) {
            error = "name " + std::to_string(i) + " is not valid UTF-8";
            return false;
        }
        // The separator goes before every name but the first, as the two bytes of "|" in UTF-16LE.
        if (i > 0) bytes.append("|\0", 2);
        for (const char16_t unit : wide) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
    }
    // Empty when count is 0 or every name is empty.
    if (bytes.empty()) {
        error = "the task text is empty (the launcher takes that for \"nothing more to do\")";
        return false;
    }
    if (bytes.size() > LC_MAX_TASK_BYTES) {
        error = "the task text takes " + std::to_string(bytes.size()) + " bytes, more than " +
                std::to_string(LC_MAX_TASK_BYTES);
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace client_sdk

extern "C" size_t lc_encode_task(const char* const* names, size_t count, unsigned char* out,
                                 size_t out_size) {
    client_sdk::ClearLastError();
    std::string bytes;
    std::string error;
    // A null out only measures: the needed size comes back and nothing is copied.
    if (!client_sdk::EncodeTask(names, count, bytes, error)) return client_sdk::Fail(0, error);
    if (out) {
        if (out_size < bytes.size()) {
            return client_sdk::Fail(0, "the buffer holds " + std::to_string(out_size) +
                                           " bytes, the task text needs " +
                                           std::to_string(bytes.size()));
        }
        std::memcpy(out, bytes.data(), bytes.size());
    }
    return bytes.size();
}
