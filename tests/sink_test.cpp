#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sink.h"
#include "test_support.h"
#include "text.h"

using namespace testing_support;

TEST(Put, NumbersAndPadding) {
    struct Case {
        std::string got;
        const char* expected;
    };
    char out[64];
    const auto text = [&out](char* end) { return std::string(out, end); };
    // All cases share out; each result is copied into its string before the next initializer
    // overwrites the buffer.
    const Case cases[] = {
        {text(putDecimal(out, 0)), "0"},
        {text(putDecimal(out, -12)), "-12"},
        {text(putDecimal(out, -32768)), "-32768"},
        {text(putDecimal(out, 2147483647)), "2147483647"},
        {text(putDecimal(out, INT64_MIN)), "-9223372036854775808"},
        {text(putPadded(out, 5, 2, ' ')), " 5"},
        {text(putPadded(out, 21, 2, ' ')), "21"},
        {text(putPadded(out, 88, 4, '0')), "0088"},
        {text(putPadded(out, 19880, 4, '0')), "19880"},
        {text(putPadded(out, 18446744073709551615ull, 1, '0')), "18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Sink, HoldsExactlyWhatWasWrittenAcrossFlushes) {
    // More than the sink's own buffer, so it is handed on in the middle.
    std::string captured;
    std::string expected;
    static ReportSink sink;
    sinkStart(sink, OutputTarget{appendToString, &captured});
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of many\n";
        sinkWrite(sink, line.data(), line.size());
        expected += line;
    }
    // At 17 bytes over kReportCapacity, this single write is larger than that capacity by itself.
    const std::string big(kReportCapacity + 17, 'x');
    sinkWrite(sink, big.data(), big.size());
    sinkNumber(sink, 1234567890123ull);
    sinkFlush(sink);
    EXPECT_EQ(captured, expected + big + "1234567890123");
    EXPECT_FALSE(sink.failed);
}

TEST(Sink, FailedWriteDropsTheRest) {
    struct Target {
        int calls = 0;
        // The target counts its calls and refuses each one, so a count of 1 proves that nothing
        // after the first failure reached it.
        static bool write(void* context, const char*, size_t) {
            ++static_cast<Target*>(context)->calls;
            return false;
        }
    } target;
    static ReportSink sink;
    sinkStart(sink, OutputTarget{Target::write, &target});
    sinkLiteral(sink, "lost");
    sinkFlush(sink);
    EXPECT_TRUE(sink.failed);
    sinkLiteral(sink, "dropped");
    sinkFlush(sink);
    EXPECT_EQ(target.calls, 1);
}

TEST(RenderSafe, LongTextThroughTheSink) {
    // Long enough to be rendered in several pieces, with a character across
    // the places a piece ends.
    std::string bytes = "xy";
    std::string shown = "xy";
    for (int i = 0; i < 1400; ++i) {
        bytes += "\xe2\x82\xac\x1b\xe2\x80\xae";
        shown += "\xe2\x82\xac<ESC><U+202E>";
    }
    EXPECT_EQ(captureReport([&](ReportSink& sink) { sinkSafe(sink, bytes.data(), bytes.size()); }), shown);
}

TEST(RenderSafe, StreamSplitAnywhere) {
    // Outside bytes that arrive in pieces render as they do whole, wherever
    // the pieces end: inside a character, between its bytes, at its end.
    const std::string bytes = "a\xe2\x82\xac\xc2\x9b\xf0\x9f\x98\x80\xe2\x82" "b\x1b\xc3\xa4\xed\xa0\x80\xe2\x80\xae"
                              // Lead bytes cut short by other lead bytes, then a whole character.
                              "\xe2\xc2\xe2\x9b\x84\xe2";
    char whole[256];
    const std::string expected(whole, renderSafe(bytes.data(), bytes.size(), whole));
    ASSERT_NE(expected.find("<U+202E>"), std::string::npos) << expected;
    for (size_t first = 0; first <= bytes.size(); ++first) {
        for (size_t second = first; second <= bytes.size(); ++second) {
            const std::string shown = captureReport([&](ReportSink& sink) {
                SafeStream stream{};
                safeStreamWrite(sink, stream, bytes.data(), first);
                safeStreamWrite(sink, stream, bytes.data() + first, second - first);
                safeStreamWrite(sink, stream, bytes.data() + second, bytes.size() - second);
                safeStreamEnd(sink, stream);
            });
            ASSERT_EQ(shown, expected) << first << " " << second;
        }
    }
    const std::string byByte = captureReport([&](ReportSink& sink) {
        SafeStream stream{};
        for (const char& byte : bytes) safeStreamWrite(sink, stream, &byte, 1);
        safeStreamEnd(sink, stream);
    });
    EXPECT_EQ(byByte, expected) << "a byte at a time";
}
