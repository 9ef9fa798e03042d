// The recorder's writer thread at a seam of a split recording: when a block
// begins a new part, and the change from one part to the next. Every block
// stays in the ring until a part holds it, so none is lost or written twice
// at a seam.
#include "record/Recorder.h"

namespace record {

namespace {

// Room left in a part under its size for what SizeBound does not count:
// what closing it writes (the datasets' indexes, the attribute
// closed_cleanly), the indexes' growth, and what a compressor adds to the
// words since the last flush when it cannot make them smaller (deflate at
// most 0.03 %, LZ4 0.4 %).
uint64_t Margin(uint64_t partBytes) { return (64 << 10) + partBytes / 100; }

}  // namespace

bool Recorder::EndsPart(const BlockHeader& header, size_t index, uint64_t batchWords) const
{
    // A part takes its first block whatever its size or time: a block that
    // does not fit in a part of its own (README.md, "Split recordings") has
    // one larger than the size rather than being lost.
    if (index == 0 && file_->Blocks() == 0)
        return false;
    if (split_.nanoseconds > 0 && header.monotonicNs - partFirstNs_ >= split_.nanoseconds)
        return true;
    // The size is the part's file on the disk, compressed or not, counted
    // from above: its size at the last flush, and what came since, this
    // batch and the block as if uncompressed.
    return split_.bytes > 0 &&
           file_->SizeBound(batchWords + header.words, index + 1) + Margin(split_.bytes) > split_.bytes;
}

bool Recorder::NextPart()
{
    // The part is finished as a recording on its own is: flushed, closed,
    // marked closed_cleanly and synced.
    if (!file_->Close())
        return false;
    const SeriesPlace next{series_.id, series_.part + 1};
    std::string error;
    std::unique_ptr<RecordingFile> part =
        RecordingFile::Create(PartPath(seriesPath_, next.part), info_, compression_, existing_, error, next,
                              options_.overview);
    if (!part) {
        partError_ = error;
        return false;
    }
    part->SetDurable(options_.durable);
    earlier_.blocks += file_->Blocks();
    earlier_.samples += file_->Samples();
    earlier_.bytes += file_->SizeOnDisk();
    earlier_.syncNs += file_->SyncNanoseconds();
    file_ = std::move(part);
    series_ = next;
    // The new part's /streams starts again: its first block's stream is its
    // row 0. Its overview, a builder of its own, covers its own /samples.
    hasStreamRow_ = false;
    hasResolved_ = false;
    streamRows_ = 0;
    {
        std::lock_guard guard(lock_);
        partPath_ = file_->Path();
        parts_ = next.part;
    }
    return true;
}

}  // namespace record
