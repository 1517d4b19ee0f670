/*
 * A DrawingSurface that logs each call as one text line in calls, so two drawings can be compared
 * as plain vectors of strings. processPendingMessages logs "messages" before it runs
 * onPendingMessages, so anything that hook triggers is recorded after that line; with no hook set,
 * only the line is added.
 */
#pragma once

#include "draw/DrawingSurface.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// Writes down every call the drawing makes, one readable line each.
class RecordingSurface : public DrawingSurface
{
public:
    std::vector<std::string> calls;
    std::function<void()> onPendingMessages; // runs as waiting commands would

    void repaintNow() override { calls.emplace_back("repaint"); }
    void processPendingMessages() override
    {
        calls.emplace_back("messages");
        if (onPendingMessages) {
            onPendingMessages();
        }
    }
    void setPenWidth(int width) override { calls.push_back("width " + std::to_string(width)); }
    void setPenColour(Colour colour) override { calls.push_back("colour " + Rgb(colour)); }
    void moveTo(std::int32_t x, std::int32_t y) override { calls.push_back("move " + At(x, y)); }
    void lineTo(std::int32_t x, std::int32_t y) override { calls.push_back("line " + At(x, y)); }

    static std::string Rgb(Colour colour)
    {
        char text[32];
        // Prints the low byte first, then the next two up: 0x00FF8000 prints "(0, 128, 255)".
        std::snprintf(text, sizeof text, "(%u, %u, %u)", colour & 0xFF, colour >> 8 & 0xFF,
                      colour >> 16 & 0xFF);
        return text;
    }
    static std::string At(std::int32_t x, std::int32_t y)
    {
        return std::to_string(x) + ", " + std::to_string(y);
    }
};

} // namespace pelmora
