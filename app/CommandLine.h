#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <iosfwd>

// What the command line asks for. Parsed without any application object, so that help,
// version, usage errors and the headless modes need no display.
struct CommandLine
{
    enum class Mode
    {
        Window,
        Render,
        Info,
        Help,
        Version,
        UsageError
    };

    Mode mode = Mode::Window;
    QString trackFile;    // Window (optional), Render, Info
    QString output;       // Render
    int scale = 15000;    // Render
    QSize size{557, 460}; // Render: the window's client area with a typical frame
    QString error;        // UsageError: a one-line reason
    QString helpText;
    bool leaveToToolkit = false; // Window: options only Qt knows, for it to take
};

CommandLine ParseCommandLine(const QStringList &arguments);

// Headless commands; each returns the process's exit status and writes its messages to err.
// 0: loaded cleanly and done; 1: a load problem or a failure.
int RenderTrackToPng(const CommandLine &request, std::ostream &err);
int PrintTrackInfo(const QString &trackFile, std::ostream &out, std::ostream &err);
