#pragma once

#include <string>

namespace pelmora {

// The path of a file in tests/fixtures.
inline std::string Fixture(const char *name)
{
    return std::string(PELMORA_FIXTURES) + "/" + name;
}

} // namespace pelmora
