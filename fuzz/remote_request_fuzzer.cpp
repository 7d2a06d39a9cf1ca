// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the input is a request's payload as the command server
// receives it from a client it does not trust. What the decoder takes must
// encode back to the same bytes, and the words it yields must parse into a
// command or into one short line of error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/remote_protocol.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "remote request fuzzer: %s\n", what);
        std::abort();
    }
}

bool hasControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

void checkParse(const stashpad::RemoteRequest& request, std::size_t payloadSize) {
    using namespace stashpad;
    const ParsedCommand parsed = parseRemoteCommand(request.words);
    check(parsed.command.has_value() == parsed.error.empty(),
          "a parse gives either a command or an error");
    if (!parsed.command) {
        // The error goes to the client's standard error as one line; a word
        // quoted in it shows its control bytes as '?'.
        check(!hasControlByte(parsed.error), "an error is one line without control bytes");
        check(parsed.error.size() <= payloadSize + 128, "an error is about as long as a word");
        return;
    }
    const RemoteCommand& command = *parsed.command;
    switch (command.clip.kind) {
        case ClipChoice::Kind::Number:
            check(command.clip.number >= 1, "clip numbers count from 1");
            break;
        case ClipChoice::Kind::Name:
            check(!command.clip.name.empty(), "a clip's name is not empty");
            break;
        default:
            break;
    }
    if (command.mode) {
        check(captureModeName(*command.mode) != "unknown", "a mode set is a mode");
    }
    check(command.verb != Verb::History || command.history.filter.size() <= payloadSize,
          "a history filter is one of the words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stashpad;
    const std::string payload(reinterpret_cast<const char*>(data), size);

    // The frame header of a payload of any size reads back as that size.
    if (size >= FRAME_HEADER_SIZE) {
        const std::string_view header(payload.data(), FRAME_HEADER_SIZE);
        check(frameHeader(frameLength(header)) == header, "a frame header reads back");
    }

    const auto request = decodeRequest(payload);
    if (!request) {
        return 0;
    }
    std::size_t wordBytes = 0;
    for (const std::string& word : request->words) {
        check(word.find('\0') == std::string::npos, "words hold no NUL");
        wordBytes += word.size();
    }
    check(wordBytes + (request->input ? request->input->size() : 0) <= size,
          "a request is no larger than its payload");
    // Each payload spells one request only: decoding then encoding gives
    // back the same bytes, and the re-encoded payload decodes the same.
    const std::string encoded = encodeRequest(*request);
    check(encoded == payload, "a decoded request encodes to its payload");
    const auto again = decodeRequest(encoded);
    check(again && again->words == request->words && again->input == request->input,
          "an encoded request decodes as it was");

    if (!request->words.empty()) {
        checkParse(*request, size);
    }
    return 0;
}
