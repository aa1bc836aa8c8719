/*
 * Unit tests of CRequestHttx and CContextHttx that need no network: how a start and length become
 * a Range header, how body texts are joined under each body form, how the chunk argument of Setup
 * picks fixed or adaptive reads, what a copy keeps and what it resets, how the next adaptive chunk
 * is chosen from a round's bytes and time, and how a context parses its URL, sorts its arguments
 * and counts. Each test builds objects directly and checks getters or the serialized header and
 * body text.
 */
#include "netex/request_httx.h"

#include <gtest/gtest.h>

#include "netex/context_httx.h"

namespace {

using NetEx::CRequestHttx;

// A length of 0 gives an open range; otherwise the end is start plus length, so AddRange(100, 50)
// spans 51 bytes.
TEST(RequestHttxTest, RangeHeaderCountsTheEndAsStartPlusLength) {
    CRequestHttx request;
    request.AddRange(100, 0);
    EXPECT_EQ(request.Headers().ToString(), "Range: bytes=100-\r\n");
    // The headers are cleared between checks so that each ToString shows only the latest range.
    request.Headers().Clear();
    request.AddRange(100, 50);
    EXPECT_EQ(request.Headers().ToString(), "Range: bytes=100-150\r\n");
    request.Headers().Clear();
    // 5000000000 does not fit in 32 bits, so the expected text checks that start and end keep
    // their full 64-bit values.
    request.AddRange(5'000'000'000LL, 10);  // past 32 bits
    EXPECT_EQ(request.Headers().ToString(), "Range: bytes=5000000000-5000000010\r\n");
}

// With body form 1, "xmlinput=" goes once before the first text. The empty middle AddBody adds
// nothing, and form 0 just concatenates the texts.
TEST(RequestHttxTest, BodyFormOnePrefixesTheFirstText) {
    struct Case {
        int bodyForm;
        const char* expected;
    };
    for (const Case& c : {Case{1, "xmlinput=abcabc"}, Case{0, "abcabc"}}) {
        CRequestHttx request;
        ASSERT_TRUE(request.Setup(1, 2, "/x", true, true, c.bodyForm, 0, 0, 0, 0, false));
        request.AddBody("abc");
        request.AddBody("");
        request.AddBody("abc");
        EXPECT_EQ(request.Body().ToString(), c.expected);
    }
}

// The URL with a space fails to parse, so Setup returns false.
TEST(RequestHttxTest, SetupChunkMinusOneIsAdaptiveFromEightKilobytes) {
    CRequestHttx request;
    ASSERT_TRUE(request.Setup(1, 2, "/a?x=1", true, false, 0, 0, 0, 0, -1, false));
    EXPECT_TRUE(request.GetAdaptive());
    EXPECT_EQ(request.GetChunk(), 8192u);
    ASSERT_TRUE(request.Setup(1, 2, "/a", true, false, 0, 0, 0, 0, 4096, false));
    EXPECT_FALSE(request.GetAdaptive());
    EXPECT_EQ(request.GetChunk(), 4096u);
    EXPECT_FALSE(request.Setup(1, 2, "http://bad host/", true, false, 0, 0, 0, 0, 0, false));
}

// The original is set up with bodyForm 1, timeout 500 and chunk -1, so the copy must show the
// prefixed body and the adaptive 8192-byte start.
TEST(RequestHttxTest, CopyTakesTheSetupButNoResults) {
    CRequestHttx original;
    ASSERT_TRUE(original.Setup(3, 4, "/p?a=1", false, true, 1, 500, 0x00200000u, 0x100u, -1, true));
    original.AddHeader("X-A: 1\r\n");
    original.AddBody("b");
    original.Data().Append("data", 4);
    original.Info().Append("info", 4);

    const CRequestHttx copy(original);
    EXPECT_EQ(copy.GetContextId(), 3);
    EXPECT_EQ(copy.GetRequestId(), 4);
    EXPECT_EQ(copy.GetUrl().ObjectName(), "/p?a=1");
    EXPECT_FALSE(copy.GetMergeArguments());
    EXPECT_TRUE(copy.GetPost());
    EXPECT_EQ(copy.GetBodyForm(), 1);
    EXPECT_EQ(copy.GetTimeout(), 500);
    EXPECT_EQ(copy.GetRequestFlags(), 0x00200000u);
    EXPECT_EQ(copy.GetSecurityFlags(), 0x100u);
    EXPECT_TRUE(copy.GetRawRequestHeaders());
    EXPECT_TRUE(copy.GetAdaptive());
    EXPECT_EQ(copy.GetChunk(), 8192u);
    // Headers, Body, Data and Info are called through a non-const reference, which is why the
    // const copy is cast here.
    auto& mutableCopy = const_cast<CRequestHttx&>(copy);
    EXPECT_EQ(mutableCopy.Headers().ToString(), "X-A: 1\r\n");
    EXPECT_EQ(mutableCopy.Body().ToString(), "xmlinput=b");
    // Data, Info, status and error start empty in the copy even though the original's Data and
    // Info had content.
    EXPECT_EQ(mutableCopy.Data().Size(), 0u);
    EXPECT_EQ(mutableCopy.Info().Size(), 0u);
    EXPECT_EQ(copy.GetStatusCode(), 0);
    EXPECT_EQ(copy.GetError(), 0);
}

TEST(RequestHttxTest, AdaptiveChunkAimsAtOneSecondWithinBounds) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t elapsedMs;
        std::uint32_t maxChunk;
        std::uint32_t expected;
    };
    // The next chunk is one second's worth of this round's rate, clamped to at most twice the
    // bytes read, to at most maxChunk, and to at least 8192. For example, 3145728 bytes in 2000 ms
    // gives 1572864. 65536 bytes in 10 ms would give far more, but the doubling cap holds it to
    // 131072.
    const Case cases[] = {
        {64 * 1024, 500, 0x400000, 128 * 1024},  // half a second: doubles
        {64 * 1024, 10, 0x400000, 128 * 1024},   // fast: at most twice
        {64 * 1024, 0, 0x400000, 128 * 1024},    // no time measured: twice
        {1000, 1000, 0x400000, 8192},            // never below 8192
        {3 * 1024 * 1024, 1000, 0x400000, 3 * 1024 * 1024},
        {3 * 1024 * 1024, 2000, 0x400000, 3 * 512 * 1024},  // slower: shrinks
        {4 * 1024 * 1024, 100, 0x400000, 0x400000},         // capped at the maximum
        {100000, 100, 4096, 8192},                          // a maximum below 8192 still gives 8192
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRequestHttx::NextAdaptiveChunk(c.bytes, c.elapsedMs, c.maxChunk), c.expected)
            << c.bytes << " bytes in " << c.elapsedMs << " ms";
    }
}

