/*
 * Loads a recorded HDF5 file for replay and serves its sample words to a stream from memory.
 * ReadReplay checks the file in steps, ReadFirstStream takes rate and configuration from the first
 * stream row, and ReplaySamples::Open then takes over the HDF5 handles and reads piece 0. A stream
 * calls ReadAheadFrom before it plays and Copy for its words; a piece that is not ready is
 * requested through wanted_, and Copy sleeps on cv_ until RunReader has settled it. Slot states
 * and the window change only under mu_, while the file reads themselves run outside it.
 */
#include "replay.h"

#include "environment.h"

#include "platform/Hdf5Support.h"

#include <hdf5.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <type_traits>
#include <utility>

namespace veldox_sim::internal {

static_assert(std::is_same_v<hid_t, int64_t>, "replay.h keeps HDF5 identifiers as int64_t");

namespace {

using hdf5::Hdf5Reason;

// Shortest text that reads back as the same double: 63000, 1e+12, inf.
std::string Number(double value)
{
    // The longest shortest form of a double has 24 characters, such as -2.2250738585072014e-308,
    // so 32 always suffice and the result needs no error check.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

// What a dataset of `type` holds, for a warning.
std::string TypeText(hid_t type)
{
    const std::string bits = std::to_string(H5Tget_size(type) * 8) + "-bit ";
    // Only big-endian is spelled out: without it, a refused big-endian file would be described as
    // holding the very 16-bit unsigned integers that are wanted.
    const std::string order = H5Tget_order(type) == H5T_ORDER_BE ? "big-endian " : "";
    switch (H5Tget_class(type)) {
    case H5T_INTEGER:
        // An integer may use fewer bits than it is stored in: 12 bits kept in 2 bytes give "16-bit
        // integers with 12 bits of value".
        if (H5Tget_precision(type) != H5Tget_size(type) * 8 || H5Tget_offset(type) != 0)
            return order + bits + "integers with " + std::to_string(H5Tget_precision(type)) + " bits of value";
        return order + bits + (H5Tget_sign(type) == H5T_SGN_NONE ? "unsigned" : "signed") + " integers";
    case H5T_FLOAT: return order + bits + "floats";
    case H5T_STRING: return "strings";
    case H5T_COMPOUND: return "compound rows";
    case H5T_ARRAY: return "arrays";
    case H5T_ENUM: return "enumerations";
    default: return "values of another kind";
    }
}

// Called once a regular file is ruled out. Symbolic links need no case, because the open has
// already followed them to their target.
const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Opens `path` with HDF5 if it is a regular file, never opening anything
// else: a FIFO would block the open until a writer came. The file is looked
// at through a descriptor opened without blocking, then HDF5 opens that
// same file through /proc, so a path swapped meanwhile changes nothing.
hid_t OpenRegularFile(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::string("not readable (") + std::strerror(errno) + ")";
        return H5I_INVALID_HID;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st starts zeroed, so a mode of 0 means that fstat failed and there is no kind to name.
        why = st.st_mode ? std::string(FileKind(st.st_mode)) + ", not a regular file" : "not a regular file";
        ::close(fd);
        return H5I_INVALID_HID;
    }
    const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
    const bool procMounted = ::access(viaFd.c_str(), F_OK) == 0;
    // The descriptor has to stay open until H5Fopen returns, since its name under /proc exists
    // only that long. HDF5 holds its own descriptor afterwards, so this one can be closed.
    const hid_t file = H5Fopen(procMounted ? viaFd.c_str() : path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ::close(fd);
    if (file < 0) why = "not a readable HDF5 file";
    return file;
}

// The words of /samples, opened with a chunk cache that holds a whole chunk
// (up to 64 MiB), so that pieces cut from one chunk inflate it once.
hid_t OpenSamples(hid_t file)
{
    // Stays 0 for a dataset that is not chunked, which leaves the default cache in place below.
    hsize_t chunkWords = 0;
    {
        // The cache size is fixed when a dataset is opened, so the dataset is opened once to learn
        // its chunk size, closed at the end of this block, and opened again with the cache that
        // fits.
        hdf5::Id set(H5Dopen2(file, "/samples", H5P_DEFAULT), H5Dclose);
        if (!set.ok()) return H5I_INVALID_HID;
        hdf5::Id create(H5Dget_create_plist(set.get()), H5Pclose);
        // Asking for one dimension keeps HDF5 from writing past chunkWords when the dataset has
        // more; ReadReplay refuses such a dataset afterwards.
        if (create.ok() && H5Pget_layout(create.get()) == H5D_CHUNKED) H5Pget_chunk(create.get(), 1, &chunkWords);
    }
    constexpr hsize_t kDefaultCacheBytes = 1 << 20;
    constexpr hsize_t kMaxCacheBytes = 64 << 20;
    const hsize_t chunkBytes = chunkWords * 2;
    hdf5::Id access(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
    // A chunk of 65,536 words is 131,072 bytes and fits the default 1 MiB. One of 1,000,000 words
    // is 2,000,000 bytes, so the cache is raised to exactly that size.
    if (access.ok() && chunkBytes > kDefaultCacheBytes && chunkBytes <= kMaxCacheBytes)
        H5Pset_chunk_cache(access.get(), H5D_CHUNK_CACHE_NSLOTS_DEFAULT, chunkBytes, H5D_CHUNK_CACHE_W0_DEFAULT);
    return H5Dopen2(file, "/samples", access.ok() ? access.get() : H5P_DEFAULT);
}

// The first row of /streams, read by member name, so that a file of any
// layout version with these members is read alike.
struct StreamRow {
    double rateHz = 0;
    model::Config config{};
    uint8_t configKnown = 1;  // layout 2; a file without the member knew its configuration
};

// Fills the replay's rate and configuration from the first row of /streams;
// false with `why` set when the row cannot be replayed. A file without
// /streams, or without a row in it, leaves the rate to the start call.
bool ReadFirstStream(hid_t file, Replay& replay, std::string& why)
{
    // A failed lookup (negative) counts like a missing link (0). Returning here leaves
    // replay.config empty, and by that Library::Start knows to use the caller's rate and the
    // board's own configuration.
    if (H5Lexists(file, "/streams", H5P_DEFAULT) <= 0) return true;
    hdf5::Id set(H5Dopen2(file, "/streams", H5P_DEFAULT), H5Dclose);
    hdf5::Id type(set.ok() ? H5Dget_type(set.get()) : H5I_INVALID_HID, H5Tclose);
    hdf5::Id space(set.ok() ? H5Dget_space(set.get()) : H5I_INVALID_HID, H5Sclose);
    hsize_t rows = 0;
    if (!type.ok() || H5Tget_class(type.get()) != H5T_COMPOUND || !space.ok() ||
        H5Sget_simple_extent_ndims(space.get()) != 1 || H5Sget_simple_extent_dims(space.get(), &rows, nullptr) < 0) {
        why = "a file whose /streams is not a table of streams";
        return false;
    }
    if (rows == 0) return true;
    for (const char* member : {"rate_hz", "config"}) {
        if (H5Tget_member_index(type.get(), member) < 0) {
            why = std::string("a recording whose /streams has no ") + member;
            return false;
        }
    }
    const bool hasConfigKnown = H5Tget_member_index(type.get(), "config_known") >= 0;

    const hsize_t configBytes = model::kConfigBytes;
    hdf5::Id configType(H5Tarray_create2(H5T_NATIVE_UINT8, 1, &configBytes), H5Tclose);
    // HDF5 matches the members of this memory type to the file's by name and converts them, so
    // their order, their offsets and further members in the file do not matter.
    hdf5::Id rowType(H5Tcreate(H5T_COMPOUND, sizeof(StreamRow)), H5Tclose);
    H5Tinsert(rowType.get(), "rate_hz", HOFFSET(StreamRow, rateHz), H5T_NATIVE_DOUBLE);
    H5Tinsert(rowType.get(), "config", HOFFSET(StreamRow, config), configType.get());
    // When the file lacks this member it must stay out of the memory type; the read then leaves
    // configKnown at its initial 1.
    if (hasConfigKnown) H5Tinsert(rowType.get(), "config_known", HOFFSET(StreamRow, configKnown), H5T_NATIVE_UINT8);
    const hsize_t first = 0;
    const hsize_t one = 1;
    hdf5::Id memory(H5Screate_simple(1, &one, nullptr), H5Sclose);
    StreamRow row;
    // Selects row 0 alone, however many streams the table lists.
    if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &first, nullptr, &one, nullptr) < 0 ||
        H5Dread(set.get(), rowType.get(), memory.get(), space.get(), H5P_DEFAULT, &row) < 0) {
        why = "a file whose /streams cannot be read (" + Hdf5Reason() + ")";
        return false;
    }

    // After a re-enumeration without a SetConfig the board ran with its
    // power-on configuration, whatever the row holds.
    const model::Config config = row.configKnown ? row.config : model::DefaultConfig();
    // Has to come before Layout, which derives the channels per tick from these bytes. In byte 18,
    // 0xF0 passes (first 0, last 15), while 0x0F is refused because the last channel would lie
    // below the first.
    if (!model::ValidConfig(config.data())) {
        why = "a recording whose first stream's config is not one the board takes";
        return false;
    }
    const uint32_t perTick = model::Layout(config).samplesPerTick;
    const double slowestHz = model::ClockOf(model::kMaxDivider).hz;
    const std::string rate = "a recording at " + Number(row.rateHz) + " Hz";
    // 0 is the recorder's "not known": the start call's rate is used.
    if (row.rateHz == 0.0) {
        replay.rateHz = 0;
        replay.config = config;
        return true;
    }
    if (!std::isfinite(row.rateHz) || !(row.rateHz > 0.0)) {
        why = rate + ", not a rate the board can clock";
        return false;
    }
    // Such a rate has no divider: 0.001 Hz would need 10,000,000,000, which is above kMaxDivider.
    if (row.rateHz < slowestHz) {
        why = rate + ", slower than the board's slowest clock of " + Number(slowestHz) + " Hz";
        return false;
    }
    // The cap is tested on the rounded divider, the one a stream would run with. With 16 channels,
    // 62500 Hz gives divider 160 and exactly 1,000,000 samples a second, which passes; 63000 Hz
    // rounds to divider 159, about 1,006,289 a second, and is refused.
    if (!model::WithinAggregateCap(model::RoundRate(row.rateHz).divider, perTick)) {
        why = rate + " with " + std::to_string(perTick) + (perTick == 1 ? " channel" : " channels") +
              " per tick, more than the board's 1,000,000 samples a second";
        return false;
    }
    replay.rateHz = row.rateHz;
    replay.config = config;
    return true;
}

}  // namespace

// Requires words > 0, or pieces_ - 1 would wrap around. The piece count rounds up: 65,537 words
// make 2 pieces. Ten pieces get 10 slots, a thousand get 65: slot 0 for piece 0 and 64 for the
// window. slots_ is never resized later, so references to a slot stay valid while mu_ is released.
ReplaySamples::ReplaySamples(std::string path, int64_t file, int64_t samples, uint64_t words)
    : path_(std::move(path)), file_(file), samples_(samples), words_(words),
      pieces_((words + kPieceWords - 1) / kPieceWords),
      slots_(1 + std::min(pieces_ - 1, kReadAheadPieces))
{
}

// The object owns both handles as soon as it is constructed, so the failure path closes them
// through the destructor. Piece 0 is read without mu_ because no other thread can know the object
// yet.
std::unique_ptr<ReplaySamples> ReplaySamples::Open(std::string path, int64_t file, int64_t samples, uint64_t words,
                                                   std::string& why)
{
    std::unique_ptr<ReplaySamples> replay(new ReplaySamples(std::move(path), file, samples, words));
    Slot& first = replay->slots_[0];
    std::string error;
    if (!replay->ReadPiece(0, first, error)) {
        why = "a file whose /samples cannot be read (" + error + ")";
        return nullptr;
    }
    first.state = SlotState::Ready;
    return replay;
}

ReplaySamples::~ReplaySamples()
{
    {
        // Set under mu_ so that the reader cannot miss it between testing quit_ and going to
        // sleep.
        std::lock_guard lk(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    // The reader may be inside H5Dread, so the handles may be closed only after it has ended.
    if (reader_.joinable()) reader_.join();
    H5Dclose(samples_);
    H5Fclose(file_);
}

uint64_t ReplaySamples::PieceWords(uint64_t piece) const
{
    // Only the last piece can be short: 70,000 words split into 65,536 and 4,464.
    return std::min(kPieceWords, words_ - piece * kPieceWords);
}

bool ReplaySamples::InWindow(uint64_t piece) const
{
    // The distance ahead of wanted_, counted around the end of the file; adding pieces_ first
    // keeps the unsigned difference from going below zero. With 100 pieces and wanted_ at 90,
    // piece 5 is 15 ahead and inside, piece 60 is 70 ahead and outside.
    return piece == 0 || (piece + pieces_ - wanted_) % pieces_ < std::min(kReadAheadPieces, pieces_);
}

ReplaySamples::Slot* ReplaySamples::Holding(uint64_t piece)
{
    for (Slot& slot : slots_) {
        // Reading and Failed slots count as holding too: the reader then does not fetch the piece
        // a second time, and Copy can see the failure.
        if (slot.state != SlotState::Empty && slot.piece == piece) return &slot;
    }
    return nullptr;
}

void ReplaySamples::WantLocked(uint64_t piece)
{
    if (wanted_ != piece) {
        wanted_ = piece;
        cv_.notify_all();
    }
    // A file of one piece needs no thread, as Open has already read it. A reader started here
    // first blocks on mu_, which the caller holds, and then finds wanted_ already set.
    if (pieces_ > 1 && !reader_.joinable()) {
        try {
            reader_ = std::thread(&ReplaySamples::RunReader, this);
        } catch (const std::system_error&) {
            // Tried again at the next call; until then nothing more is read.
        }
    }
}

void ReplaySamples::ReadAheadFrom(uint64_t firstSample)
{
    std::lock_guard lk(mu_);
    // In a file of 70,000 words, sample 206,000 is word 66,000 and so lies in piece 1.
    WantLocked(firstSample % words_ / kPieceWords);
}

bool ReplaySamples::Copy(uint64_t firstSample, uint16_t* out, size_t count)
{
    uint64_t position = firstSample % words_;
    std::unique_lock lk(mu_);
    while (count > 0) {
        const uint64_t piece = position / kPieceWords;
        const uint64_t offset = position % kPieceWords;
        // A run ends at the end of its piece or of the file. With 70,000 words, 3,000 words from
        // 69,000 on are copied as 1,000 from piece 1 and, after the wrap to 0, 2,000 from piece 0.
        const size_t run = static_cast<size_t>(std::min<uint64_t>(count, PieceWords(piece) - offset));
        Slot* slot = nullptr;
        for (;;) {
            slot = Holding(piece);
            if (slot && (slot->state == SlotState::Ready || slot->state == SlotState::Failed)) break;
            // Again after each wake: another caller may have moved the window.
            WantLocked(piece);
            // Without a reader nobody would ever signal cv_, so waiting here would not end.
            if (!reader_.joinable()) {
                WarnOnceLocked(piece, "no thread to read it");
                return false;
            }
            // Releases mu_ so the reader can work. The slot is looked up afresh after waking,
            // since it may have been given to another piece meanwhile.
            cv_.wait(lk);
        }
        // Runs copied before this one are already in out, so on false the buffer may be partly
        // filled.
        if (slot->state == SlotState::Failed) return false;
        // Copied with mu_ held, which keeps the reader from reusing the slot halfway through.
        std::copy_n(slot->words.data() + offset, run, out);
        out += run;
        count -= run;
        position = (position + run) % words_;
    }
    return true;
}

// Reads the pieces of the window that no slot holds, the wanted one first,
// into slots whose pieces left the window.
void ReplaySamples::RunReader()
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // this thread's errors are ours to report
    std::unique_lock lk(mu_);
    while (!quit_) {
        std::optional<uint64_t> next;
        for (uint64_t i = 0; i < std::min(kReadAheadPieces, pieces_) && !next; ++i) {
            const uint64_t piece = (wanted_ + i) % pieces_;
            if (!Holding(piece)) next = piece;
        }
        // The search skips slot 0, so piece 0 is never evicted. No slot can be Reading here,
        // because this thread alone sets that state and settles it before searching again.
        const auto free = std::find_if(slots_.begin() + 1, slots_.end(), [&](const Slot& slot) {
            return slot.state == SlotState::Empty || !InWindow(slot.piece);
        });
        if (!next || free == slots_.end()) {
            cv_.wait(lk);
            continue;
        }
        Slot& slot = *free;
        slot.piece = *next;
        // Claimed before mu_ is released: Copy then waits instead of touching words that are being
        // overwritten.
        slot.state = SlotState::Reading;
        lk.unlock();
        std::string error;
        const bool ok = ReadPiece(*next, slot, error);
        lk.lock();
        // A failed piece keeps its slot until it leaves the window, so it is not retried in a
        // loop; the reader goes on with the pieces after it.
        slot.state = ok ? SlotState::Ready : SlotState::Failed;
        if (!ok) WarnOnceLocked(*next, error);
        cv_.notify_all();
    }
}

void ReplaySamples::WarnOnceLocked(uint64_t piece, const std::string& reason)
{
    if (warned_) return;
    warned_ = true;
    Warn("VELDOX_SIM_REPLAY=\"" + path_ + "\" cannot be read from word " + std::to_string(piece * kPieceWords) +
         " on (" + reason + "); the stream that reaches it ends as if the board were pulled out");
}

bool ReplaySamples::ReadPiece(uint64_t piece, Slot& slot, std::string& error)
{
    const hsize_t first = piece * kPieceWords;
    const hsize_t count = PieceWords(piece);
    // An exception escaping on the reader thread would end the process, so lack of memory becomes
    // an ordinary read failure.
    try {
        slot.words.resize(count);
    } catch (const std::bad_alloc&) {
        error = "no memory for it";
        return false;
    }
    hdf5::Id fileSpace(H5Dget_space(samples_), H5Sclose);
    hdf5::Id memory(H5Screate_simple(1, &count, nullptr), H5Sclose);
    if (!fileSpace.ok() || !memory.ok() ||
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &first, nullptr, &count, nullptr) < 0 ||
        H5Dread(samples_, H5T_NATIVE_UINT16, memory.get(), fileSpace.get(), H5P_DEFAULT, slot.words.data()) < 0) {
        error = Hdf5Reason();
        return false;
    }
    wordsRead_.fetch_add(count, std::memory_order_relaxed);
    return true;
}

std::shared_ptr<const Replay> ReadReplay(const std::string& path, std::string& why)
{
    const hdf5::QuietScope quiet;
    hbool_t threadSafe = false;
    if (H5is_library_threadsafe(&threadSafe) < 0 || !threadSafe) {
        why = "not replayed: the HDF5 library in use is not thread-safe";
        return nullptr;
    }
    hdf5::Id file(OpenRegularFile(path, why), H5Fclose);
    if (!file.ok()) return nullptr;
    if (H5Lexists(file.get(), "/samples", H5P_DEFAULT) <= 0) {
        why = "a file without /samples";
        return nullptr;
    }
    hdf5::Id set(OpenSamples(file.get()), H5Dclose);
    hdf5::Id type(set.ok() ? H5Dget_type(set.get()) : H5I_INVALID_HID, H5Tclose);
    hdf5::Id space(set.ok() ? H5Dget_space(set.get()) : H5I_INVALID_HID, H5Sclose);
    if (!type.ok() || !space.ok()) {
        why = "a file whose /samples is not a dataset";
        return nullptr;
    }
    // The recorder's words exactly; anything else would be converted,
    // clipping floats and negative numbers into codes without a word.
    if (H5Tequal(type.get(), H5T_STD_U16LE) <= 0) {
        why = "a file whose /samples holds " + TypeText(type.get()) + ", not little-endian 16-bit unsigned words";
        return nullptr;
    }
    const int dimensions = H5Sget_simple_extent_ndims(space.get());
    hsize_t count = 0;
    if (dimensions != 1 || H5Sget_simple_extent_dims(space.get(), &count, nullptr) < 0) {
        why = "a file whose /samples has " + std::to_string(std::max(dimensions, 0)) + " dimensions, not 1";
        return nullptr;
    }
    // Must precede Open: ReplaySamples divides by the word count and needs at least one piece.
    if (count == 0) {
        why = "a recording without samples";
        return nullptr;
    }
    auto replay = std::make_shared<Replay>();
    if (!ReadFirstStream(file.get(), *replay, why)) return nullptr;
    // From here the new object owns both handles, and Open closes them itself if it fails.
    replay->samples = ReplaySamples::Open(path, file.release(), set.release(), count, why);
    if (!replay->samples) return nullptr;
    return replay;
}

}  // namespace veldox_sim::internal
