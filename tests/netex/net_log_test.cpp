/*
 * Checks how the net log names contexts and files, which word goes before an error number, the
 * exact text a log entry gets, that a writer with no open log writes nothing, and how a libcurl
 * result plus a certificate verify code becomes a WinInet-style error number. The layout test
 * writes through a real file in a temporary folder and matches it with a regular expression,
 * because each header holds the current time.
 */
#include "netex/net_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "netex/net_errors.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using namespace NetEx;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

// An empty context name falls back to "Context" plus the number, which may be negative. A given
// name replaces the number.
TEST(NetLogTest, ContextNamesAndFileNames) {
    EXPECT_EQ(ContextLogName("Httx", "", 7), "Httx.Context7");
    EXPECT_EQ(ContextLogName("Httx", "Main", 7), "Httx.Main");
    EXPECT_EQ(ContextLogName("Socket", "", -3), "Socket.Context-3");
    // A 600-character name is cut so that the whole result is 511 characters.
    EXPECT_EQ(ContextLogName("Httx", std::string(600, 'n'), 1).size(), 511u);

    // With default params the file name has no folder: it is the process id, a dot, the context
    // name and ".log".
    CNetLogParams params;
    EXPECT_EQ(ContextLogFile(params, 1234, "Httx.Context7"), "1234.Httx.Context7.log");
    EXPECT_EQ(ContextLogFile(params, 1234, "Httx.Main"), "1234.Httx.Main.log");
    // The folder is prepended as given, with no separator added, so it must end in "/" or a prefix
    // as here.
    params.folder = "/var/log/x-";
    EXPECT_EQ(ContextLogFile(params, 1, "Httx.Main"), "/var/log/x-1.Httx.Main.log");
}

TEST(NetLogTest, ErrorKindWordsByRange) {
    struct Case {
        std::int32_t code;
        const char* word;
    };
    // The cases pin the edges of the WinInet range: 12000 and 12174 get the WinInet word, while
    // 11999 and 12175 fall outside it.
    for (const Case& c :
         {Case{12029, "WinInet error"}, Case{12000, "WinInet error"}, Case{12174, "WinInet error"},
          Case{10060, "Winsock error"}, Case{11999, "Winsock error"}, Case{5, "Error"},
          Case{12175, "Error"}, Case{9999, "Error"}}) {
        EXPECT_STREQ(ErrorKindWord(c.code), c.word) << c.code;
    }
}

TEST(NetLogTest, EntriesHaveTheirLayout) {
    TempDir dir;
    CNetLogParams params;
    // The trailing slash is needed because ContextLogFile only concatenates the folder and the
    // name.
    params.folder = dir.path() + "/";
    params.maxWriteSize = 4096;
    std::unique_ptr<CCypherLog> log = OpenContextLog(params, "Httx.Main");
    ASSERT_NE(log, nullptr);
    CNetLogWriter writer(log.get());
    writer.Header("Creating context");
    writer.Field(kLabelUrl, "http://h/");
    writer.Field(kLabelId, std::int64_t{7});
    writer.Block("Data:", "abc", 3);
    writer.End();
    writer.HeaderWithoutTitle();
    writer.End();
    writer.ErrorLine(0);
    writer.ErrorLine(-1);
    writer.ErrorLine(12029);
    // The log is destroyed before the file is read, so all entries are in it. The writer is not
    // used after this point.
    log.reset();

    const std::string file =
        ReadFileOrEmpty(ContextLogFile(params, platform::CurrentProcessId(), "Httx.Main"));
    // " Mon dd yyyy - hh:mm:ss" is 23 characters: a 16-character title leaves rules of
    // (90 - 23 - 16) / 2 = 25 characters, the header without title (90 - 23) / 2 = 33.
    const std::string time = R"( \w{3} \d{2} \d{4} - \d{2}:\d{2}:\d{2})";
    // In the titled header a space follows the title and the time, so each rule is 24 '=' plus a
    // space, which makes the 25 characters.
    const std::string titled =
        "\nCreating context " + std::string(24, '=') + time + " " + std::string(24, '=') + "\n\r\n";
    const std::string untitled =
        "\n" + std::string(33, '=') + time + std::string(33, '=') + "\n\r\n";
    // Three ErrorLine calls yield only two blocks: "Failed" and the 12029 line followed by its
    // message text.
    const std::regex expected(titled +
                              "Url:  http://h/\r\n"
                              "Id:   7\r\n"
                              "Data:\r\nabc\r\n"
                              "\r\n" +
                              untitled + "\r\n" +
                              "Failed\r\n\r\n"
                              "WinInet error 12029:\r\n"
                              "A connection with the server could not be established\r\n\r\n");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
}

