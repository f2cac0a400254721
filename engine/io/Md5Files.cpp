/*
 * Computes MD5 digests for a list of files, eight side by side in AVX2 registers when the CPU has
 * them and there are at least two paths, else one by one through Md5OfFd. Each lane holds one
 * file; a round tops up the buffers, compresses as many blocks as every busy lane can supply, and
 * advances those lanes. A lane with less than a block left is finished by the one-state
 * compression, which adds the padding, and then takes the next path. The lanes' chaining values
 * share one array, and digests are stored by path index, so files may finish in any order.
 */
#include "engine/io/Md5Files.h"

#include "engine/io/Md5.h"
#include "engine/io/UniqueFd.h"

#include <immintrin.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace engine {
namespace {

// One constant per step. Both compressions use this table, Shift and Word, so a file can pass from
// the eight-lane code to the one-state code between two blocks and still get the same digest.
constexpr std::array<std::uint32_t, 64> kSines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
// Must be written into a lane's column of the states whenever it takes a new file, because the
// column still holds what the last file, or idling, left there.
constexpr std::array<std::uint32_t, 4> kStart = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Eight 32-bit words fill one 256-bit register, so the transposition in CompressLanes is written
// for exactly this count.
constexpr int kLanes = 8;
constexpr std::size_t kBlock = 64;
constexpr std::size_t kLaneBuffer = 32 << 10; // per file: eight of them stay in the core's cache

// Each round of 16 steps cycles through its own four shifts: step 17 is in round 1 at position 1,
// so it takes kShifts[5], which is 9. The values run from 4 to 23, so neither shift of a rotation
// reaches 32, which would be undefined.
constexpr int Shift(int step) {
    return kShifts[static_cast<std::size_t>(step / 16) * 4 + static_cast<std::size_t>(step % 4)];
}
// Which message word a step adds. The full step number can be used because multiples of 16 vanish
// under the mask: step 17 gives (85 + 1) & 15 = 6.
constexpr int Word(int step) {
    switch (step / 16) {
    case 0:
        return step;
    case 1:
        return (5 * step + 1) & 15;
    case 2:
        return (3 * step + 5) & 15;
    default:
        return (7 * step) & 15;
    }
}

// State a, b, c, d of each lane, word by word: the layout the eight-lane compression loads.
using LaneStates = std::array<std::array<std::uint32_t, kLanes>, 4>;

// The MD5 compression of n blocks, one state.
void Compress(std::uint32_t (&state)[4], const std::uint8_t* data, std::size_t n) {
    for (; n > 0; --n, data += kBlock) {
        std::uint32_t m[16];
        std::memcpy(m, data, kBlock); // MD5 words are little-endian, as the machines with AVX2 are
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            // The first two rounds select bits without a NOT: d ^ (b & (c ^ d)) takes c where b is
            // 1 and d where b is 0.
            const std::uint32_t f = i < 16   ? d ^ (b & (c ^ d))
                                    : i < 32 ? c ^ (d & (b ^ c))
                                    : i < 48 ? b ^ c ^ d
                                             : c ^ (b | ~d);
            const std::uint32_t t = a + f + kSines[static_cast<std::size_t>(i)] + m[Word(i)];
            // The order matters: t already holds the old a, and c must take b before b changes.
            a = d;
            d = c;
            c = b;
            b += (t << Shift(i)) | (t >> (32 - Shift(i)));
        }
        // The state from before the block is added back, which chains the blocks; they must
        // therefore be digested in file order.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

// The MD5 compression of n blocks in each of eight lanes, lane l reading from data[l].
__attribute__((target("avx2"))) void CompressLanes(LaneStates& states, const std::uint8_t* const (&data)[kLanes],
                                                   std::size_t n) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[0].data()));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[1].data()));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[2].data()));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[3].data()));
    // AVX2 has no bitwise NOT; XOR with all ones stands in for ~d in the last round.
    const __m256i ones = _mm256_set1_epi32(-1);
    for (std::size_t block = 0; block < n; ++block) {
        // The sixteen words of each lane's block, transposed: m[w] holds word w of every lane.
        __m256i m[16];
        // Half 0 loads bytes 0 to 31 of each lane's block and yields m[0] to m[7]; half 1 does the
        // same for bytes 32 to 63 and m[8] to m[15].
        for (int half = 0; half < 2; ++half) {
            __m256i r[kLanes];
            for (int l = 0; l < kLanes; ++l)
                r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data[l] + block * kBlock + half * 32));
            // The unpack instructions work within each 128-bit half. After the 32-bit and 64-bit
            // steps, u0 holds word 0 of lanes 0 to 3 in its low half and word 4 of the same lanes
            // in its high half; u4 holds the same for lanes 4 to 7.
            const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
            const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
            const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
            const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
            const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
            const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
            const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
            const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
            __m256i* out = m + half * 8;
            // Selector 0x20 joins the two low halves and 0x31 the two high ones, so u0 and u4 give
            // word 0 of all lanes here and word 4 in out[4].
            out[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
            out[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
            out[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
            out[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
            out[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
            out[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
            out[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
            out[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
        }
        const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
        for (int i = 0; i < 64; ++i) {
            const __m256i f = i < 16   ? _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)))
                              : i < 32 ? _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)))
                              : i < 48 ? _mm256_xor_si256(_mm256_xor_si256(b, c), d)
                                       : _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)));
            const __m256i t = _mm256_add_epi32(
                _mm256_add_epi32(a, f),
                _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(kSines[static_cast<std::size_t>(i)])), m[Word(i)]));
            a = d;
            d = c;
            c = b;
            // AVX2 has no 32-bit rotate either, so it is put together from two shifts.
            b = _mm256_add_epi32(b,
                                 _mm256_or_si256(_mm256_slli_epi32(t, Shift(i)), _mm256_srli_epi32(t, 32 - Shift(i))));
        }
        a = _mm256_add_epi32(a, a0);
        b = _mm256_add_epi32(b, b0);
        c = _mm256_add_epi32(c, c0);
        d = _mm256_add_epi32(d, d0);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[0].data()), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[1].data()), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[2].data()), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[3].data()), d);
}

