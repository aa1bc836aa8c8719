/*
 * Implements ArchiveReader twice, over CRarReader for RAR and over CZipFile with an in-memory view
 * stream for ZIP, and picks one by the package's first four bytes. Both adapters copy what the
 * format reader reports into current_ and its error text into error_. Each Next clears the current
 * entry first, and Extract for one entry succeeds at most once.
 */
#include "archive/archive_reader.h"

#include <cstring>

#include "archive/mem_read_stream.h"
#include "archive/rar_reader.h"
#include "archive/zip_file.h"

namespace {

// Chunks the ZIP reader hands to a Sink must stay within the size ArchiveReader promises its
// callers.
static_assert(CZipFile::kChunkSize == ArchiveReader::kChunkSize);

// RAR 4 and 5 through CRarReader, which walks and checks every header at Open and gives the
// entries in the decoder's order.
class RarArchiveReader final : public ArchiveReader {
public:
    ArchiveFormat Format() const override { return ArchiveFormat::Rar; }

    bool Open(const void* data, std::size_t size) override {
        current_ = {};
        error_.clear();
        // CRarReader::Open closes what was open before, so reopening needs nothing more here.
        if (rar_.Open(data, size)) return true;
        error_ = rar_.Error();
        return false;
    }

    std::size_t EntryCount() const override { return rar_.EntryCount(); }

    ArchiveStep Next() override {
        current_ = {};
        // Once CRarReader has failed it keeps returning false without changing its error, so
        // Refused repeats with the first reason.
        if (!rar_.NextEntry()) {
            error_ = rar_.Error();
            return ArchiveStep::Refused;
        }
        // At the end CRarReader reports success with an empty name.
        if (rar_.Name().empty()) return ArchiveStep::End;
        const CRarReader::EntryInfo& info = rar_.Info();
        current_.name = rar_.Name();
        current_.kind = rar_.IsFolder() ? EntryKind::Folder : EntryKind::File;
        current_.size = info.size;
        current_.packedSize = info.packedSize;
        current_.hasCrc = info.hasCrc;
        current_.crc = info.crc;
        current_.hasBlake2 = info.hasBlake2;
        current_.blake2 = info.blake2;
        current_.unixMode = info.unixMode;
        return ArchiveStep::Entry;
    }

    bool Extract(const Sink& sink) override {
        if (rar_.Extract(sink)) return true;
        error_ = rar_.Error();
        return false;
    }

private:
    CRarReader rar_;
};

// ZIP through CZipFile: the entries in the central directory's order. An entry's local header is
// read when it is reached, so a refused entry leaves the ones before it readable.
class ZipArchiveReader final : public ArchiveReader {
public:
    ArchiveFormat Format() const override { return ArchiveFormat::Zip; }

    bool Open(const void* data, std::size_t size) override {
        current_ = {};
        error_.clear();
        next_ = 0;
        haveEntry_ = false;
        refused_ = false;
        // The bytes are viewed, not copied, so they must outlive the reader.
        stream_.View(data, size);
        if (zip_.Open(&stream_) == kZipOk) return true;
        error_ = zip_.Error();
        return false;
    }

    std::size_t EntryCount() const override { return zip_.EntryCount(); }

    ArchiveStep Next() override {
        current_ = {};
        haveEntry_ = false;
        // Cleared on every step, so each new entry can be extracted once.
        extracted_ = false;
        if (!zip_.IsOpen()) {
            error_ = "no archive open";
            return ArchiveStep::Refused;
        }
        // A failed local header stops the walk for good; entries before it stayed readable.
        if (refused_) return ArchiveStep::Refused;
        // Once next_ reaches the count, every later call also says End.
        if (next_ == zip_.EntryCount()) return ArchiveStep::End;
        index_ = next_++;
        // The name is set before the local header is checked, so a refused entry still shows its
        // name in Current().
        zip_.GetEntryName(index_, current_.name);
        // The names carry '\' only: a folder is an entry whose name ends with one.
        if (!current_.name.empty() && current_.name.back() == '\\') {
            current_.kind = EntryKind::Folder;
            haveEntry_ = true;
            return ArchiveStep::Entry;
        }
        ZipEntryData data;
        if (zip_.LocateEntry(index_, data) != kZipOk) {
            refused_ = true;
            error_ = zip_.Error();
            return ArchiveStep::Refused;
        }
        current_.size = data.uncompressedSize;
        current_.packedSize = data.compressedSize;
        current_.hasCrc = true;
        current_.crc = data.crc;
        current_.unixMode = zip_.GetEntryUnixMode(index_);
        haveEntry_ = true;
        return ArchiveStep::Entry;
    }

    bool Extract(const Sink& sink) override {
        if (!haveEntry_) {
            error_ = "no current entry";
            return false;
        }
        if (extracted_) {
            error_ = current_.name + " was extracted already";
            return false;
        }
        // Marked before extracting, so a failed extraction cannot be retried on the same entry
        // either.
        extracted_ = true;
        if (current_.IsFolder()) return true;
        if (zip_.ExtractTo(index_, sink) == kZipOk) return true;
        error_ = zip_.Error();
        return false;
    }

private:
    CSimpleMemReadStream stream_;
    CZipFile zip_;
    std::size_t next_ = 0;   // the index Next reads
    std::size_t index_ = 0;  // the current entry's index
    bool haveEntry_ = false;
    bool extracted_ = false;
    bool refused_ = false;
};

}  // namespace

ArchiveFormat PackageFormat(const void* data, std::size_t size) {
    // Null data or fewer than four bytes also gives ZIP, whose reader then refuses it.
    return data && size >= 4 && std::memcmp(data, "Rar!", 4) == 0 ? ArchiveFormat::Rar
                                                                  : ArchiveFormat::Zip;
}

std::unique_ptr<ArchiveReader> MakeArchiveReader(ArchiveFormat format) {
    if (format == ArchiveFormat::Rar) return std::make_unique<RarArchiveReader>();
    return std::make_unique<ZipArchiveReader>();
}
