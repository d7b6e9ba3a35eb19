// The restore's check by the digest file (digest_file.hpp): the converted file read whole
// in the pieces of its digest and the kept file's bytes taken in the pieces of its own,
// each piece digested on workers (piece_digester.hpp). The converted file is read by a
// reader thread of its own, in order, while the main thread copies the kept file back,
// so that the two readings and the copy's writes go side by side; where the file has a
// piece or two, or the host gives no thread, the main thread reads a piece after each
// transfer of the copy. The kept
// file's bytes are those the copy reads (a dry run, which copies nothing, reads them
// here), so that what is compared with its digest is what is put back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "converter/digest_file.hpp"
#include "converter/kept_copy.hpp"
#include "converter/piece_digester.hpp"
#include "host/fatal.hpp"
#include "program/data_file_step.hpp"

namespace reconv {

class DigestReading final : public BesideCopy {
public:
    // Starts reading the step's open data file, from its start, against `digests`.
    DigestReading(DataFileStep& file, const FileDigests& digests);
    ~DigestReading();
    DigestReading(const DigestReading&) = delete;
    DigestReading& operator=(const DigestReading&) = delete;

    // The copy's bytes just read of the kept file.
    void transferred(std::span<const std::uint8_t> copied) override;
    // The kept file `kept` read whole from its start, where no copy reads it.
    void read_kept(host::Handle kept, const fatal::Operation& reading);
    // Whether the data file is exactly the one the digest names: once it is read whole
    // (a failed read of it ends the program here).
    bool matches();
    // Whether the kept file's bytes taken were exactly those its digest names.
    bool kept_matches();

private:
    fatal::HeldFailure next_piece() noexcept;
    void read_on_reader() noexcept;
    void wait_for_reader() noexcept;
    void take_kept(std::span<const std::uint8_t> bytes);

    DataFileStep& file_;
    const FileDigests& digests_;
    const std::size_t piece_bytes_;
    std::uint64_t left_;  // of the data file, to be read
    bool ended_short_ = false;
    PieceDigester pieces_;
    const std::size_t kept_piece_bytes_;
    PieceDigester kept_pieces_;
    std::span<std::uint8_t> kept_buffer_;
    std::size_t kept_filled_ = 0;   // of the piece in kept_buffer_
    std::uint64_t kept_taken_ = 0;  // of the kept file in all

    // The reader, where there is one: its failed read, and its end, under the mutex.
    std::thread reader_;
    std::atomic<bool> stopping_ = false;
    fatal::HeldFailure read_failure_;
    bool reader_ended_ = false;
    std::mutex mutex_;
    std::condition_variable reader_done_;
};

}  // namespace reconv
