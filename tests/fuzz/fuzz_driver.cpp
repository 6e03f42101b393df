// Runs the fuzz targets of a test build without libFuzzer: `PROGRAM NAME
// [--runs=N] [CORPUS...]` feeds the target NAME of the program (a folder's
// targets share one, cmake/qv.cmake) every file of the given corpus
// directories (or files) first, then a fixed number of seeded mutations of
// them (byte flips, insertions, deletions, splices, truncations).
// Deterministic, so a failure reproduces; the sanitizers of the build catch
// what goes wrong.
#include "qv_fuzz_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Serves both the help request, which prints to stdout, and a missing target, which prints to
// stderr. The names come from the table linked into the program, so the list shows what this
// binary can run.
void Usage(FILE* out, const char* program) {
    std::fprintf(out,
                 "Usage: %s TARGET [--runs=N] [CORPUS...]\n"
                 "Feeds the fuzz target TARGET every file of the CORPUS folders (or files),\n"
                 "then N seeded mutations of them (default 10000). Targets:\n",
                 program);
    for (size_t i = 0; i < g_nQvFuzzTargets; ++i) std::fprintf(out, "  %s\n", g_aQvFuzzTargets[i].name);
}

// Applies one to four random edits to b in place. An earlier step may leave b empty, so every case
// that indexes or erases tests for that again; only insertion and splicing can make an empty input
// grow.
void Mutate(Bytes& b, std::mt19937& rng, const std::vector<Bytes>& corpus) {
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 7) {
            case 0:
                if (!b.empty()) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (!b.empty()) b[rng() % b.size()] = uint8_t(rng());
                break;
            case 2: b.insert(b.begin() + long(b.empty() ? 0 : rng() % (b.size() + 1)), uint8_t(rng())); break;
            case 3:
                if (!b.empty()) b.erase(b.begin() + long(rng() % b.size()));
                break;
            case 4:
                // The new size is below the old one, so this cuts at least one byte and may cut
                // all of them.
                if (!b.empty()) b.resize(rng() % b.size());
                break;
            case 5: {
                static const uint8_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, '%', '"', '\\', '<', '\n', '[', '='};
                if (!b.empty()) b[rng() % b.size()] = interesting[rng() % sizeof interesting];
                break;
            }
            default:
                if (!corpus.empty()) {
                    const Bytes& other = corpus[rng() % corpus.size()];
                    if (!other.empty()) {
                        const size_t from = rng() % other.size();
                        // The length stays within what follows from: with 10 bytes and from = 7 it
                        // is 1 to 3, so the copied range ends at 10 at the latest. The source must
                        // not be b itself, since vector::insert forbids a range into its own
                        // vector; main passes a copy.
                        const size_t len = 1 + rng() % (other.size() - from);
                        const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
                        b.insert(b.begin() + long(at), other.begin() + long(from), other.begin() + long(from + len));
                    }
                }
                break;
        }
        // The shift binds tighter than the comparison, so the cap is 65536 bytes. Checking after
        // each step keeps repeated splices from piling up.
        if (b.size() > 1 << 16) b.resize(1 << 16);
    }
}
}  // namespace

int main(int argc, char** argv) {
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    const char* program = name.c_str();
    if (argc < 2) {
        Usage(stderr, program);
        return 2;
    }
    const std::string_view wanted(argv[1]);
    if (wanted == "--help" || wanted == "-h") {
        Usage(stdout, program);
        return 0;
    }
    const QvFuzzTarget* const end = g_aQvFuzzTargets + g_nQvFuzzTargets;
    const QvFuzzTarget* const target =
        std::find_if(g_aQvFuzzTargets, end, [&](const QvFuzzTarget& t) { return wanted == t.name; });
    if (target == end) {
        std::fprintf(stderr, "%s: no fuzz target named '%s' (see --help)\n", program, argv[1]);
        return 2;
    }
    long runs = 10000;
    std::vector<Bytes> corpus;
    for (int i = 2; i < argc; ++i) {
        if (strncmp(argv[i], "--runs=", 7) == 0) {
            // A later --runs replaces an earlier one, and --runs=0 replays the corpus without
            // mutations.
            runs = strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", program, argv[i]);
            return 2;
        }
        std::error_code ec;
        const std::filesystem::path dir(argv[i]);
        if (std::filesystem::is_regular_file(dir, ec)) {
            std::ifstream in(dir, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            continue;
        }
        if (!std::filesystem::is_directory(dir, ec)) continue;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        // Directory iteration order is unspecified. Sorting fixes each file's corpus index, which
        // the seeded picks below depend on.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    const auto fuzz = target->entry;
    // The unchanged inputs run first. An empty file arrives with size 0 and possibly a null
    // pointer.
    for (const Bytes& b : corpus) fuzz(b.data(), b.size());
    // One generator feeds all runs, so an input depends on every draw before it: reproducing a
    // failure takes the same corpus in the same argument order, replayed from the first run.
    std::mt19937 rng(12345);
    for (long r = 0; r < runs; ++r) {
        Bytes b;
        // About one run in eight starts from up to 63 random bytes instead of a corpus entry; with
        // no corpus, every run does.
        if (!corpus.empty() && rng() % 8 != 0) {
            b = corpus[rng() % corpus.size()];
        } else {
            b.resize(rng() % 64);
            for (auto& x : b) x = uint8_t(rng());
        }
        Mutate(b, rng, corpus);
        fuzz(b.data(), b.size());
    }
    // Reached only if no target call ended the process, as Fail does by aborting; the entry's
    // return value is not looked at.
    printf("fuzz: %s: %zu corpus inputs, %ld mutations, no failure\n", target->name, corpus.size(), runs);
    return 0;
}
