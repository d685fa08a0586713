#include <gtest/gtest.h>

#include "protocol/ipc_framing.h"

namespace velmo {
namespace {

TEST(IPCFraming, lengthIsFourBigEndianBytesBeforeThePayload) {
    EXPECT_EQ(IPCFraming::encodeFrame("{}"), std::string("\0\0\0\x02{}", 6));
    EXPECT_EQ(IPCFraming::encodeFrame(""), std::string(4, '\0'));
    std::string large(0x01020304, 'a');
    std::string frame = IPCFraming::encodeFrame(large);
    EXPECT_EQ(frame.substr(0, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(IPCFraming::decodeLength(frame), 0x01020304u);
}

TEST(IPCFraming, lengthsAboveTwoToTheThirtyFirstDecodeUnsigned) {
    EXPECT_EQ(IPCFraming::decodeLength("\xff\xff\xff\xff"), 0xFFFFFFFFu);
    EXPECT_EQ(IPCFraming::decodeLength(std::string("\x80\0\0\0", 4)), 0x80000000u);
}

}  // namespace
}  // namespace velmo
