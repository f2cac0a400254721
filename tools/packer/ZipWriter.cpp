#include "tools/packer/ZipWriter.h"

#include <sys/stat.h>
#include <zip.h>

#include <ctime>

namespace packer {
namespace {

// Every entry's time, so archives do not change with the files' own times: 2000-01-01 00:00 on the local
// clock, since zip times are local times and the archive should be the same in every time zone.
std::time_t EntryTime() {
    std::tm local{};
    local.tm_year = 100;
    local.tm_mday = 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}
constexpr zip_uint32_t kFileMode = S_IFREG | 0644;
constexpr zip_uint32_t kFolderMode = S_IFDIR | 0755;

bool Fail(zip_t* archive, const std::string& what, std::string* error) {
    if (error)
        *error = what + ": " + zip_strerror(archive);
    zip_discard(archive); // the target is only replaced by a successful close
    return false;
}

} // namespace

bool WriteZip(const std::filesystem::path& file, const std::vector<ZipItem>& items, std::string* error) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        if (error)
            *error = file.string() + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    for (const auto& item : items) {
        const bool folder = !item.name.empty() && item.name.back() == '/';
        zip_int64_t index;
        if (folder) {
            index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_file(archive, item.source.c_str(), 0, -1);
            if (!source)
                return Fail(archive, item.source.string(), error);
            index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            return Fail(archive, item.name, error);
        const auto at = static_cast<zip_uint64_t>(index);
        if ((!folder && zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0) ||
            zip_file_set_mtime(archive, at, EntryTime(), 0) != 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             (folder ? kFolderMode : kFileMode) << 16) != 0)
            return Fail(archive, item.name, error);
    }
    if (zip_close(archive) != 0)
        return Fail(archive, file.string(), error);
    return true;
}

} // namespace packer
