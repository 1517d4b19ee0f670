#pragma once

#include <zip.h>

#include <string>

namespace pelmora {

// The functions of libzip that the KMZ reader calls, from the library loaded the first time an
// archive is opened. libzip brings OpenSSL's libcrypto with it, whose loading alone costs a
// program over a megabyte of memory at start; most never open a KMZ file.
struct ZipLibrary
{
    decltype(&zip_error_init) errorInit = nullptr;
    decltype(&zip_error_fini) errorFini = nullptr;
    decltype(&zip_error_strerror) errorText = nullptr;
    decltype(&zip_source_buffer_create) sourceBufferCreate = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_open_from_source) openFromSource = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_strerror) archiveText = nullptr;
    decltype(&zip_get_num_entries) entryCount = nullptr;
    decltype(&zip_get_name) entryName = nullptr;
    decltype(&zip_fopen_index) openEntry = nullptr;
    decltype(&zip_fread) readEntry = nullptr;
    decltype(&zip_file_strerror) entryText = nullptr;
    decltype(&zip_fclose) closeEntry = nullptr;
};

// The library, loaded on the first call (from any thread); nullptr where it cannot be, with
// why in problem.
const ZipLibrary *LoadZipLibrary(std::string &problem);

} // namespace pelmora
