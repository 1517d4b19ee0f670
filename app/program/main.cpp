// The program: the common headless commands run here, with no Qt loaded; everything else is
// the window library's.
#include "app/program/HeadlessCommandLine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Where the window library lies: beside the program in a build, in the program's private
// library folder once installed.
std::vector<std::string> WindowLibraryPlaces()
{
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    const std::string program = length > 0 ? std::string(self.data(), std::size_t(length)) : "";
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    return {folder + "libpelmora-window.so", folder + PELMORA_WINDOW_LIBRARY_FROM_PROGRAM};
}

int RunWindowLibrary(int argc, char *argv[])
{
    std::string problem = "not found";
    for (const std::string &place : WindowLibraryPlaces()) {
        if (::access(place.c_str(), F_OK) != 0) {
            continue;
        }
        void *library = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char *reason = ::dlerror();
            problem = reason ? reason : "cannot be loaded";
            break;
        }
        using Run = int (*)(int, char **);
        if (const auto run = reinterpret_cast<Run>(::dlsym(library, "pelmora_run"))) {
            return run(argc, argv);
        }
        problem = "it has no entry point";
        break;
    }
    std::fprintf(stderr, "pelmora: cannot load the window library: %s\n", problem.c_str());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<pelmora::HeadlessCommand> command =
            pelmora::ReadHeadlessCommand({argv, argv + argc})) {
        return pelmora::RunHeadlessCommand(*command, std::cerr);
    }
    return RunWindowLibrary(argc, argv);
}
