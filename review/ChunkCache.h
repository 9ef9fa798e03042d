// Decoded pieces of the files, kept between calls: a pan or a zoom reads
// mostly what the last call read, and 16 channels' columns read the same
// rows. Pieces of 65,536 words of /samples (one HDF5 chunk) or 4,096 rows of
// an overview level; the least recently used go when the budget is spent.
#pragma once

#include "record/RecordingReader.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace review {

class ChunkCache {
public:
    static constexpr uint64_t SampleChunk = uint64_t(1) << 16;  // words
    static constexpr uint64_t RowChunk = 4096;                  // overview rows

    explicit ChunkCache(size_t budgetBytes = size_t(64) << 20) : budget_(budgetBytes) {}

    // Word `word` of part `part`'s /samples and how many follow it in the
    // same piece (at least 1); null with `error` when the read fails.
    const uint16_t* Words(record::RecordingReader& file, size_t part, uint64_t word, uint64_t& available, std::string& error);
    // Row `row` of `level` and how many rows follow it in the same piece.
    const record::OverviewRow* Rows(record::RecordingReader& file, size_t part, int level, uint64_t row, uint64_t& available,
                                    std::string& error);
    // Forgets the pieces of `part` (its overview changed).
    void Forget(size_t part);

private:
    struct Key {
        size_t part;
        int level;  // -1: /samples
        uint64_t chunk;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            return std::hash<uint64_t>()(key.chunk * 1315423911u ^ (uint64_t(key.part) << 8) ^ uint64_t(key.level + 1));
        }
    };
    struct Entry {
        Key key;
        std::vector<uint16_t> words;            // samples
        std::vector<record::OverviewRow> rows;  // or rows
        uint64_t count = 0;                     // words or rows held: fewer at a file's end

        size_t Bytes() const { return words.size() * sizeof(uint16_t) + rows.size() * sizeof(record::OverviewRow); }
    };
    // The piece `key` holding at least `need` items when the file has them.
    Entry* Fetch(record::RecordingReader& file, const Key& key, uint64_t need, std::string& error);

    size_t budget_;
    size_t used_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace review
