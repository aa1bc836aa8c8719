// The dialog's text renderer on the system's fonts: faces matched by name through fontconfig,
// lines shaped and rasterised in platform/ui, and their coverage blended onto the frame in the
// text colour through pixman.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "skin/text.h"

namespace skin {

class CachedFace;

// Keeps every face it opened for its own life (a dialog uses a handful) and, per face, the lines
// it measured and rasterised, since controls repaint far more often than their texts change.
// Used by the dialog thread only.
class SystemTextRenderer : public TextRenderer {
public:
    // `note` hears what the operator may want to know: a face that could not be opened, a face
    // replaced by fontconfig's default. May be empty.
    explicit SystemTextRenderer(std::function<void(const std::string&)> note = {});
    ~SystemTextRenderer() override;

    std::unique_ptr<Font> Open(const FontSpec& spec) override;
    void Draw(Canvas& canvas, const Font& font, std::string_view utf8, int x, int y, ColorRef color,
              const ImageRect& clip) override;

    // The family actually used for a font from Open (the default face's for an unknown name).
    static std::string FamilyOf(const Font& font);

private:
    using Key = std::tuple<std::string, int, int, bool, bool>;

    std::function<void(const std::string&)> note_;
    std::map<Key, std::shared_ptr<CachedFace>> faces_;
};

}  // namespace skin
