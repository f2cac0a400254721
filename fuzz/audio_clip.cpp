// An audio file as it comes from a pack or a download: WAV, or Ogg Vorbis through libvorbisfile. A clip that
// opens reads its samples from the start and from the middle without reading past what it claims.
#include "engine/media/AudioClip.h"
#include "fuzz/FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    std::string error;
    auto clip = engine::AudioClip::Decode(std::vector<uint8_t>(data, data + size), "fuzz", false, &error);
    if (!clip) {
        fuzz_support::Check(!error.empty(), "a refused clip says why");
        return 0;
    }
    fuzz_support::Check(clip->channels() > 0 && clip->samples() > 0, "an open clip has samples");
    // A bounded read: a clip may claim far more samples than its bytes hold.
    std::vector<float> out(static_cast<std::size_t>(clip->channels()) * 1024);
    for (const int64_t offset : {int64_t{0}, clip->samples() / 2, clip->samples() - 1}) {
        const std::size_t frames = clip->GetData(out, offset);
        fuzz_support::Check(frames <= 1024, "no more frames than asked for");
    }
    return 0;
}
