/*
 * Decompresses a whole Brotli buffer in one call with the library's streaming decoder, collecting
 * the output through a fixed stack buffer.
 */
#include <brotli/decode.h>

#include "app/brotli.hpp"

namespace olvary {

std::optional<std::string> brotli_decode(std::string_view packed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(packed.data());
    size_t avail_in = packed.size();
    BrotliDecoderResult result;
    // Each round takes up to 4096 bytes. Only a full buffer repeats the loop, so truncated input
    // (needs more input) also ends it and yields nothing.
    do {
        uint8_t buffer[4096];
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // The state is freed before the result is checked, so both outcomes release it.
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace olvary
