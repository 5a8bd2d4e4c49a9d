#pragma once
#include <filesystem>

// Output files being written are temporary files until they are complete. This keeps a list of
// them that every signal which would end the process removes before it ends (Ctrl-C, SIGTERM,
// SIGHUP, SIGQUIT, an abort, a crash, ...), so an output folder never keeps a half-written file.
// Signals that would end the tool for a reason it can report instead are ignored: a closed pipe
// on stdout or stderr (the write fails with EPIPE) and a file size limit (the write fails with
// EFBIG).
namespace partial_files
{
// Installs the signal handlers; once per process, from main(). A signal some other part of the
// process already handles (a sanitizer's crash report) keeps its handler.
void removeOnSignals();

// Holds one temporary file on the list for its lifetime; false from isListed() when the list
// was full (the file is then still removed on every ordinary path, just not on a signal).
class Listing
{
public:
    explicit Listing (const std::filesystem::path& file);
    ~Listing();
    bool isListed() const { return slot >= 0; }

    // Creates the file (open() with O_CREAT added to `flags`): a descriptor, or -1 with errno set.
    // Once a signal is ending the process it creates nothing (EINTR), so the signal's clean-up
    // cannot miss a file created while it runs.
    int create (int flags, int mode);

private:
    std::filesystem::path path;
    int slot = -1;
    Listing (const Listing&) = delete;
    Listing& operator= (const Listing&) = delete;
};
} // namespace partial_files
