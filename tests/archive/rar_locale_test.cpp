// The RAR reader runs on the unpacker's thread while other threads format text: it relies on the
// character type category that main set once and never changes the process's locale itself.
#include <gtest/gtest.h>
#include <locale.h>

#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "tools/rar/rar_writer.h"

namespace {

TEST(RarReaderLocale, ReadingLeavesTheProcessLocaleAlone) {
    const std::string before = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    for (const auto format : {rarwriter::Format::Rar4, rarwriter::Format::Rar5}) {
        const std::string archive = rarwriter::Write({{"docs\\readme.txt", "hi", false}}, format);
        const std::unique_ptr<ArchiveReader> reader = MakeArchiveReader(ArchiveFormat::Rar);
        ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
        ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
        EXPECT_EQ(reader->Current().name, "docs\\readme.txt");
        EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
    }
    setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
