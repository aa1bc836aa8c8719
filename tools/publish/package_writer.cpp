/*
 * Writes a release's package archives and the archived manifest. WritePackage picks RarPackage for
 * RAR, which streams the archive start, then each file's header and copied bytes, then the archive
 * end through one OutputFile while counting the length. For ZIP it uses WriteZipPackage, which
 * hands the work to ZipWriter with the same size ceiling. Either way, the finished file is then
 * read back for its size and CRC-32, and any failure deletes it. The caller's optional stop
 * callback is polled so that a stop ends with error "interrupted".
 */
#include "tools/publish/package_writer.h"

#include <cstring>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/output_file.h"
#include "tools/publish/source_copy.h"
#include "tools/publish/zip_writer.h"
#include "tools/rar/rar_writer.h"
#include "update/file_crc.h"

namespace publish {

namespace {

// Our RAR archives use the RAR 5 layout.
constexpr rarwriter::Format kRarFormat = rarwriter::Format::Rar5;

// The same text is used by both package forms when stop answers true.
constexpr const char* kInterrupted = "interrupted";

// Owns the RAR package file being written and its running length; used by the publishing
// thread for one package.
class RarPackage {
public:
    // stop_ keeps a reference to the caller's function object, so that object must outlive this
    // RarPackage.
    RarPackage(std::string path, const std::function<bool()>& stop)
        : path_(std::move(path)), stop_(stop) {}

    // Every piece of the archive passes through here, so stop is consulted before the start block,
    // each header, each copied block and the end block. The size test happens before any byte of
    // the piece is written, so the file never grows past kMaxPublishedSize.
    bool Write(std::string_view bytes, std::string& error) {
        if (Stopped(error)) return false;
        if (length_ + bytes.size() > kMaxPublishedSize) {
            error = path_ +
                    " would be larger than 2,147,483,647 bytes, the largest size a manifest "
                    "can hold; split the release into more packages";
            return false;
        }
        int code = 0;
        if (!out_.Write(bytes.data(), bytes.size(), &code)) {
            error = "cannot write " + path_ + ": " + std::strerror(code);
            return false;
        }
        length_ += bytes.size();
        return true;
    }

    // The order is fixed: create, archive start, then header-then-data for each file, archive end,
    // close. The header carries the scanned size and CRC-32, so the copied bytes must match them,
    // which CopySourceFile checks.
    bool Run(const std::vector<const ReleaseFile*>& files, std::string& error) {
        int code = 0;
        if (!out_.CreateNew(path_, &code)) {
            error = "cannot create " + path_ + ": " + std::strerror(code);
            return false;
        }
        if (!Write(rarwriter::ArchiveStart(kRarFormat), error)) return false;
        for (const ReleaseFile* file : files) {
            std::string header;
            // EntryHeader reports entries it cannot encode by throwing invalid_argument. The error
            // is turned into a message naming the release path.
            try {
                header = rarwriter::EntryHeader(file->path, false, file->size, file->crc,
                                                kRarFormat, file->mode);
            } catch (const std::invalid_argument& failure) {
                error = file->path + " cannot be stored in a RAR archive: " + failure.what();
                return false;
            }
            if (!Write(header, error)) return false;
            // Each block is routed through Write, so the stop and size checks apply per block, and
            // a failure's message ends up in the same error string.
            const bool copied = CopySourceFile(
                file->diskPath, file->size, file->crc,
                [&](const void* data, std::size_t size) {
                    return Write(std::string_view(static_cast<const char*>(data), size), error);
                },
                error);
            if (!copied) return false;
        }
        if (!Write(rarwriter::ArchiveEnd(kRarFormat), error)) return false;
        // Buffered bytes can still fail on close, so this is reported as a write failure too.
        // WritePackage then deletes the file.
        if (!out_.Close(&code)) {
            error = "cannot write " + path_ + ": " + std::strerror(code);
            return false;
        }
        return true;
    }

private:
    // An empty stop function means a stop is never requested.
    bool Stopped(std::string& error) const {
        if (!stop_ || !stop_()) return false;
        error = kInterrupted;
        return true;
    }

    std::string path_;
    const std::function<bool()>& stop_;
    platform::OutputFile out_;
    // Bytes written to the file so far, compared against kMaxPublishedSize before each write.
    std::uint64_t length_ = 0;
};

// ZipWriter enforces the same size ceiling. stop is asked only before each member, because
// ZipWriter itself is not given the callback.
bool WriteZipPackage(const std::string& path, const std::vector<const ReleaseFile*>& files,
                     std::string& error, const std::function<bool()>& stop) {
    ZipWriter zip(kMaxPublishedSize);
    if (!zip.Create(path, error)) return false;
    for (const ReleaseFile* file : files) {
        if (stop && stop()) {
            error = kInterrupted;
            return false;
        }
        if (!zip.AddFile(file->path, file->diskPath, file->size, file->crc, error, file->mode)) {
            return false;
        }
    }
    return zip.Finish(error);
}

}  // namespace

// The reported size and CRC-32 come from reading the finished file back, so they describe the
// bytes actually on disk rather than a running count.
bool WritePackage(const std::string& path, ArchiveFormat format,
                  const std::vector<const ReleaseFile*>& files, WrittenPackage& written,
                  std::string& error, const std::function<bool()>& stop) {
    bool ok = false;
    if (format == ArchiveFormat::Rar) {
        RarPackage rar(path, stop);
        ok = rar.Run(files, error);
    } else {
        ok = WriteZipPackage(path, files, error, stop);
    }
    if (ok) {
        int code = 0;
        ok = FileCrc32(path, written.size, written.crc, &code);
        if (!ok) error = "cannot read back " + path + ": " + std::strerror(code);
    }
    // Any failure, including the read-back, removes the file so a partial package cannot be
    // mistaken for a finished one.
    if (!ok) platform::DeleteFile(path);
    return ok;
}

// The RAR form builds the whole small archive in memory and writes it with one call. The ZIP form
// goes through ZipWriter.
bool WriteManifestArchive(const std::string& path, std::string_view manifestText,
                          ArchiveFormat format, std::string& error) {
    if (format == ArchiveFormat::Rar) {
        const std::string archive =
            rarwriter::Write({{"update.xml", std::string(manifestText), false}}, kRarFormat);
        int code = 0;
        if (!platform::WriteWholeFile(path, archive, &code)) {
            error = "cannot write " + path + ": " + std::strerror(code);
            return false;
        }
        return true;
    }
    // This ZipWriter is constructed without the package size argument.
    ZipWriter zip;
    if (zip.Create(path, error) && zip.AddData("update.xml", manifestText, error) &&
        zip.Finish(error)) {
        return true;
    }
    // Reached if any of Create, AddData or Finish failed; the partial archive is removed.
    platform::DeleteFile(path);
    return false;
}

}  // namespace publish
