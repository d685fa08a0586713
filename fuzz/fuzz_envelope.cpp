// The envelope decoder on arbitrary bytes: it may refuse them, never crash,
// hang or leak.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)velmo::decodeRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        // A refusal is an answer.
    }
    return 0;
}
