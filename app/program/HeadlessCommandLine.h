#pragma once

#include "app/program/HeadlessCommands.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// A headless command read without Qt, so that it runs without loading Qt at all.
struct HeadlessCommand
{
    enum class Kind
    {
        Render, // to PNG
        Info
    };
    Kind kind = Kind::Info;
    RenderRequest render; // Render
    std::string trackFile;
};

// The command line as a headless command, where it is a plainly valid one of the common forms:
// `--info FILE`, and `--render FILE -o OUT` for a PNG with --scale, --fit and --size in their
// usual spellings and --colour-by, each at most once. Anything else (another option, a form that is
// unusual, anything in doubt, any error) is nothing: the full parser reads it, and says what is
// wrong. arguments are the process's own, program name first.
std::optional<HeadlessCommand> ReadHeadlessCommand(const std::vector<std::string> &arguments);

int RunHeadlessCommand(const HeadlessCommand &command, std::ostream &err);

} // namespace pelmora