// The digest of a finished state: its words' bytes, little-endian as MD5 writes them.
std::string Hex(const std::uint32_t (&state)[4]) {
    unsigned char bytes[16];
    std::memcpy(bytes, state, sizeof bytes);
    return HexText(bytes, sizeof bytes);
}

// One file being digested in a lane: its bytes are read into the lane's buffer, of which [at, end) are still
// to be digested.
struct Lane {
    UniqueFd fd;
    std::size_t file = 0; // its index among the paths
    std::uint8_t* buffer = nullptr;
    std::size_t at = 0, end = 0;
    std::uint64_t length = 0; // bytes read so far
    bool atEof = false, failed = false;

    // Starts the lane on a new file but leaves its chaining state to the caller. A folder may open
    // here and fail only at the first read, which Fill records.
    bool Open(const std::string& path, std::size_t index) {
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        file = index;
        at = end = 0;
        length = 0;
        atEof = failed = false;
        return static_cast<bool>(fd);
    }
    // Tops the buffer up while less than a block is left and the file has more.
    void Fill() {
        if (end - at >= kBlock || atEof)
            return;
        // Fewer than 64 bytes remain; they move to the front so that the next block is contiguous.
        // The two ranges can overlap, hence memmove.
        std::memmove(buffer, buffer + at, end - at);
        end -= at;
        at = 0;
        // A read may return less than asked for, so it is repeated until a block is complete.
        // Afterwards, Blocks() == 0 can only mean the end of the file or a read error.
        while (end < kBlock && !atEof) {
            const ssize_t n = ::read(fd.get(), buffer + end, kLaneBuffer - end);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // An error also counts as the end, which stops the loops here and in Finish; the
                // failed flag then makes Finish return "".
                failed = n < 0;
                atEof = true;
                break;
            }
            end += static_cast<std::size_t>(n);
            length += static_cast<std::uint64_t>(n);
        }
    }
    std::size_t Blocks() const { return (end - at) / kBlock; }
    // The digest, from the state of the blocks digested so far: the rest of the file, padded, digested alone.
    std::string Finish(std::uint32_t (&state)[4]) {
        // Blocks are compressed before atEof is tested, because the read that found the end may
        // have left whole blocks behind. On leaving the loop, fewer than 64 bytes remain.
        for (;;) {
            Compress(state, buffer + at, Blocks());
            at += Blocks() * kBlock;
            if (atEof)
                break;
            Fill();
        }
        std::uint8_t tail[2 * kBlock] = {};
        const std::size_t left = end - at;
        std::memcpy(tail, buffer + at, left);
        tail[left] = 0x80;
        // The 0x80 byte and the 8-byte length must fit behind the remainder: 55 + 1 + 8 = 64 fills
        // one block, while 56 bytes left need a second one.
        const std::size_t blocks = left < 56 ? 1 : 2;
        // MD5 ends with the length of the whole file in bits, not just of the tail: a 100-byte
        // file leaves 36 bytes here but stores 800.
        const std::uint64_t bits = length * 8;
        std::memcpy(tail + blocks * kBlock - 8, &bits, 8);
        Compress(state, tail, blocks);
        fd.Reset();
        return failed ? std::string() : Hex(state);
    }
};

