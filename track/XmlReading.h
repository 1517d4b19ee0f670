#pragma once

#include <expat.h>

#include <cstddef>
#include <cstring>
#include <string_view>

// What the readers of XML track files share in their use of expat.

namespace pelmora::xmlreading {

// Between a namespace and a local name in the names expat hands over: a byte no name holds.
constexpr char NamespaceSeparator = '\x01';

struct Name
{
    std::string_view space; // empty for no namespace
    std::string_view local;
};

inline Name SplitName(const XML_Char *name)
{
    // One look at each byte: a name is split where it is measured.
    const char *separator = std::strchr(name, NamespaceSeparator);
    if (!separator) {
        return {{}, name};
    }
    return {{name, static_cast<std::size_t>(separator - name)},
            std::string_view(separator).substr(1)};
}

// Hands the document's elements and text to pass through these handlers, and refuses any
// document type: track files have none, so one can only be an entity bomb or a reference to
// something outside, and neither is followed.
void SetHandlers(XML_Parser parser, void *pass, XML_StartElementHandler onStart,
                 XML_EndElementHandler onEnd, XML_CharacterDataHandler onText,
                 XML_StartDoctypeDeclHandler onDoctype);

} // namespace pelmora::xmlreading
