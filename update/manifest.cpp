/*
 * Reads update manifests. It takes the manifest text out of an archived body, parses it with
 * pugixml and also refuses what the parser tolerates but XML forbids, then answers lookups on
 * packs, files, launcher fields, protected entries and delete entries. Numbers in attributes go
 * through ParseManifestCrc and ParseManifestSize, and old files are gathered into a FileMap keyed
 * by lower-cased path. CManifestTexts keeps the received and stored manifest texts and writes the
 * stored copy and its signature durably into the installation folder.
 */
#include "update/manifest.h"

#include <climits>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "archive/mem_read_stream.h"
#include "archive/rar_reader.h"
#include "archive/zip_file.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/text.h"

// Lower-cases both names on every comparison, so "Data.pak" and "data.PAK" are equivalent and a
// set keeps whichever came first.
bool LowerLess::operator()(const std::string& a, const std::string& b) const {
    return platform::LowerPath(a) < platform::LowerPath(b);
}

namespace {

constexpr const char* kMemberName = "update.xml";
// A manifest text is never larger than the largest manifest download.
constexpr std::uint64_t kMaxManifestBytes = 64u << 20;

// An XPath result is an attribute or a node; a node gives its text content and an empty result
// gives empty text, so an absent attribute and an empty one look the same.
std::string Value(const pugi::xpath_node& node) {
    if (node.attribute()) return node.attribute().value();
    if (node.node()) return node.node().text().get();
    return {};
}

std::string Value(const pugi::xml_node& context, const char* xpath) {
    return Value(context.select_node(xpath));
}

// No element of a manifest needs more attributes than this; more is refused before anything
// compares them.
constexpr std::size_t kMaxAttributesPerElement = 256;
// Up to this many attributes the duplicate check compares every pair, at most 28 comparisons for
// 8; above it a hash set is built.
constexpr std::size_t kPairwiseAttributes = 8;

// The parser accepts a few things XML forbids: more than one root element and an attribute
// written twice on one element. Returns what is wrong, or empty text.
std::string WellFormednessProblem(pugi::xml_document& document) {
    std::size_t roots = 0;
    for (const pugi::xml_node& child : document.children()) {
        if (child.type() == pugi::node_element) ++roots;
    }
    if (roots != 1) return "the document must have exactly one root element";
    std::string problem;
    struct Walker : pugi::xml_tree_walker {
        std::string* problem = nullptr;
        bool for_each(pugi::xml_node& node) override {
            std::size_t count = 0;
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                if (++count > kMaxAttributesPerElement) {
                    *problem = std::string("element \"") + node.name() + "\" has more than " +
                               std::to_string(kMaxAttributesPerElement) + " attributes";
                    // Returning false stops the traversal, so only the first problem found is
                    // reported.
                    return false;
                }
            }
            const auto repeated = [&](const char* name) {
                *problem = std::string("attribute \"") + name + "\" repeated on element \"" +
                           node.name() + "\"";
                return false;
            };
            // Elements carry a handful of attributes: comparing pairs beats building a set until
            // there are more than that.
            if (count <= kPairwiseAttributes) {
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                    for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
                        if (std::strcmp(a.name(), b.name()) == 0) return repeated(a.name());
                    }
                }
                return true;
            }
            // The views point at attribute names owned by the document, which outlives this set.
            std::unordered_set<std::string_view> names;
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                if (!names.insert(a.name()).second) return repeated(a.name());
            }
            return true;
        }
    } walker;
    walker.problem = &problem;
    // Calls for_each on every node below the document, the root element included, until one
    // returns false.
    document.traverse(walker);
    return problem;
}

// Reads the ZIP body in place through a memory stream: find the member, locate its data, refuse a
// declared size above kMaxManifestBytes, then extract into a buffer of exactly the declared size.
bool ExtractZipMember(std::string_view body, std::string& text, std::string& error) {
    CSimpleMemReadStream stream;
    stream.View(body.data(), body.size());
    CZipFile zip;
    if (zip.Open(&stream) != kZipOk) {
        // Names both formats because every body not starting with "Rar!" ends up here, whatever it
        // is.
        error = "not a readable RAR or ZIP archive: " + zip.Error();
        return false;
    }
    std::size_t index = 0;
    if (zip.FindEntry(kMemberName, index) != kZipOk) {
        error = "the archive has no member \"update.xml\"";
        return false;
    }
    // The reader refuses a deflate member claiming more than its data can make, so the size
    // allocated here is bounded by the body's length.
    ZipEntryData entry;
    if (zip.LocateEntry(index, entry) != kZipOk) {
        error = "the member \"update.xml\" is damaged: " + zip.Error();
        return false;
    }
    // Checked before the allocation below, so a member declaring 1 GiB fails with a message
    // instead of reserving that memory.
    if (entry.uncompressedSize > kMaxManifestBytes) {
        error = "the member \"update.xml\" declares " + std::to_string(entry.uncompressedSize) +
                " bytes, more than the " + std::to_string(kMaxManifestBytes) + " allowed";
        return false;
    }
    std::string out(static_cast<std::size_t>(entry.uncompressedSize), '\0');
    if (zip.Extract(index, out.data(), out.size()) != kZipOk) {
        error = "the member \"update.xml\" cannot be extracted: " + zip.Error();
        return false;
    }
    text = std::move(out);
    return true;
}

}  // namespace

