/*
 * Reads and writes zip packages through libzip, with no state kept between calls. ReadEntry,
 * HasEntry and EntryNames open the package anew on each call through OpenForReading, which turns
 * libzip's error codes into the project's exceptions. Write builds a whole package in memory order
 * and puts it on disk in one step when the archive is closed. A ZipPtr owns the open archive
 * throughout, so a path that leaves by exception gives it up without writing.
 */
#include <velmora/platform/android_sim/apk_archive.h>

#include <zip.h>

#include <filesystem>
#include <memory>

#include <velmora/support/errors.h>

namespace velmora::platform::android_sim {
namespace {

// zip_discard frees the archive and drops pending changes, where zip_close would write them. That
// suits read-only use and a Write that fails halfway.
struct ZipCloser {
    void operator()(zip_t* archive) const {
        if (archive) zip_discard(archive);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// The path is checked first so that a missing file and a folder get their own messages; libzip's
// code decides the rest.
ZipPtr OpenForReading(const std::string& apkPath) {
    std::error_code ec;
    if (!std::filesystem::exists(apkPath, ec)) throw FileNotFoundException(apkPath + " (No such file or directory)");
    if (std::filesystem::is_directory(apkPath, ec)) throw FileNotFoundException(apkPath + " (Is a directory)");
    int error = 0;
    zip_t* archive = zip_open(apkPath.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        // The file can vanish between the check above and zip_open, so this case gives the same
        // exception as the earlier check.
        if (error == ZIP_ER_NOENT) throw FileNotFoundException(apkPath + " (No such file or directory)");
        throw IOException("cannot open " + apkPath + " as a zip file: " + text);
    }
    return ZipPtr(archive);
}

}  // namespace

std::string ApkArchive::ReadEntry(const std::string& apkPath, const std::string& entryName) {
    ZipPtr archive = OpenForReading(apkPath);
    zip_stat_t st;
    zip_stat_init(&st);
    // The empty test must stand before back(), which is undefined on an empty string. A name
    // ending in '/' is a folder entry and is refused as not found.
    if (zip_stat(archive.get(), entryName.c_str(), 0, &st) != 0 || entryName.empty() || entryName.back() == '/')
        throw FileNotFoundException("JAR entry " + entryName + " not found in " + apkPath);
    zip_file_t* file = zip_fopen_index(archive.get(), st.index, 0);
    if (!file) throw IOException("cannot read " + entryName + " in " + apkPath + ": " + zip_strerror(archive.get()));
    std::string data;
    char buffer[16384];
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // The text belongs to the open file, so it is copied before zip_fclose frees it.
            std::string text = zip_file_strerror(file);
            zip_fclose(file);
            throw IOException("cannot read " + entryName + " in " + apkPath + ": " + text);
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    return data;
}

// An IOException on opening the package is answered with false instead of being passed on.
bool ApkArchive::HasEntry(const std::string& apkPath, const std::string& entryName) {
    try {
        ZipPtr archive = OpenForReading(apkPath);
        return !entryName.empty() && zip_name_locate(archive.get(), entryName.c_str(), 0) >= 0;
    } catch (const IOException&) {
        return false;
    }
}

std::vector<std::string> ApkArchive::EntryNames(const std::string& apkPath) {
    ZipPtr archive = OpenForReading(apkPath);
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
    return names;
}

// A failure to create the folders is not reported here; zip_open or zip_close then fails and
// raises the IOException. If a name occurs twice in the entries, the later contents replace the
// earlier ones.
void ApkArchive::Write(const std::string& apkPath, const std::vector<Entry>& entries) {
    std::error_code ec;
    const auto parent = std::filesystem::path(apkPath).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    int error = 0;
    ZipPtr archive(zip_open(apkPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) throw IOException("cannot create " + apkPath);
    for (const auto& [name, contents] : entries) {
        // libzip copies the buffer only at zip_close; keep it alive until then.
        zip_source_t* source = zip_source_buffer(archive.get(), contents.data(), contents.size(), 0);
        if (!source || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over the source only when zip_file_add succeeds; after a failure it is
            // still ours to free.
            if (source) zip_source_free(source);
            throw IOException("cannot add " + name + " to " + apkPath + ": " + zip_strerror(archive.get()));
        }
    }
    if (zip_close(archive.get()) != 0)
        throw IOException("cannot write " + apkPath + ": " + zip_strerror(archive.get()));
    // A successful zip_close has already freed the archive, so the pointer must let go of it or
    // the deleter would free it twice. After a failed close the archive still exists and the
    // deleter discards it.
    archive.release();
}

}  // namespace velmora::platform::android_sim
