#pragma once
// What the fuzz targets share: the input as text, a check that stops the run, a scratch folder for the run
// and, for the targets that need one, an engine in virtual time whose data roots lie in that folder.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//       auto text = fuzz_support::Text(data, size);
//       fuzz_support::Check(Parse(text) == Parse(Print(Parse(text))), "the printed form reads back");
//       return 0;
//   }
#include "engine/core/Engine.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace fuzz_support {

// Silences the log and makes this the thread its lines are delivered on, so they neither print nor pile up
// undelivered. Every helper below calls it; a target that uses none of them calls it itself.
void QuietLog();

std::string_view Text(const uint8_t* data, size_t size);
std::span<const uint8_t> Bytes(const uint8_t* data, size_t size);

// A property the input broke: prints what and aborts, which the fuzzer reports as a crash.
void Check(bool holds, const char* what);

// A folder for the whole run (under /dev/shm when there is one, so atomic writes cost no disk syncs), removed
// when the process exits normally.
const std::filesystem::path& Scratch();

// Settings of an engine in virtual time with a few workers, its package, data and cache roots below
// Scratch()/engine (created, empty until a target writes there).
engine::EngineSettings EngineSettings();
// The one engine of the run, made from EngineSettings() on first use and kept until exit.
engine::Engine& TheEngine();

} // namespace fuzz_support
