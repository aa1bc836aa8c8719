/*
 * Builds the launcher's UPDATES manifest as XML text by string concatenation, and checks an
 * actions file before it is embedded. BuildManifestText walks a ManifestContent in a fixed order:
 * the UPDATES attributes, then each PACK with its INFO and FILE children, then IGNORE, UPDATEPACK
 * deletions and the actions fragment. Every attribute value and element text passes through
 * Escape. The actions text is the one exception: it is inserted without escaping, so it is
 * expected to come from PrepareActions.
 */
#include "tools/publish/manifest_text.h"

#include <pugixml.hpp>

namespace publish {

namespace {

// Replaces the four characters that could end a double-quoted attribute or open markup; an
// apostrophe is left alone because every attribute here is written in double quotes. For example,
// a&"b becomes a&amp;&quot;b. All other bytes, including multibyte UTF-8, are copied unchanged.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The result includes the leading space, so calls can be chained: Attribute("crc", "42") yields `
// crc="42"`.
std::string Attribute(const char* name, std::string_view value) {
    return std::string(" ") + name + "=\"" + Escape(value) + "\"";
}

std::string Element(const char* name, std::string_view text) {
    return std::string("<") + name + ">" + Escape(text) + "</" + name + ">";
}

// HELP and CMDL are written only for ext packs, and only when non-empty. sel follows hasSel rather
// than its value, so a given sel of 0 is still written.
void AppendInfo(std::string& out, const std::string& type, const PackInfoText& info) {
    out += "    <INFO" + Attribute("lang", info.lang);
    if (info.hasSel) out += Attribute("sel", std::to_string(info.sel));
    out += ">" + Element("NAME", info.name) + Element("EXEC", info.exec);
    if (type == "ext") {
        if (!info.help.empty()) out += Element("HELP", info.help);
        if (!info.cmdl.empty()) out += Element("CMDL", info.cmdl);
    }
    out += "</INFO>\n";
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Attributes that depend on a flag follow that flag rather than the value. An explicitly given
// empty baseurl is therefore still written as baseurl="".
std::string BuildManifestText(const ManifestContent& content) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UPDATES";
    out += Attribute("modification", content.modification);
    if (content.hasBaseUrl) out += Attribute("baseurl", content.baseUrl);
    // The launcher attributes are written all together or not at all.
    if (content.hasLauncher) {
        out += Attribute("launcherVersion", content.launcher.version);
        out += Attribute("launcherSize", std::to_string(content.launcher.size));
        out += Attribute("launcherCRC", std::to_string(content.launcher.crc));
        out += Attribute("launcherUrl", content.launcher.url);
        // Readers that do not know the digest skip the attribute.
        if (!content.launcher.sha256.empty()) {
            out += Attribute("launcherSha256", content.launcher.sha256);
        }
    }
    out += ">\n";
    for (const ManifestPack& pack : content.packs) {
        // The sha256 attribute is left out when it is empty, just like launcherSha256.
        out += "  <PACK" + Attribute("type", pack.type) + Attribute("file", pack.file) +
               Attribute("crc", std::to_string(pack.crc)) +
               Attribute("size", std::to_string(pack.size)) +
               (pack.sha256.empty() ? std::string() : Attribute("sha256", pack.sha256)) + ">\n";
        for (const PackInfoText& info : pack.infos) AppendInfo(out, pack.type, info);
        // The pointed-to ReleaseFile objects must still be alive here. Each FILE line carries the
        // path, CRC-32 and size from the scan.
        for (const ReleaseFile* file : pack.files) {
            out += "    <FILE" + Attribute("file", file->path) +
                   Attribute("crc", std::to_string(file->crc)) +
                   Attribute("size", std::to_string(file->size)) + "/>\n";
        }
        out += "  </PACK>\n";
    }
    // Each of the IGNORE, UPDATEPACK and actions sections is omitted entirely when it has no
    // entries.
    if (!content.ignores.empty()) {
        out += "  <IGNORE>\n";
        for (const std::string& entry : content.ignores) {
            out += "    <FILE" + Attribute("file", entry) + "/>\n";
        }
        out += "  </IGNORE>\n";
    }
    if (!content.deletes.empty()) {
        out += "  <UPDATEPACK>\n";
        for (const DeleteDescription& entry : content.deletes) {
            // The attribute name itself switches between file and dir, following isFile.
            out += "    <DEL" + Attribute(entry.isFile ? "file" : "dir", entry.path) + "/>\n";
        }
        out += "  </UPDATEPACK>\n";
    }
    if (!content.actions.empty()) out += "  " + content.actions + "\n";
    out += "</UPDATES>\n";
    return out;
}

// Validation runs on a copy in which tab, CR and LF become spaces. IsPrintableUtf8 then accepts
// line breaks and indentation, while other control characters and malformed UTF-8 are still
// refused.
bool PrepareActions(std::string_view text, std::string& fragment, std::string& error) {
    std::string visible(text);
    for (char& c : visible) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    if (!IsPrintableUtf8(visible)) {
        error = "actions file is not UTF-8 text";
        return false;
    }
    // A byte-order mark is recognised only at the very start, before any whitespace is trimmed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    if (text.substr(0, 5) == "<?xml") {
        const std::size_t end = text.find("?>");
        if (end == std::string_view::npos) {
            error = "actions file: unterminated XML declaration";
            return false;
        }
        text.remove_prefix(end + 2);
        while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    }
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    // The start is checked on the raw text itself, so the kept fragment begins with the element.
    // "<ACTIONS" must be followed by a blank, '>' or '/'. "<ACTIONSX>" fails because text[8] is
    // 'X', and a bare "<ACTIONS" fails the size test.
    const bool startsWithActions =
        text.substr(0, 8) == "<ACTIONS" &&
        (text.size() > 8 && (IsWhite(text[8]) || text[8] == '>' || text[8] == '/'));
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        error = std::string("actions file is not well-formed XML: ") + parsed.description() +
                " at offset " + std::to_string(parsed.offset);
        return false;
    }
    // Counts the top-level elements of the parsed document; exactly one, named ACTIONS, is
    // accepted.
    std::size_t elements = 0;
    for (const pugi::xml_node& node : document.children()) {
        if (node.type() == pugi::node_element) ++elements;
    }
    if (!startsWithActions || elements != 1 ||
        std::string_view(document.document_element().name()) != "ACTIONS") {
        error = "actions file must hold one ACTIONS element and nothing else";
        return false;
    }
    // The trimmed original bytes are kept rather than a re-serialised tree, so attribute order and
    // formatting stay as written.
    fragment.assign(text);
    return true;
}

}  // namespace publish
