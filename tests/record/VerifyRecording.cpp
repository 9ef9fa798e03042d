// korvane_record_verify FILE: compares every word of a recording made on the
// simulated board with what the board synthesises for it, and checks that
// the block numbers run without a gap. For measurements too long for a test
// (the 10^6-block recording at the top rate). Exit 0 when all is equal.
#include "RecordingCheck.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.h5\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const recording_check::Recording recording = recording_check::Read(path);
    if (!recording.error.empty()) {
        std::fprintf(stderr, "%s\n", recording.error.c_str());
        return 1;
    }
    uint64_t lost = 0;
    uint64_t gaps = 0;
    for (size_t row = 0; row < recording.blocks.size(); ++row) {
        lost += recording.blocks[row].lostBefore;
        if (row > 0 && recording.blocks[row].number != recording.blocks[row - 1].number + 1)
            ++gaps;
    }
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
    std::printf("%s: %zu blocks, %llu samples, %zu streams; %llu lost, %llu gaps in block numbers; "
                "%llu blocks and %llu words compared: %s\n",
                path.c_str(), recording.blocks.size(), (unsigned long long)recording.sampleCount,
                recording.streams.size(), (unsigned long long)lost, (unsigned long long)gaps,
                (unsigned long long)verdict.blocks, (unsigned long long)verdict.words,
                verdict.mismatch.empty() ? "every word equal" : verdict.mismatch.c_str());
    const bool whole = verdict.blocks == recording.blocks.size();
    return verdict.mismatch.empty() && whole && lost == 0 && gaps == 0 ? 0 : 1;
}
