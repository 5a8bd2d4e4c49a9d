#pragma once
#include <clap/stream.h>
#include <juce_core/juce_core.h>
#include <optional>

// Moving the state chunk through the host's streams. A host stream may take or give fewer bytes
// than asked for on each call, so both directions loop until the whole chunk has passed.
namespace kelvane::clap
{
// Writes all of `data`; false when the stream reports an error or stops taking bytes.
bool writeWholeChunk (const clap_ostream_t& stream, const juce::MemoryBlock& data);

// Reads one state chunk: its 8-byte envelope header, the text length the header states and, when
// present, the terminating zero byte; nothing beyond. Empty when the stream fails or ends early,
// or when the header is not a chunk's (another magic, a length of zero or above the text limit).
// What it returns still has to pass the chunk decoder.
std::optional<juce::MemoryBlock> readOneChunk (const clap_istream_t& stream);
} // namespace kelvane::clap
