/*
 * Words and Rows split a position into a piece number and an offset, and both get the piece from
 * Fetch, which answers from memory or reads the file. The list owns the pieces in order of use,
 * index_ finds them by key, and used_ is the sum of their Bytes(), so the three must change
 * together. The pointers handed out lead into a piece's own vector and hold only until a later
 * Fetch or Forget drops that piece.
 */
#include "review/ChunkCache.h"

#include <algorithm>

namespace review {

ChunkCache::Entry* ChunkCache::Fetch(record::RecordingReader& file, const Key& key, uint64_t need, std::string& error)
{
    const bool samples = key.level < 0;
    const uint64_t size = samples ? SampleChunk : RowChunk;
    const uint64_t total = samples ? file.SampleCount() : file.OverviewRows(key.level);
    const uint64_t first = key.chunk * size;
    // With 70,000 words, chunk 1 starts at 65,536 and holds 4,464; chunk 2 starts past the end and
    // holds 0.
    const uint64_t count = first < total ? std::min(size, total - first) : 0;
    if (auto found = index_.find(key); found != index_.end()) {
        Entry& entry = *found->second;
        // A piece read at a file's end is read again once the file holds more.
        if (entry.count >= need || entry.count >= count) {
            // Splicing relinks the node without moving it, so the iterator in index_ stays valid.
            entries_.splice(entries_.begin(), entries_, found->second);
            return &entry;
        }
        used_ -= entry.Bytes();
        entries_.erase(found->second);
        index_.erase(found);
    }
    // The callers pass offset + 1 as `need`, so passing this test guarantees them at least one
    // available item.
    if (count < need) {
        error = "cannot read " + file.Path() + ": it holds less than its rows say";
        return nullptr;
    }
    Entry entry{key, {}, {}, count};
    if (samples)
        entry.words.resize(size_t(count));
    else
        entry.rows.resize(size_t(count));
    const bool ok = samples ? file.ReadSamples(first, entry.words, error)
                            : file.ReadOverview(key.level, first, entry.rows, error);
    // Nothing has been added yet, so a failed read leaves no half-filled piece behind.
    if (!ok)
        return nullptr;
    used_ += entry.Bytes();
    entries_.push_front(std::move(entry));
    index_[key] = entries_.begin();
    // The newest piece stays even when it alone exceeds the budget, because its address is
    // returned below.
    while (used_ > budget_ && entries_.size() > 1) {
        Entry& last = entries_.back();
        used_ -= last.Bytes();
        index_.erase(last.key);
        entries_.pop_back();
    }
    return &entries_.front();
}

const uint16_t* ChunkCache::Words(record::RecordingReader& file, size_t part, uint64_t word, uint64_t& available, std::string& error)
{
    const Key key{part, -1, word / SampleChunk};
    const uint64_t offset = word % SampleChunk;
    Entry* entry = Fetch(file, key, offset + 1, error);
    if (!entry)
        return nullptr;
    available = entry->count - offset;
    return entry->words.data() + offset;
}

const record::OverviewRow* ChunkCache::Rows(record::RecordingReader& file, size_t part, int level, uint64_t row,
                                            uint64_t& available, std::string& error)
{
    const Key key{part, level, row / RowChunk};
    const uint64_t offset = row % RowChunk;
    Entry* entry = Fetch(file, key, offset + 1, error);
    if (!entry)
        return nullptr;
    available = entry->count - offset;
    return entry->rows.data() + offset;
}

void ChunkCache::Forget(size_t part)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->key.part == part) {
            used_ -= it->Bytes();
            index_.erase(it->key);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace review
