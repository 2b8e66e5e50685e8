// libzip is loaded on the first archive rather than at start: linked in, it brings
// OpenSSL's libcrypto (some 1.5 MiB mapped and relocated before main) into a program
// that opens an archive only when it installs a release. The functions below stand in
// for those of libzip that zip_reader_libzip.cpp calls and forward to the library once
// it is loaded; a call of another one is a link error here, so add it below. They are
// hidden, so that libzip keeps binding to its own even in a program that exports its symbols.
#include <cstdlib>

#include "platform/os/shared_library.hpp"

#define ZIP_EXTERN
#pragma GCC visibility push(hidden)
#include <zip.h>
#pragma GCC visibility pop

namespace {

constexpr const char* zip_soname = VELMORA_ZIP_SONAME;

struct ZipLibrary {
    bool loaded = false;
    decltype(&::zip_error_init) error_init = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&::zip_source_free) source_free = nullptr;
    decltype(&::zip_open_from_source) open_from_source = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_error) get_error = nullptr;
    decltype(&::zip_get_num_entries) get_num_entries = nullptr;
    decltype(&::zip_stat_init) stat_init = nullptr;
    decltype(&::zip_stat_index) stat_index = nullptr;
    decltype(&::zip_file_get_external_attributes) file_get_external_attributes = nullptr;
    decltype(&::zip_fopen_index) fopen_index = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_file_get_error) file_get_error = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
};

// All or nothing: a library without one of them is not the one these were written for.
ZipLibrary library_load() {
    using velmora::os::shared_library_resolve;
    ZipLibrary zip;
    void* handle = velmora::os::shared_library_open(zip_soname);
    if (handle == nullptr) return zip;
    zip.loaded = shared_library_resolve(handle, "zip_error_init", zip.error_init) &&
                 shared_library_resolve(handle, "zip_error_fini", zip.error_fini) &&
                 shared_library_resolve(handle, "zip_error_strerror", zip.error_strerror) &&
                 shared_library_resolve(handle, "zip_source_buffer_create", zip.source_buffer_create) &&
                 shared_library_resolve(handle, "zip_source_free", zip.source_free) &&
                 shared_library_resolve(handle, "zip_open_from_source", zip.open_from_source) &&
                 shared_library_resolve(handle, "zip_discard", zip.discard) &&
                 shared_library_resolve(handle, "zip_get_error", zip.get_error) &&
                 shared_library_resolve(handle, "zip_get_num_entries", zip.get_num_entries) &&
                 shared_library_resolve(handle, "zip_stat_init", zip.stat_init) &&
                 shared_library_resolve(handle, "zip_stat_index", zip.stat_index) &&
                 shared_library_resolve(handle, "zip_file_get_external_attributes", zip.file_get_external_attributes) &&
                 shared_library_resolve(handle, "zip_fopen_index", zip.fopen_index) &&
                 shared_library_resolve(handle, "zip_fread", zip.fread) &&
                 shared_library_resolve(handle, "zip_file_get_error", zip.file_get_error) &&
                 shared_library_resolve(handle, "zip_fclose", zip.fclose);
    return zip;
}

const ZipLibrary& library() {
    static const ZipLibrary zip = library_load();
    return zip;
}

// Every other call comes after an archive was opened, which needs the library.
const ZipLibrary& loaded() {
    const ZipLibrary& zip = library();
    if (!zip.loaded) std::abort();
    return zip;
}

}  // namespace

extern "C" {

// Opening an archive: without the library it fails with an error of its own.
void zip_error_init(zip_error_t* error) {
    if (library().loaded) return library().error_init(error);
    *error = zip_error_t{ZIP_ER_OK, 0, nullptr};
}
void zip_error_fini(zip_error_t* error) {
    if (library().loaded) library().error_fini(error);
}
const char* zip_error_strerror(zip_error_t* error) {
    return library().loaded ? library().error_strerror(error) : "libzip could not be loaded";
}
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int freep, zip_error_t* error) {
    return library().loaded ? library().source_buffer_create(data, length, freep, error) : nullptr;
}

void zip_source_free(zip_source_t* source) { loaded().source_free(source); }
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return loaded().open_from_source(source, flags, error);
}
void zip_discard(zip_t* archive) { loaded().discard(archive); }
zip_error_t* zip_get_error(zip_t* archive) { return loaded().get_error(archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) { return loaded().get_num_entries(archive, flags); }
void zip_stat_init(zip_stat_t* stat) { loaded().stat_init(stat); }
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    return loaded().stat_index(archive, index, flags, stat);
}
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system,
                                     zip_uint32_t* attributes) {
    return loaded().file_get_external_attributes(archive, index, flags, system, attributes);
}
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return loaded().fopen_index(archive, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length) {
    return loaded().fread(file, buffer, length);
}
zip_error_t* zip_file_get_error(zip_file_t* file) { return loaded().file_get_error(file); }
int zip_fclose(zip_file_t* file) { return loaded().fclose(file); }

}  // extern "C"
