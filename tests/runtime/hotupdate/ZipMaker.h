#pragma once
// Zip archives made in test set-up with libzip, including the malformed and hostile ones a real archiver
// would not write.
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
    std::string name; // a name ending in "/" is a directory entry
    std::string data;
    bool symlink = false; // data is the link's target
    bool stored = false;  // written without compression, so the data can be found in the archive's bytes
};

inline void MakeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << "zip_open " << code;
    for (const auto& e : entries) {
        zip_int64_t index;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
        const auto at = static_cast<zip_uint64_t>(index);
        if (e.stored)
            zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (e.symlink)
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, zip_uint32_t{S_IFLNK | 0777} << 16);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Rewrites the uncompressed size the local and central headers state for the named entry, as a zip bomb
// does to look small.
inline void StateSize(const std::filesystem::path& file, const std::string& name, std::uint32_t size) {
    std::string bytes = ReadAll(file);
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (8 * i));
    };
    int patched = 0;
    for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, name.size(), name) == 0 &&
            u16(at + 26) == name.size()) {
            put32(at + 22, size);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, name.size(), name) == 0 &&
                   u16(at + 28) == name.size()) {
            put32(at + 24, size);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2) << name;
    WriteAll(file, bytes);
}

} // namespace testing_support
