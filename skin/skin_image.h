// Image attributes of the skin description: finding the file in the theme archive, decoding it
// and applying its alpha mask.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "skin/bitmap.h"

class CArchiveHelperRar;

namespace skin {

// Where a skin's image files come from: the loaded theme archive and the current language's
// folder prefix (its code followed by '\', for example "en\"; empty for none). Borrowed; the
// archive must outlive every load. Read on the dialog thread only.
struct SkinImageSource {
    const CArchiveHelperRar* archive = nullptr;
    std::string languagePrefix;
};

// The bytes of a skin file named as the description writes it ('\' between folders): the
// language's member first, then the bare name. False when neither exists.
bool FindSkinFile(const SkinImageSource& source, const std::string& name, std::string& bytes);

// Decodes an image file's bytes into a premultiplied bitmap. PNG is the only format skins use;
// other data is refused with the reason in error.
bool DecodeSkinImage(const std::string& bytes, Bitmap& bitmap, std::string& error);

// Reads the image attribute `attribute` of element. An absent or empty attribute returns false
// with error empty and leaves target alone. Otherwise the named file is found and decoded and
// replaces target; when the attribute with "_a" appended names a mask too, the mask is decoded
// the same way and gives the image its alpha (ApplyMask). True when the image, with its mask if
// one is named, is in target. False with error naming the file and the cause when the image
// cannot be found or decoded (target unchanged) or when a named mask cannot be found, decoded or
// applied (target then holds the image without mask).
bool LoadSkinImage(const char* attribute, const pugi::xml_node& element, Bitmap& target,
                   const SkinImageSource& source, std::string* error = nullptr);

}  // namespace skin
