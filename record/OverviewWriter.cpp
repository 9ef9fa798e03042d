/*
 * Stores the rows an OverviewBuilder completes in one HDF5 dataset per level, each growing at its
 * end. Create makes the group, its attributes and the empty datasets; WriteCompleted then passes
 * the builder's rows to WriteRows, directly when uncompressed, otherwise gathered into whole
 * chunks through pending_. writtenRows_ says where a level's next row goes, so WriteRows and
 * Rollback move it along with the dataset's extent. Rows in pending_ reach the file once their
 * chunk fills or a call finds finishing_ set; Close writes none.
 */
#include "record/OverviewWriter.h"

#include "platform/Hdf5Support.h"

#include <algorithm>

namespace record {

using namespace hdf5;

namespace {

// A row is 64 bytes; a level's chunk holds 256 rows (16 KiB) at level 0 and
// fewer above, where rows come 4^level times more slowly: a file's chunks
// begun and not yet filled then stay small.
hsize_t ChunkRows(int level) { return level == 0 ? 256 : level == 1 ? 64 : 16; }

constexpr int Dimensions = 3;

// The shape of `rows` rows: (rows, 2, 16), minimum then maximum.
std::array<hsize_t, Dimensions> Shape(hsize_t rows) { return {rows, 2, OverviewPositions}; }

// Serves to grow a level as well as to cut it back; the other two dimensions stay 2 and 16.
bool SetRows(hid_t dataset, uint64_t rows)
{
    const auto shape = Shape(rows);
    return H5Dset_extent(dataset, shape.data()) >= 0;
}

}  // namespace

struct OverviewWriter::Handles {
    Id group;
    std::array<Id, OverviewLevels> levels;
};

OverviewWriter::OverviewWriter() : h_(std::make_unique<Handles>()) {}

OverviewWriter::~OverviewWriter() { Close(); }

std::unique_ptr<OverviewWriter> OverviewWriter::Create(int64_t file, Compression compression, std::string& reason)
{
    std::unique_ptr<OverviewWriter> writer(new OverviewWriter);
    // A compressed chunk passes through its filters as a whole, so writing it in pieces could mean
    // compressing it more than once.
    writer->wholeChunks_ = compression != Compression::None;
    for (int level = 0; level < OverviewLevels; ++level)
        writer->pending_[size_t(level)].reserve(ChunkRows(level));
    Handles& h = *writer->h_;
    h.group = Id(H5Gcreate2(file, "overview", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    // What a reader needs to find a row's words without this program's
    // headers: row j of level k covers words [j, j + 1) * base_words *
    // factor^k * positions of /samples.
    if (!h.group.ok() || !WriteAttribute(h.group.get(), "positions", uint32_t(OverviewPositions)) ||
        !WriteAttribute(h.group.get(), "base_words", uint32_t(OverviewSpan(0))) ||
        !WriteAttribute(h.group.get(), "factor", uint32_t(OverviewSpan(1) / OverviewSpan(0))) ||
        !WriteAttribute(h.group.get(), "levels", uint32_t(OverviewLevels))) {
        reason = Hdf5Reason();
        return nullptr;
    }
    const auto empty = Shape(0);
    const std::array<hsize_t, Dimensions> unlimited = {H5S_UNLIMITED, 2, OverviewPositions};
    // Zero rows now, no limit later: HDF5 allows an unlimited dimension only in a chunked dataset,
    // hence the chunk shape set below.
    Id space = Space(H5Screate_simple(Dimensions, empty.data(), unlimited.data()));
    for (int level = 0; level < OverviewLevels; ++level) {
        Id create = Plist(H5Pcreate(H5P_DATASET_CREATE));
        const auto chunk = Shape(ChunkRows(level));
        H5Pset_chunk(create.get(), Dimensions, chunk.data());
        SetCompression(create.get(), compression);
        // The name is a path from `file`, "overview/level_0", so the group must exist by now: the
        // default link properties create no missing groups.
        h.levels[size_t(level)] = Id(H5Dcreate2(file, OverviewDataset(level).c_str(), H5T_STD_U16LE, space.get(),
                                                H5P_DEFAULT, create.get(), H5P_DEFAULT),
                                     H5Dclose);
        if (!h.levels[size_t(level)].ok()) {
            // Read before the return closes `create` and the writer's handles, as those calls
            // clear the error stack.
            reason = Hdf5Reason();
            return nullptr;
        }
    }
    return writer;
}

bool OverviewWriter::HasBacklog() const
{
    // The builder holds 4,096 rows of level 0 (and as many words' worth
    // above) without growing; a piece adds at most 1,024.
    static_assert(MaxPiece / OverviewRowWords(0) == 1024);
    // Half of what level 0 reserves: from at most 2,047 rows, one more piece leads to 3,071, still
    // under 4,096. Higher levels gain rows more slowly, so level 0 alone decides.
    return builder_.Completed(0).size() >= 2048;
}

bool OverviewWriter::WriteCompleted(std::string& reason)
{
    for (int level = 0; level < OverviewLevels; ++level) {
        std::span<const OverviewRow> rows = builder_.Completed(level);
        if (!wholeChunks_) {
            if (!WriteRows(level, rows, reason))
                return false;
            continue;
        }
        const size_t chunk = ChunkRows(level);
        std::vector<OverviewRow>& pending = pending_[size_t(level)];
        // The chunk begun at an earlier call first.
        if (!pending.empty()) {
            // With 200 rows of level 0 pending and 100 new ones, 56 fill the chunk of 256 and are
            // written; the other 44 become the new pending rows. If the chunk stays unfilled,
            // `rows` is empty from here on.
            const size_t take = std::min(chunk - pending.size(), rows.size());
            pending.insert(pending.end(), rows.begin(), rows.begin() + ptrdiff_t(take));
            rows = rows.subspan(take);
            if (pending.size() == chunk || finishing_) {
                if (!WriteRows(level, pending, reason))
                    return false;
                pending.clear();
            }
        }
        // When finishing, the last partial chunk goes out too and nothing stays pending.
        const size_t whole = finishing_ ? rows.size() : rows.size() / chunk * chunk;
        if (!WriteRows(level, rows.first(whole), reason))
            return false;
        pending.insert(pending.end(), rows.begin() + ptrdiff_t(whole), rows.end());
    }
    // `rows` only views the builder's memory, so it is cleared after every level has been written
    // or copied to pending_.
    builder_.Taken();
    return true;
}

bool OverviewWriter::WriteRows(int level, std::span<const OverviewRow> rows, std::string& reason)
{
    if (rows.empty())
        return true;
    const hid_t dataset = h_->levels[size_t(level)].get();
    const uint64_t at = writtenRows_[size_t(level)];
    // The extent grows before the file space is fetched, since a space fetched earlier would not
    // include the new rows. With 256 rows written and 64 to add, it becomes 320 and the selection
    // starts at row 256.
    if (!SetRows(dataset, at + rows.size())) {
        reason = Hdf5Reason();
        return false;
    }
    const std::array<hsize_t, Dimensions> start = {at, 0, 0};
    const auto count = Shape(rows.size());
    Id fileSpace = Space(H5Dget_space(dataset));
    Id memorySpace = Space(H5Screate_simple(Dimensions, count.data(), nullptr));
    if (!fileSpace.ok() || !memorySpace.ok() ||
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr) < 0 ||
        H5Dwrite(dataset, H5T_NATIVE_UINT16, memorySpace.get(), fileSpace.get(), H5P_DEFAULT, rows.data()) < 0) {
        reason = Hdf5Reason();
        return false;
    }
    // Advanced only on success, so that after a failure it still marks the end of the rows
    // written.
    writtenRows_[size_t(level)] = at + rows.size();
    return true;
}

void OverviewWriter::Rollback(bool toNothing)
{
    for (int level = 0; level < OverviewLevels; ++level) {
        const uint64_t rows = toNothing ? 0 : flushedRows_[size_t(level)];
        if (h_->levels[size_t(level)].ok())
            SetRows(h_->levels[size_t(level)].get(), rows);
        // The next write starts at this row, so it has to follow the cut.
        writtenRows_[size_t(level)] = rows;
    }
}

void OverviewWriter::Close()
{
    // Reset leaves each identifier invalid, so the destructor's call after an explicit Close does
    // nothing.
    for (Id& level : h_->levels)
        level.Reset();
    h_->group.Reset();
}

uint64_t OverviewWriter::ChunkBytes()
{
    // One chunk of every level: 256 + 64 + 7 * 16 = 432 rows of 64 bytes, 27,648 bytes.
    uint64_t bytes = 0;
    for (int level = 0; level < OverviewLevels; ++level)
        bytes += ChunkRows(level) * sizeof(OverviewRow);
    return bytes;
}

}  // namespace record
