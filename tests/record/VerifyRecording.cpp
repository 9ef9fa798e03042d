// korvane_record_verify FILE...: compares every word of a recording made on
// the simulated board with what the board synthesises for it, and checks
// that the block numbers run without a gap. The parts of a split recording
// are given in order (run_0001.h5 run_0002.h5 ...): each part's stream goes
// on where the part before left it, and the numbers run on across the
// seams. For measurements too long for a test (the 10^6-block recording at
// the top rate). Exit 0 when all is equal.
#include "RecordingCheck.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.h5 [NEXT_PART.h5...]\n", argv[0]);
        return 2;
    }
    bool allEqual = true;
    uint64_t wordsBefore = 0;  // words of the series' parts before this one
    bool hasLast = false;
    uint64_t lastNumber = 0;
    for (int argument = 1; argument < argc; ++argument) {
        const std::string path = argv[argument];
        const recording_check::Recording recording = recording_check::Read(path);
        if (!recording.error.empty()) {
            std::fprintf(stderr, "%s\n", recording.error.c_str());
            return 1;
        }
        uint64_t lost = 0;
        uint64_t gaps = 0;
        for (size_t row = 0; row < recording.blocks.size(); ++row) {
            lost += recording.blocks[row].lostBefore;
            const uint64_t number = recording.blocks[row].number;
            if (hasLast && number != lastNumber + 1)
                ++gaps;
            hasLast = true;
            lastNumber = number;
        }
        const recording_check::Verdict verdict = recording_check::CompareWithBoard(path, wordsBefore);
        std::printf("%s: %zu blocks, %llu samples, %zu streams; %llu lost, %llu gaps in block numbers; "
                    "%llu blocks and %llu words compared: %s\n",
                    path.c_str(), recording.blocks.size(), (unsigned long long)recording.sampleCount,
                    recording.streams.size(), (unsigned long long)lost, (unsigned long long)gaps,
                    (unsigned long long)verdict.blocks, (unsigned long long)verdict.words,
                    verdict.mismatch.empty() ? "every word equal" : verdict.mismatch.c_str());
        const bool whole = verdict.blocks == recording.blocks.size();
        allEqual = allEqual && verdict.mismatch.empty() && whole && lost == 0 && gaps == 0;
        wordsBefore += recording.sampleCount;
    }
    return allEqual ? 0 : 1;
}