TEST(NetLogTest, NothingIsWrittenWithoutAnOpenLog) {
    // A writer given nullptr must accept every call without failing.
    CNetLogWriter none(nullptr);
    none.Header("x");
    none.Field(kLabelId, "1");
    none.ErrorLine(12002);
    none.End();

    // A log that was never opened stays closed after writing, so the writer does not open it.
    CCypherLog closed;
    CNetLogWriter writer(&closed);
    writer.Header("x");
    writer.End();
    EXPECT_FALSE(closed.IsOpen());
}

TEST(NetLogTest, AnUnopenableFileGivesNoLog) {
    CNetLogParams params;
    // The folder does not exist, so opening fails and no log object is returned.
    params.folder = "/nonexistent-folder/deeper/";
    EXPECT_EQ(OpenContextLog(params, "Httx.Main"), nullptr);
}

TEST(NetErrorsTest, CurlResultsMapToWinInetNumbers) {
    struct Case {
        int curl;
        long verify;
        std::int32_t expected;
    };
    // The verify code only changes the result for curl code 60. Verify 0 and 1 both mean a host
    // name mismatch, and any code not listed, such as 99, maps to the internal error.
    const Case cases[] = {
        {0, 0, 0},                                    // CURLE_OK
        {28, 0, kErrorInternetTimeout},               // CURLE_OPERATION_TIMEDOUT
        {6, 0, kErrorInternetNameNotResolved},        // CURLE_COULDNT_RESOLVE_HOST
        {7, 0, kErrorInternetCannotConnect},          // CURLE_COULDNT_CONNECT
        {55, 0, kErrorInternetConnectionAborted},     // CURLE_SEND_ERROR
        {56, 0, kErrorInternetConnectionReset},       // CURLE_RECV_ERROR
        {18, 0, kErrorInternetConnectionReset},       // CURLE_PARTIAL_FILE
        {52, 0, kErrorHttpInvalidServerResponse},     // CURLE_GOT_NOTHING
        {8, 0, kErrorHttpInvalidServerResponse},      // CURLE_WEIRD_SERVER_REPLY
        {42, 0, kErrorInternetOperationCancelled},    // CURLE_ABORTED_BY_CALLBACK
        {60, 10, kErrorInternetSecCertDateInvalid},   // expired
        {60, 9, kErrorInternetSecCertDateInvalid},    // not yet valid
        {60, 20, kErrorInternetInvalidCa},            // unknown issuer
        {60, 18, kErrorInternetInvalidCa},            // self-signed
        {60, 0, kErrorInternetSecCertCnInvalid},      // host name mismatch
        {60, 1, kErrorInternetSecCertCnInvalid},      // host name mismatch as libcurl reports it
        {60, 64, kErrorInternetSecCertCnInvalid},     // IP address mismatch
        {60, 7, kErrorInternetSecInvalidCert},        // bad signature
        {35, 0, kErrorInternetSecurityChannelError},  // CURLE_SSL_CONNECT_ERROR
        {23, 0, kErrorInsufficientBuffer},            // CURLE_WRITE_ERROR
        {3, 0, kErrorInternetInvalidUrl},             // CURLE_URL_MALFORMAT
        {1, 0, kErrorInternetUnrecognizedScheme},     // CURLE_UNSUPPORTED_PROTOCOL
        {99, 0, kErrorInternetInternalError},         // anything else
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapCurlResult(c.curl, c.verify), c.expected) << c.curl << "/" << c.verify;
    }
}

}  // namespace