void DigestSideBySide(const std::vector<std::string>& paths, std::vector<std::string>& digests) {
    // Kept per thread, so repeated calls reuse the memory and threads don't share buffers.
    thread_local std::vector<std::uint8_t> buffers((kLanes + 1) * kLaneBuffer); // the last one idle lanes read
    Lane lanes[kLanes];
    for (int l = 0; l < kLanes; ++l)
        lanes[l].buffer = buffers.data() + static_cast<std::size_t>(l) * kLaneBuffer;
    const std::uint8_t* idle = buffers.data() + kLanes * kLaneBuffer;
    LaneStates states{};
    std::size_t next = 0;
    bool busy[kLanes] = {};
    // Gathers lane l's column into one contiguous state. It is a copy, so finishing one lane
    // leaves the other columns alone.
    const auto stateOf = [&](int l, std::uint32_t(&state)[4]) {
        for (int w = 0; w < 4; ++w)
            state[w] = states[static_cast<std::size_t>(w)][static_cast<std::size_t>(l)];
    };
    for (;;) {
        int active = 0;
        for (int l = 0; l < kLanes; ++l) {
            Lane& lane = lanes[l];
            while (!busy[l] && next < paths.size()) {
                const std::size_t file = next++;
                if (!lane.Open(paths[file], file))
                    continue; // "" stays its digest
                busy[l] = true;
                for (int w = 0; w < 4; ++w)
                    states[static_cast<std::size_t>(w)][static_cast<std::size_t>(l)] =
                        kStart[static_cast<std::size_t>(w)];
            }
            if (!busy[l])
                continue;
            lane.Fill();
            if (lane.Blocks() == 0) { // the file's last bytes: finished on their own
                std::uint32_t state[4];
                stateOf(l, state);
                digests[lane.file] = lane.Finish(state);
                busy[l] = false;
                // Undoes the loop's increment, so the same lane is visited again and can open
                // another path in this pass.
                --l; // the lane takes the next file
                continue;
            }
            ++active;
        }
        // A lane stays idle only once the paths have run out, so with no active lane all files are
        // done.
        if (active == 0)
            return;
        if (active == 1 && next == paths.size()) {
            // The last file alone: one lane's own compression is faster than eight lanes with seven idle.
            for (int l = 0; l < kLanes; ++l)
                if (busy[l]) {
                    std::uint32_t state[4];
                    stateOf(l, state);
                    digests[lanes[l].file] = lanes[l].Finish(state);
                }
            return;
        }
        // Starts at 512 blocks, the size of the idle buffer, and shrinks to the shortest busy
        // lane: with 512, 300 and 3 blocks ready, 3 are run. Every busy lane has at least one
        // here, so each round makes progress.
        std::size_t blocks = kLaneBuffer / kBlock;
        const std::uint8_t* data[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            data[l] = busy[l] ? lanes[l].buffer + lanes[l].at : idle;
            if (busy[l])
                blocks = std::min(blocks, lanes[l].Blocks());
        }
        CompressLanes(states, data, blocks);
        for (int l = 0; l < kLanes; ++l)
            if (busy[l])
                lanes[l].at += blocks * kBlock;
    }
}

} // namespace

std::vector<std::string> Md5OfFiles(const std::vector<std::string>& paths) {
    // Sized up front, so a file that is skipped keeps its "" and the others keep their places.
    std::vector<std::string> digests(paths.size());
    static const bool sideBySide = __builtin_cpu_supports("avx2");
    if (sideBySide && paths.size() > 1) {
        DigestSideBySide(paths, digests);
        return digests;
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (const UniqueFd fd(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC)); fd)
            digests[i] = Md5OfFd(fd.get()).value_or("");
    return digests;
}

} // namespace engine
