/*
 * Recognises the common headless forms of the command line and hands them on to run.
 * ReadHeadlessCommand walks the arguments once, after the program name, and puts each flag and
 * each option's text in its own slot. It gives up with nothing on anything unknown, repeated or
 * odd. Only after the walk does it check how the options combine and read the values of scale,
 * size and colour-by. RunHeadlessCommand then sends the command to the info or the render path by
 * its kind.
 */
#include "app/program/HeadlessCommandLine.h"

#include "app/program/OutputFile.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace pelmora {

namespace {

// A whole number in [low, high] written as digits alone.
std::optional<int> Digits(std::string_view text, int low, int high)
{
    // Nine digits at most keep the value below 10^9, so from_chars cannot overflow an int. A sign,
    // a space or a '+' fails the digits test: "0400" reads as 400, "+400" as nothing.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    // The result goes unchecked because the test above has already ensured digits only and a
    // length that fits.
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// An output the PNG writer serves: standard output, no suffix, or .png in any case.
bool NamesAPng(std::string_view output)
{
    const std::string suffix = ImageSuffix(output);
    return suffix.empty() || suffix == "png";
}

} // namespace

std::optional<HeadlessCommand> ReadHeadlessCommand(const std::vector<std::string> &arguments)
{
    bool render = false, info = false, fit = false;
    std::optional<std::string> output, scale, size, colourBy, file;
    // Each option once: a repeated one is the full parser's to judge.
    const auto take = [](std::optional<std::string> &slot, std::string value) {
        if (slot) {
            return false;
        }
        slot = std::move(value);
        return true;
    };
    // std::exchange sets the slot and returns its old value, so only the first "--fit" is
    // understood; a second gives false and the whole read fails.
    const auto flag = [](bool &slot) { return !std::exchange(slot, true); };
    // Starts at 1 to pass over the program name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A match consumes the next argument by advancing the loop's own i, so the value is not
        // read again as an argument of its own; a lone "-" is allowed as a value.
        const auto valued = [&](std::string_view name, std::optional<std::string> &slot) {
            if (argument == name) {
                // A value that looks like an option is the full parser's question.
                if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
                    (arguments[i + 1][0] == '-' && arguments[i + 1] != "-")) {
                    return false;
                }
                return take(slot, arguments[++i]);
            }
            return false;
        };
        // At least one character must follow the '=': "--scale=" alone is not understood and ends
        // the read.
        const auto joined = [&](std::string_view prefix, std::optional<std::string> &slot) {
            return argument.size() > prefix.size() && argument.rfind(prefix, 0) == 0 &&
                   take(slot, argument.substr(prefix.size()));
        };
        bool understood = false;
        if (argument == "--render") {
            understood = flag(render);
        } else if (argument == "--info") {
            understood = flag(info);
        } else if (argument == "--fit") {
            understood = flag(fit);
        } else if (argument == "-o" || argument == "--output") {
            understood = valued(argument, output);
        } else if (argument == "--scale") {
            understood = valued(argument, scale);
        } else if (argument == "--size") {
            understood = valued(argument, size);
        } else if (argument == "--colour-by") {
            understood = valued(argument, colourBy);
        } else if (argument.rfind("--output=", 0) == 0) {
            understood = joined("--output=", output);
        } else if (argument.rfind("--scale=", 0) == 0) {
            understood = joined("--scale=", scale);
        } else if (argument.rfind("--size=", 0) == 0) {
            understood = joined("--size=", size);
        } else if (argument.rfind("--colour-by=", 0) == 0) {
            understood = joined("--colour-by=", colourBy);
        } else if (!argument.empty() && (argument[0] != '-' || argument == "-")) {
            understood = take(file, argument);
        }
        if (!understood) {
            return std::nullopt;
        }
    }
    // Exactly one of --render and --info is needed: both or neither gives nothing.
    if (render == info || !file) {
        return std::nullopt;
    }
    HeadlessCommand command;
    command.trackFile = *file;
    if (info) {
        // --info takes no render option at all.
        if (output || scale || size || fit || colourBy) {
            return std::nullopt;
        }
        command.kind = HeadlessCommand::Kind::Info;
        return command;
    }
    // A scale with --fit is a conflict left to the full parser to report.
    if (!output || !NamesAPng(*output) || (scale && fit)) {
        return std::nullopt;
    }
    command.kind = HeadlessCommand::Kind::Render;
    command.render.trackFile = *file;
    command.render.output = *output;
    command.render.fit = fit;
    if (colourBy) {
        const std::optional<ColourBy> colouring = ColouringNamed(*colourBy);
        if (!colouring) {
            return std::nullopt;
        }
        command.render.colourBy = *colouring;
    }
    if (scale) {
        const std::optional<int> value = Digits(*scale, MinDrawScale, MaxDrawScale);
        if (!value) {
            return std::nullopt;
        }
        command.render.scale = *value;
    }
    if (size) {
        const std::size_t x = size->find('x');
        // At most five characters on each side of the first 'x'. "800x600" gives x = 3, width
        // "800", height "600"; "x600" leaves an empty width that Digits refuses, and a second 'x'
        // lands in the height and fails its digits test.
        if (x == std::string::npos || x > 5 || size->size() - x - 1 > 5) {
            return std::nullopt;
        }
        const std::optional<int> width =
            Digits(std::string_view(*size).substr(0, x), 1, LargestImageSide);
        const std::optional<int> height =
            Digits(std::string_view(*size).substr(x + 1), 1, LargestImageSide);
        if (!width || !height) {
            return std::nullopt;
        }
        command.render.width = *width;
        command.render.height = *height;
    }
    return command;
}

int RunHeadlessCommand(const HeadlessCommand &command, std::ostream &err)
{
    // The command's own status is the process's: the summary for Info, the PNG for Render.
    return command.kind == HeadlessCommand::Kind::Info ? PrintTrackInfo(command.trackFile, err)
                                                       : RenderTrackToPng(command.render, err);
}

} // namespace pelmora