TEST(ContextHttxTest, SetupCounterAndArguments) {
    NetEx::CContextHttx context;
    EXPECT_TRUE(context.Setup(7, "", "http://h/base?v=2", 20000, 0x400000));
    EXPECT_EQ(context.GetId(), 7);
    EXPECT_EQ(context.GetName(), "");
    EXPECT_EQ(context.GetTimeout(), 20000);
    EXPECT_EQ(context.GetMaxChunk(), 0x400000);
    context.SetArguments("?b=1&a=0");
    // SetArguments sorts the query parameters, so "?b=1&a=0" becomes "?a=0&b=1".
    EXPECT_EQ(context.GetUrl().Extra(), "?a=0&b=1");
    // Decrementing at zero stays at zero rather than going negative.
    EXPECT_EQ(context.DecrementCounter(), 0);
    EXPECT_EQ(context.IncrementCounter(), 1);
    EXPECT_EQ(context.IncrementCounter(), 2);
    EXPECT_EQ(context.DecrementCounter(), 1);
    // The empty URL fails to parse, so Setup returns false, yet it still stores the name "Main".
    EXPECT_FALSE(context.Setup(8, "Main", "", 1, 1));
    EXPECT_EQ(context.GetName(), "Main");
    EXPECT_EQ(context.GetUrl().Host(), "h");  // a failed parse keeps the URL
}

}  // namespace
