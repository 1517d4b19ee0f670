#pragma once

#include <string>

// The path of a file in tests/fixtures.
inline std::string Fixture(const char *name)
{
    return std::string(PELMORA_FIXTURES) + "/" + name;
}
