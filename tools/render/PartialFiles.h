#pragma once
#include <filesystem>

// Output files being written are temporary files until they are complete. This keeps a list of
// them that an interrupt (Ctrl-C, SIGTERM, SIGHUP) removes before the tool ends, so an output
// folder never keeps a half-written file.
namespace partial_files
{
// Installs the interrupt handlers; once per process, from main().
void removeOnInterrupt();

// Holds one temporary file on the list for its lifetime; false from isListed() when the list
// was full (the file is then still removed on every ordinary path, just not on an interrupt).
class Listing
{
public:
    explicit Listing (const std::filesystem::path& file);
    ~Listing();
    bool isListed() const { return slot >= 0; }

private:
    int slot = -1;
    Listing (const Listing&) = delete;
    Listing& operator= (const Listing&) = delete;
};
} // namespace partial_files
