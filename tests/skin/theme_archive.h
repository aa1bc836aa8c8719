// A theme archive made in the test: RAR members packed by the RAR writer, loaded as the dialog
// loads its theme.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/rar_reader.h"
#include "skin/skin_image.h"
#include "tools/rar/rar_writer.h"

namespace skin_testing {

class ThemeArchive {
public:
    explicit ThemeArchive(const std::vector<rarwriter::Member>& members)
        : bytes_(rarwriter::Write(members, rarwriter::Format::Rar5)) {
        EXPECT_TRUE(archive_.Load(bytes_.data(), bytes_.size())) << archive_.Error();
    }
    ThemeArchive(const ThemeArchive&) = delete;
    ThemeArchive& operator=(const ThemeArchive&) = delete;

    skin::SkinImageSource Source(const std::string& languagePrefix = "") const {
        return {&archive_, languagePrefix};
    }
    const CArchiveHelperRar& Archive() const { return archive_; }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    CArchiveHelperRar archive_;
};

}  // namespace skin_testing