PackType PackTypeFromText(std::string_view text) {
    if (text == "full") return ptFull;
    if (text == "ext") return ptExt;
    if (text == "int") return ptInt;
    if (text == "add") return ptAdd;
    if (text == "increment") return ptIncrement;
    return ptUnknown;
}

// Scans like "%u" by hand: leading space or tab through carriage return, one sign, then digits up
// to the first non-digit. Example: "12abc" gives 12, and " -1" gives 1 negated modulo 2^32, which
// is 4294967295.
std::uint32_t ParseManifestCrc(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Holding the accumulator just past UINT32_MAX keeps long digit runs from overflowing 64
        // bits while still marking the value as too large.
        if (value > UINT32_MAX) value = UINT32_MAX + std::uint64_t{1};
    }
    if (!digits) return 0;
    if (value > UINT32_MAX) return UINT32_MAX;
    const auto result = static_cast<std::uint32_t>(value);
    // Saturation comes before the sign, so "-99999999999" becomes UINT32_MAX negated, which is 1.
    return negative ? 0u - result : result;
}

// Stricter than ParseManifestCrc: blanks, '+' or any other non-digit fail, and so do the empty
// text and "-" alone.
std::optional<std::int32_t> ParseManifestNumber(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Allowing up to INT32_MAX + 1 lets "-2147483648" through the loop; the check after
        // negation then refuses "2147483648" but keeps the negative one.
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Absent, malformed and out-of-range sizes all become 0.
std::int32_t ParseManifestSize(std::string_view text) {
    return ParseManifestNumber(text).value_or(0);
}

// Dispatches on the four-byte "Rar!" signature; all other bodies, short ones included, are tried
// as ZIP. text is cleared first so a failure leaves it empty.
bool ExtractArchivedManifest(std::string_view body, std::string& text, std::string& error) {
    text.clear();
    if (body.size() > 3 && std::memcmp(body.data(), "Rar!", 4) == 0) {
        CRarReader rar;
        if (!rar.Open(body.data(), body.size())) {
            error = "not a readable RAR archive: " + rar.Error();
            return false;
        }
        // The RAR reader gets the same size cap as the ZIP path; an empty reader error is reported
        // as a missing member, any other as an unreadable one.
        if (!rar.Find(kMemberName, text, kMaxManifestBytes)) {
            error = rar.Error().empty() ? "the archive has no member \"update.xml\""
                                        : "no readable member \"update.xml\": " + rar.Error();
            text.clear();
            return false;
        }
        return true;
    }
    return ExtractZipMember(body, text, error);
}

// parsed_ and the document are cleared first, so a failed parse never leaves an earlier manifest
// answering lookups.
bool CManifest::Parse(std::string_view text, std::string& error) {
    parsed_ = false;
    document_.reset();
    const pugi::xml_parse_result result =
        document_.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        document_.reset();
        error = std::string("invalid manifest XML: ") + result.description() + " at offset " +
                std::to_string(result.offset);
        return false;
    }
    // The parser accepts several roots and repeated attributes, so such a document is refused here
    // and reset.
    if (const std::string problem = WellFormednessProblem(document_); !problem.empty()) {
        document_.reset();
        error = "invalid manifest XML: " + problem;
        return false;
    }
    parsed_ = true;
    return true;
}

