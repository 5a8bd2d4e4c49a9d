#pragma once
#include <chrono>
#include <filesystem>
#include <string>

// Opens an input for reading from its start, as a descriptor of a regular file. A pipe or FIFO
// (`/dev/stdin` in a pipeline, a named pipe) can be read only once, from the front, but an input
// is read more than once (its header, its container's sizes, each --duration loop; a batch's plan
// before its render) and some decoders seek: so a pipe is read once, to its end, into an unnamed
// temporary file in $TMPDIR (else /tmp), which vanishes with the process, and every later open of
// the same name gets that file again.
//
// Opening a FIFO does not wait for a writer; reading it waits at most `writerWait` for one to
// connect. Other kinds of file (terminals, devices, sockets) are refused.

constexpr std::chrono::seconds kFifoWriterWait { 5 };

struct OpenedInput
{
    int descriptor = -1; // owned by the caller; -1 on failure
    bool fromPipe = false;
};

OpenedInput openInput (const std::filesystem::path& path, std::string& error,
                       std::chrono::milliseconds writerWait = kFifoWriterWait);
