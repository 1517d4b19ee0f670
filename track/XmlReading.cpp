/*
 * Wires one expat parser to a reader's handlers and state, and stops it from reading parameter
 * entities.
 */
#include "track/XmlReading.h"

namespace pelmora::xmlreading {

void SetHandlers(XML_Parser parser, void *pass, XML_StartElementHandler onStart,
                 XML_EndElementHandler onEnd, XML_CharacterDataHandler onText,
                 XML_StartDoctypeDeclHandler onDoctype)
{
    // pass comes back as the user data of every handler call.
    XML_SetUserData(parser, pass);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

} // namespace pelmora::xmlreading
