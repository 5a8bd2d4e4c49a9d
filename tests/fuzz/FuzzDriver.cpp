// Runs a fuzz target without libFuzzer, for builds made with a compiler that has none: every file
// of the given corpus folders, then a fixed number of mutations of them (bytes flipped, inserted,
// removed, blocks duplicated, cut short) from a fixed seed, so a run is bounded and repeatable.
//   driver [-runs=N] [-seed=N] CORPUS_DIR...
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace
{
using Bytes = std::vector<uint8_t>;

// The input being run, written to "fuzz-crash-input" in the working folder when it ends the
// process, so that it can become a regression seed.
const Bytes* current = nullptr;

extern "C" void saveCurrentInput (int signal)
{
    if (current != nullptr)
        if (FILE* f = std::fopen ("fuzz-crash-input", "wb"))
        {
            std::fwrite (current->data(), 1, current->size(), f);
            std::fclose (f);
            std::fprintf (stderr, "fuzz driver: input saved as fuzz-crash-input (%zu bytes)\n", current->size());
        }
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

Bytes mutate (Bytes input, std::mt19937& random)
{
    const auto pick = [&random] (size_t n) { return n == 0 ? size_t (0) : (size_t) (random() % n); };
    const int edits = 1 + (int) (random() % 8);
    for (int e = 0; e < edits; ++e)
    {
        switch (random() % 6)
        {
            case 0: if (! input.empty()) input[pick (input.size())] ^= (uint8_t) (1u << (random() % 8)); break;
            case 1: input.insert (input.begin() + (long) pick (input.size() + 1), (uint8_t) random()); break;
            case 2: if (! input.empty()) input.erase (input.begin() + (long) pick (input.size())); break;
            case 3: if (! input.empty()) input.resize (pick (input.size())); break;
            case 4:
                if (! input.empty())
                {
                    const size_t from = pick (input.size()), count = 1 + pick (std::min<size_t> (64, input.size() - from));
                    const Bytes block (input.begin() + (long) from, input.begin() + (long) (from + count));
                    input.insert (input.begin() + (long) pick (input.size() + 1), block.begin(), block.end());
                }
                break;
            default: if (! input.empty()) input[pick (input.size())] = "<>\"=/ 0.9-e\x00\xff"[random() % 14]; break;
        }
    }
    return input;
}
} // namespace

int main (int argc, char** argv)
{
    long runs = 10000;
    unsigned seed = 1;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "-runs=", 6) == 0)
            runs = std::atol (argv[i] + 6);
        else if (std::strncmp (argv[i], "-seed=", 6) == 0)
            seed = (unsigned) std::atol (argv[i] + 6);
        else if (std::filesystem::is_directory (argv[i]))
            for (const auto& entry : std::filesystem::directory_iterator (argv[i]))
            {
                std::ifstream in (entry.path(), std::ios::binary);
                corpus.emplace_back (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
            }
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);
    if (corpus.empty())
        corpus.emplace_back();

    for (int signal : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal (signal, saveCurrentInput);

    for (const auto& input : corpus)
    {
        current = &input;
        LLVMFuzzerTestOneInput (input.data(), input.size());
    }

    std::mt19937 random (seed);
    for (long run = 0; run < runs; ++run)
    {
        const auto input = mutate (corpus[(size_t) (random() % corpus.size())], random);
        current = &input;
        LLVMFuzzerTestOneInput (input.data(), input.size());
    }
    std::printf ("fuzz driver: %zu corpus inputs and %ld mutations ran clean\n", corpus.size(), runs);
    return 0;
}
