/*
 * Finds skin image files in the theme archive and decodes them, optionally through a per-archive
 * cache. FindSkinFile tries the language's member before the bare name. LoadFile sends each load
 * through the cache when the source has one; otherwise it decodes the file directly. LoadSkinImage
 * reads an image attribute and its "_a" mask attribute, and passes both files through LoadFile.
 */
#include "skin/skin_image.h"

#include "archive/rar_reader.h"
#include "skin/png_image.h"

namespace skin {

namespace {

// Finds and decodes one file; error says which file and why.
bool DecodeFile(const SkinImageSource& source, const std::string& name,
                const SkinImageCache::Decoder& decode, Bitmap& bitmap, std::string& error) {
    std::string bytes;
    // For "a.png" with prefix "en\", the error reads: "a.png" is not in the theme archive (nor as
    // "en\a.png").
    if (!FindSkinFile(source, name, bytes)) {
        error = "\"" + name + "\" is not in the theme archive";
        if (!source.languagePrefix.empty()) {
            error += " (nor as \"" + source.languagePrefix + name + "\")";
        }
        return false;
    }
    std::string reason;
    if (!decode(bytes, bitmap, reason)) {
        error = "\"" + name + "\": " + reason;
        return false;
    }
    return true;
}

bool LoadFile(const SkinImageSource& source, const std::string& name, Bitmap& bitmap,
              std::string& error) {
    // With a cache, the copy it hands back is what the caller gets; the cache decodes with its own
    // decoder, which need not be DecodeSkinImage.
    if (source.cache != nullptr) return source.cache->Load(source, name, bitmap, error);
    return DecodeFile(source, name, DecodeSkinImage, bitmap, error);
}

void Report(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool FindSkinFile(const SkinImageSource& source, const std::string& name, std::string& bytes) {
    if (source.archive == nullptr) return false;
    // The language's member wins, so a translated image overrides the shared one of the same name.
    if (!source.languagePrefix.empty() &&
        source.archive->Lookup(source.languagePrefix + name, bytes)) {
        return true;
    }
    return source.archive->Lookup(name, bytes);
}

bool DecodeSkinImage(const std::string& bytes, Bitmap& bitmap, std::string& error) {
    PngImage png;
    if (!png.Decode(bytes.data(), bytes.size())) {
        error = png.Error();
        return false;
    }
    bitmap = png.TakePixels();
    return true;
}

bool SkinImageCache::Load(const SkinImageSource& source, const std::string& name, Bitmap& bitmap,
                          std::string& error) {
    // A different archive drops every entry, but decodes_ keeps counting until Clear.
    if (source.archive != archive_) {
        entries_.clear();
        archive_ = source.archive;
    }
    // The language changes which member a name finds, so it is part of the key.
    const std::string key = source.languagePrefix + '\n' + name;
    auto found = entries_.find(key);
    // A failed lookup or decode is stored too, so a missing file is searched once and later loads
    // repeat its error; decodes_ counts each distinct key.
    if (found == entries_.end()) {
        Entry entry;
        ++decodes_;
        entry.ok = DecodeFile(source, name, decoder_, entry.bitmap, entry.error);
        found = entries_.emplace(key, std::move(entry)).first;
    }
    const Entry& entry = found->second;
    if (!entry.ok) {
        error = entry.error;
        return false;
    }
    bitmap = entry.bitmap;
    return true;
}

void SkinImageCache::Clear() {
    entries_.clear();
    archive_ = nullptr;
    decodes_ = 0;
}

bool LoadSkinImage(const char* attribute, const pugi::xml_node& element, Bitmap& target,
                   const SkinImageSource& source, std::string* error) {
    // Error is emptied first, so an absent attribute returns false with an empty error, which
    // callers use to tell "not given" from "failed".
    Report(error, "");
    const std::string name = element.attribute(attribute).as_string();
    if (name.empty()) return false;
    Bitmap image;
    std::string reason;
    if (!LoadFile(source, name, image, reason)) {
        Report(error, "image " + reason);
        return false;
    }
    // Target is replaced before the mask is tried, so a mask failure leaves the unmasked image in
    // target.
    target = std::move(image);

    // For attribute "img" the mask attribute is "img_a".
    const std::string maskAttribute = std::string(attribute) + "_a";
    const std::string maskName = element.attribute(maskAttribute.c_str()).as_string();
    if (maskName.empty()) return true;
    Bitmap mask;
    if (!LoadFile(source, maskName, mask, reason)) {
        Report(error, "mask " + reason);
        return false;
    }
    // The failure text reports both sizes, so a size mismatch is the case this branch explains.
    if (!ApplyMask(target, mask)) {
        Report(error, "mask \"" + maskName + "\" is " + std::to_string(mask.width) + "x" +
                          std::to_string(mask.height) + " pixels but image \"" + name + "\" is " +
                          std::to_string(target.width) + "x" + std::to_string(target.height));
        return false;
    }
    return true;
}

}  // namespace skin
