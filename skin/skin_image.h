// Image attributes of the skin description: finding the file in the theme archive, decoding it
// and applying its alpha mask.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "skin/bitmap.h"

class CArchiveHelperRar;

namespace skin {

class SkinImageCache;

// Where a skin's image files come from: the loaded theme archive and the current language's
// folder prefix (its code followed by '\', for example "en\"; empty for none). Borrowed; the
// archive must outlive every load. Read on the dialog thread only.
struct SkinImageSource {
    const CArchiveHelperRar* archive = nullptr;
    std::string languagePrefix;
    // Borrowed; while set, each file is decoded once and loads get copies. Null: every load
    // decodes afresh.
    SkinImageCache* cache = nullptr;
};

// The bytes of a skin file named as the description writes it ('\' between folders): the
// language's member first, then the bare name. False when neither exists.
bool FindSkinFile(const SkinImageSource& source, const std::string& name, std::string& bytes);

// Decodes an image file's bytes into a premultiplied bitmap. PNG is the only format skins use;
// other data is refused with the reason in error.
bool DecodeSkinImage(const std::string& bytes, Bitmap& bitmap, std::string& error);

// The files of one archive as loaded and decoded, by language prefix and name: the first load of
// a file decodes it, later ones copy the result (a failure, with its reason, included). Nothing
// that holds a copy can change the cached bitmap. Serves one archive at a time (a different
// archive empties it). Used by one thread.
class SkinImageCache {
public:
    using Decoder = std::function<bool(const std::string& bytes, Bitmap&, std::string& error)>;

    explicit SkinImageCache(Decoder decoder = DecodeSkinImage) : decoder_(std::move(decoder)) {}

    // Finds and decodes the file `name` of source (its archive and language), or copies what an
    // earlier load of it gave. False with error saying which file and why.
    bool Load(const SkinImageSource& source, const std::string& name, Bitmap& bitmap,
              std::string& error);
    // How many files were looked up and decoded since construction or Clear.
    std::size_t Decodes() const { return decodes_; }
    void Clear();

private:
    struct Entry {
        bool ok = false;
        Bitmap bitmap;
        std::string error;
    };
    Decoder decoder_;
    const CArchiveHelperRar* archive_ = nullptr;
    std::map<std::string, Entry> entries_;
    std::size_t decodes_ = 0;
};

// Reads the image attribute `attribute` of element. An absent or empty attribute returns false
// with error empty and leaves target alone. Otherwise the named file is found and decoded and
// replaces target; when the attribute with "_a" appended names a mask too, the mask is decoded
// the same way and gives the image its alpha (ApplyMask). True when the image, with its mask if
// one is named, is in target. False with error naming the file and the cause when the image
// cannot be found or decoded (target unchanged) or when a named mask cannot be found, decoded or
// applied (target then holds the image without mask). With source.cache set, the image and mask
// files come from the cache.
bool LoadSkinImage(const char* attribute, const pugi::xml_node& element, Bitmap& target,
                   const SkinImageSource& source, std::string* error = nullptr);

}  // namespace skin
