/*
 * Loads libzip at run time with dlopen and looks up each function the KMZ reader calls into a
 * ZipLibrary table. Load runs once, through a function-local static, and its result is kept for
 * the program's life: either the table or the reason loading failed. LoadZipLibrary hands out the
 * table, or copies the reason and gives nullptr.
 */
#include "track/ZipLibrary.h"

#include <dlfcn.h>

namespace pelmora {

namespace {

struct Loaded
{
    ZipLibrary functions;
    std::string problem; // empty: loaded
};

template<class Function> bool Find(void *library, const char *name, Function &into)
{
    // dlsym gives an object pointer; POSIX guarantees it converts to the function's.
    into = reinterpret_cast<Function>(::dlsym(library, name));
    // A null symbol counts as missing, and the chain of && in Load stops at the first missing
    // name.
    return into != nullptr;
}

Loaded Load()
{
    Loaded loaded;
    // Never closed: the functions are kept for the program's life.
    void *library = ::dlopen(PELMORA_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a bad library fail here, at open, rather than at its first call.
    if (library == nullptr) {
        const char *why = ::dlerror();
        // dlerror may give null; the fallback is one string literal joined to the library's name.
        loaded.problem = why != nullptr ? why : PELMORA_LIBZIP_SONAME " cannot be loaded";
        return loaded;
    }
    ZipLibrary &f = loaded.functions;
    const bool found =
        Find(library, "zip_error_init", f.errorInit) &&
        Find(library, "zip_error_fini", f.errorFini) &&
        Find(library, "zip_error_strerror", f.errorText) &&
        Find(library, "zip_source_buffer_create", f.sourceBufferCreate) &&
        Find(library, "zip_source_free", f.sourceFree) &&
        Find(library, "zip_open_from_source", f.openFromSource) &&
        Find(library, "zip_discard", f.discard) && Find(library, "zip_strerror", f.archiveText) &&
        Find(library, "zip_get_num_entries", f.entryCount) &&
        Find(library, "zip_get_name", f.entryName) &&
        Find(library, "zip_fopen_index", f.openEntry) && Find(library, "zip_fread", f.readEntry) &&
        Find(library, "zip_file_strerror", f.entryText) &&
        Find(library, "zip_fclose", f.closeEntry);
    if (!found) {
        // A partly filled table stays inside Loaded but is never handed out, since problem is then
        // non-empty.
        loaded.problem = PELMORA_LIBZIP_SONAME " lacks a function the reader needs";
    }
    return loaded;
}

} // namespace

const ZipLibrary *LoadZipLibrary(std::string &problem)
{
    static const Loaded loaded = Load(); // once, whichever thread comes first
    if (!loaded.problem.empty()) {
        problem = loaded.problem;
        return nullptr;
    }
    return &loaded.functions;
}

} // namespace pelmora
