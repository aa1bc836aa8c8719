// Walks a package through the archive interface as the unpacker does and traps on a broken
// promise: the entries come to exactly the count the headers announced and then the end, or a
// refusal with its reason after which nothing more comes; a folder's name alone ends with '\';
// an entry extracts once, in chunks of at most kChunkSize, to exactly its declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/archive_reader.h"

namespace fuzzwalk {

// Entries declaring more than maxExtract bytes are not extracted, to keep each run small.
inline void WalkArchive(ArchiveFormat format, const void* data, std::size_t size,
                        std::uint64_t maxExtract) {
    const std::unique_ptr<ArchiveReader> reader = MakeArchiveReader(format);
    if (reader->Format() != format) __builtin_trap();
    if (!reader->Open(data, size)) {
        if (reader->Error().empty() || reader->Next() != ArchiveStep::Refused) __builtin_trap();
        return;
    }
    const std::size_t count = reader->EntryCount();
    for (std::size_t done = 0;; ++done) {
        const ArchiveStep step = reader->Next();
        if (step == ArchiveStep::Refused) {
            if (reader->Error().empty() || reader->Next() != ArchiveStep::Refused) __builtin_trap();
            return;
        }
        if (step == ArchiveStep::End) {
            if (done != count || !reader->Current().name.empty() ||
                reader->Next() != ArchiveStep::End) {
                __builtin_trap();
            }
            return;
        }
        if (done >= count) __builtin_trap();
        const ArchiveEntry& entry = reader->Current();
        const bool endsLikeFolder = !entry.name.empty() && entry.name.back() == '\\';
        if (entry.IsFolder() != endsLikeFolder) __builtin_trap();
        if (entry.IsFolder() && (entry.size != 0 || entry.hasCrc || entry.hasBlake2)) {
            __builtin_trap();
        }
        if (!entry.IsFolder() && !entry.hasCrc && !entry.hasBlake2) __builtin_trap();
        if (done % 3 == 2 || entry.size > maxExtract) continue;  // left unread
        std::uint64_t got = 0;
        const bool ok = reader->Extract([&](const void*, std::size_t chunk) {
            if (chunk == 0 || chunk > ArchiveReader::kChunkSize) __builtin_trap();
            got += chunk;
            return true;
        });
        if (ok ? got != entry.size : reader->Error().empty()) __builtin_trap();
        if (reader->Extract([](const void*, std::size_t) { return true; })) __builtin_trap();
    }
}

}  // namespace fuzzwalk
