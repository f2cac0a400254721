#pragma once
// Unpacking a zip pack into a folder, entry by entry, on the calling thread or on a worker.
//
//   bool ok = UnpackZip(P + "/mainapp.zip", P);                       // here, blocking
//   co_await UnpackZipOnWorker(P + "/room1.zip", P + "/", {}, done);  // in a routine: the frame goes on
//
// Entries whose name is empty or contains "__MACOSX/" are skipped; a directory entry creates its folder, a
// file entry creates (or overwrites) its file, with the folders above it, through a 256 KiB buffer.
// Entries already written stay when a later one fails; the entry that fails leaves no partial file.
//
// An archive is refused as a whole, before anything is written, when an entry's name is absolute or has a
// ".." component, the caller's rule does not allow an entry's path (an app writes only what it owns), an
// entry is a symbolic link, or the stated sizes add up to more than the limit or to more than the disk can
// take and keep its margin free. Entry names land with "/" and "\" as separators and "." and empty
// components dropped. While writing, an entry that would land outside the
// output folder (through a link already on disk), that inflates beyond its stated size, or that would bring
// the disk's free space below the margin stops the unpack.
#include "engine/core/Routine.h"
#include "runtime/transfer/TransferLimits.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace resident {

inline constexpr std::string_view kUnZipFailed = "HotUpdateAndDownload>>> UnZip failed: ";

struct ZipLimits {
    std::uint64_t maxTotalSize = kDefaultMaxUnpackedSize; // bytes all entries may unpack to
    std::uint64_t minFreeDisk = kDefaultMinFreeDisk;      // bytes the unpack leaves free on the disk

    // From the running engine's TransferLimits; main thread.
    static ZipLimits Current();
};

// Which entries may be written: called with each entry's path below the output folder ("/"-separated, a
// folder's with a trailing "/"); an empty rule allows every safe path.
using EntryRule = std::function<bool(std::string_view)>;

// True when every entry was unpacked; false, with one error line, for a missing or damaged archive, a
// refused entry or a file system error. The output folder is created first when missing.
bool UnpackZip(const std::string& localfile, const std::string& dataPath, const ZipLimits& limits = {},
               const EntryRule& allowed = {});

// Unpacks on a worker through OtherThread::RunAsync (the caller blocks only while eight worker actions
// run); when the unpack fails the pack file is deleted. The routine waits for the end of the frame, then
// looks at the worker's flag once per frame until it clears, and then calls finished (when set) with the
// result. Stopping the routine leaves the worker to finish on its own.
engine::Routine UnpackZipOnWorker(std::string localfile, std::string dataPath, ZipLimits limits = {},
                                  std::function<void(bool)> finished = {}, EntryRule allowed = {});

} // namespace resident