std::string CManifest::BaseUrl() const {
    std::string url = Value(document_, "//@baseurl");
    // Example: "base" becomes "base/", so pack file names can be appended directly.
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

// The nodes point into document_ and must not be used after the next Parse.
std::vector<pugi::xml_node> CManifest::Packs() const {
    std::vector<pugi::xml_node> packs;
    for (const pugi::xpath_node& node : document_.select_nodes("//PACK")) {
        packs.push_back(node.node());
    }
    return packs;
}

std::size_t CManifest::IncrementCount() const {
    return document_.select_nodes("//PACK[@type='increment']").size();
}

std::string CManifest::Modification() const { return Value(document_, "/UPDATES/@modification"); }

// out is reset first so fields absent from this manifest never keep values from an earlier call;
// an absent crc parses to 0, and crcPresent says whether it counts.
bool CManifest::ReadLauncherInfo(LauncherInfo& out) const {
    out = LauncherInfo{};
    const pugi::xpath_node version = document_.select_node("/UPDATES/@launcherVersion");
    out.version = Value(version);
    const std::optional<std::int32_t> size =
        ParseManifestNumber(Value(document_, "/UPDATES/@launcherSize"));
    out.size = size.value_or(0);
    const std::string crc = Value(document_, "/UPDATES/@launcherCRC");
    out.crcPresent = !crc.empty();
    out.crc = ParseManifestCrc(crc);
    out.url = Value(document_, "/UPDATES/@launcherUrl");
    out.sha256 = Value(document_, "/UPDATES/@launcherSha256");
    // A launcherSize that is present but not a number, or beyond 32 bits, makes the information
    // invalid even though size is set to 0.
    return version.attribute() && size.has_value();
}

void CManifest::ReadProtected(ProtectedEntries& out) const {
    for (const pugi::xpath_node& node : document_.select_nodes("//IGNORE/FILE")) {
        const std::string value = platform::LowerPath(node.node().attribute("file").value());
        if (value.empty()) continue;
        if (value.size() >= 2 && value[0] == '*' && value[1] == '\\') {
            if (value.size() > 2) out.names.insert(value.substr(2));
        } else {
            out.paths.insert(value);
        }
    }
}

bool CManifest::ReadDeleteList(std::vector<DeleteEntry>& out) const {
    out.clear();
    for (const pugi::xpath_node& node : document_.select_nodes("//UPDATEPACK/DEL")) {
        const std::string file = node.node().attribute("file").value();
        const std::string dir = node.node().attribute("dir").value();
        if (!file.empty()) {
            out.push_back({file, true});
        } else if (!dir.empty()) {
            out.push_back({dir, false});
        } else {
            // One malformed DEL discards the entries already collected, so no partial delete list
            // is returned.
            out.clear();
            return false;
        }
    }
    return true;
}

PackInfo CManifest::ReadPackInfo(const pugi::xml_node& pack) {
    PackInfo info;
    // Missing attributes give ptUnknown, empty strings and zero numbers.
    info.type = PackTypeFromText(Value(pack, "@type"));
    info.file = Value(pack, "@file");
    info.crc = ParseManifestCrc(Value(pack, "@crc"));
    info.size = ParseManifestSize(Value(pack, "@size"));
    info.sha256 = Value(pack, "@sha256");
    return info;
}

std::vector<ManifestFile> CManifest::ReadPackFiles(const pugi::xml_node& pack) {
    std::vector<ManifestFile> files;
    // The FILE elements at any depth inside this PACK only (".//FILE"), in document order, and
    // "@file", "@crc" and "@size" of each, read directly: a manifest lists tens of thousands of
    // files, and XPath evaluations (with their sorting and allocations) would dominate the check.
    for (pugi::xml_node element = pack.first_child(); element;) {
        // A FILE nested inside another FILE is collected too, since the walk descends into every
        // child.
        if (element.type() == pugi::node_element && std::strcmp(element.name(), "FILE") == 0) {
            files.push_back(ReadFileElement(element));
        }
        // Depth first: into the children, else on to the next sibling of this node or of the
        // nearest ancestor below the PACK that has one.
        if (element.first_child()) {
            element = element.first_child();
            continue;
        }
        while (element && element != pack && !element.next_sibling()) element = element.parent();
        element = (element && element != pack) ? element.next_sibling() : pugi::xml_node();
    }
    return files;
}

ManifestFile CManifest::ReadFileElement(const pugi::xml_node& element) {
    ManifestFile file;
    // A missing attribute reads as empty text, so key is empty and crc and size are 0.
    file.path = element.attribute("file").value();
    file.key = platform::LowerPath(file.path);
    file.crc = ParseManifestCrc(element.attribute("crc").value());
    file.size = ParseManifestSize(element.attribute("size").value());
    return file;
}

pugi::xml_node CManifest::FindInfo(const pugi::xml_node& pack, std::string_view language) {
    // The language is passed as a variable so that no code can change the expression.
    pugi::xpath_variable_set variables;
    // set copies the text, so the temporary string only needs to live through this call.
    variables.set("lang", std::string(language).c_str());
    // The query is compiled on every call; select_node returns the first match in document order.
    const pugi::xpath_query query(".//INFO[@lang=$lang]", &variables);
    return pack.select_node(query).node();
}

// Example: with keys "a" and "c" stored, "d" goes in at the end hint without a search, while "b"
// or another "c" goes through insert_or_assign, which replaces an existing record.
void StoreFileInfo(FileMap& map, std::string key, FileInfo record) {
    if (map.empty() || map.rbegin()->first < key) {
        map.emplace_hint(map.end(), std::move(key), std::move(record));
    } else {
        map.insert_or_assign(std::move(key), std::move(record));
    }
}

// Packs are read in document order, so for a path listed by several counted packs the last listing
// wins.
void ReadOldFileMap(const CManifest& manifest, const PackNameSet& additionalPacks,
                    FileMap& oldFiles) {
    for (const pugi::xml_node& pack : manifest.Packs()) {
        const PackInfo info = CManifest::ReadPackInfo(pack);
        if (info.type == ptExt || info.type == ptIncrement || info.type == ptUnknown) continue;
        if (info.type == ptAdd && additionalPacks.count(info.file) == 0) continue;
        for (ManifestFile& file : CManifest::ReadPackFiles(pack)) {
            StoreFileInfo(
                oldFiles, std::move(file.key),
                FileInfo{std::move(file.path), info.file, {}, info.type, file.crc, file.size});
        }
    }
}

CManifestTexts::CManifestTexts(LogSink log, bool archived)
    : log_(std::move(log)), archived_(archived) {}

// Without a log sink nothing is logged; each line is passed with true as the second argument.
void CManifestTexts::Log(std::string_view line) {
    if (log_) log_(line, true);
}

// Adds the separator only when folder_ lacks one, so "inst" and "inst/" both give
// "inst/update.xml"; an empty folder gives "/update.xml".
std::string CManifestTexts::StoredCopyPath() const {
    std::string path = folder_;
    if (path.empty() || path.back() != '/') path += '/';
    return path + kPlainName;
}

std::string CManifestTexts::StoredSignaturePath() const {
    std::string path = folder_;
    if (path.empty() || path.back() != '/') path += '/';
    return path + kStoredSignatureName;
}

// On an extraction failure it returns before newText_ is assigned, so the previous new text stays.
bool CManifestTexts::Receive(std::string_view body, std::string& error) {
    std::string text;
    if (archived_) {
        Log("update.rxml Received");
        if (!ExtractArchivedManifest(body, text, error)) return false;
    } else {
        Log("update.xml Received");
        text.assign(body);
    }
    newText_ = std::move(text);
    Log("");
    Log("--- start Update.xml ---");
    Log("");
    Log(newText_);
    Log("");
    Log("--- end Update.xml ---");
    Log("");
    return true;
}

bool CManifestTexts::LoadOld() {
    Log("Load old update.xml");
    oldText_.clear();
    // Cleared again on failure so a failed read leaves no text behind.
    if (platform::ReadWholeFile(StoredCopyPath(), oldText_)) return true;
    oldText_.clear();
    return false;
}

bool CManifestTexts::Store(const std::string& text, const char* logLine) {
    // The folder length is counted in UTF-16 units; fewer than 4, or an empty text, writes
    // nothing.
    if (platform::Utf16Length(folder_) < 4 || text.empty()) return false;
    Log(logLine);
    // Replaced whole, so a crash leaves the old copy or the new one, never a cut one.
    return platform::ReplaceFileDurably(StoredCopyPath(), text);
}

bool CManifestTexts::LoadOldSignature(std::string& text) const {
    text.clear();
    if (platform::ReadWholeFile(StoredSignaturePath(), text)) return true;
    text.clear();
    return false;
}

bool CManifestTexts::Save() {
    if (!Store(newText_, "Save update.xml")) return false;
    // An unsigned new text removes any stored signature, so an older signature never stays beside
    // a different copy.
    if (newSignature_.empty()) {
        platform::DeleteFile(StoredSignaturePath());
        return true;
    }
    Log(std::string("Save ") + kStoredSignatureName);
    return platform::ReplaceFileDurably(StoredSignaturePath(), newSignature_);
}

bool CManifestTexts::SaveOld() { return Store(oldText_, "Save old update.xml"); }
