/*
 * Checks the frame format, a four-byte big-endian length before the payload, and the exact read
 * over a socket pair. A read that falls short must tell end of stream, silence and failure apart.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "protocol/ipc_framing.h"

namespace velmo {
namespace {

TEST(IPCFraming, lengthIsFourBigEndianBytesBeforeThePayload) {
    // The explicit length 6 is needed because a string built from the bare literal would end at
    // the first zero byte.
    EXPECT_EQ(IPCFraming::encodeFrame("{}"), std::string("\0\0\0\x02{}", 6));
    EXPECT_EQ(IPCFraming::encodeFrame(""), std::string(4, '\0'));
    // About 17 million bytes, chosen so that all four length bytes differ and a swapped order
    // shows.
    std::string large(0x01020304, 'a');
    std::string frame = IPCFraming::encodeFrame(large);
    EXPECT_EQ(frame.substr(0, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(IPCFraming::decodeLength(frame), 0x01020304u);
}

TEST(IPCFraming, lengthsAboveTwoToTheThirtyFirstDecodeUnsigned) {
    // Read as signed, these lengths would come out negative.
    EXPECT_EQ(IPCFraming::decodeLength("\xff\xff\xff\xff"), 0xFFFFFFFFu);
    EXPECT_EQ(IPCFraming::decodeLength(std::string("\x80\0\0\0", 4)), 0x80000000u);
}

TEST(IPCFraming, aShortReadSaysWhetherThePeerClosedWentSilentOrTheReadFailed) {
    struct ReadCase {
        const char* what;
        std::string sent;
        bool peerCloses;
        bool readerClosed;
        ReadEnd end;
        int error;
    };
    const std::vector<ReadCase> cases{
        {"every byte", "abcd", false, false, ReadEnd::complete, 0},
        {"the peer closes early", "ab", true, false, ReadEnd::endOfStream, 0},
        {"the peer goes silent", "ab", false, false, ReadEnd::stalled, 0},
        {"the descriptor is closed", "", false, true, ReadEnd::failed, EBADF},
    };
    for (const auto& testCase : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_TRUE(writeAll(ends[0], testCase.sent));
        // The two bytes already sent stay readable after the close, so the reader gets "ab" first
        // and then the end of the stream.
        if (testCase.peerCloses) ::close(ends[0]);
        if (testCase.readerClosed) ::close(ends[1]);
        // Four bytes are wanted in each case. Where only two arrive and the peer stays open, the
        // 50 ms limit ends the wait.
        ReadResult read = readExactly(ends[1], 4, std::chrono::milliseconds(50));
        EXPECT_EQ(read.end, testCase.end) << testCase.what;
        EXPECT_EQ(read.error, testCase.error) << testCase.what;
        EXPECT_EQ(static_cast<bool>(read), testCase.end == ReadEnd::complete) << testCase.what;
        // What arrived before the end is kept even when the read falls short; after a failure the
        // bytes are not compared.
        if (testCase.end != ReadEnd::failed) {
            EXPECT_EQ(read.bytes, testCase.sent) << testCase.what;
        }
        // Closes just the ends that the case left open, so no descriptor is closed twice.
        if (!testCase.peerCloses) ::close(ends[0]);
        if (!testCase.readerClosed) ::close(ends[1]);
    }
}

}  // namespace
}  // namespace velmo
