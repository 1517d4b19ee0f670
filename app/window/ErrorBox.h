#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace pelmora {

// The one place errors reach the user: a modal stop box over owner (the main window, or none
// before it exists) with the message as text, the application name as caption and one OK
// button.
void ShowErrorBox(QWidget *owner, const QString &text);

// A notice that is no error (a large track thinned to fit, say): an information box, with
// the same caption and button.
void ShowNotice(QWidget *owner, const QString &text);

// Tests put their own box here, for errors and notices alike (told apart by isError); returns the
// one it replaces. An empty function restores the real box.
using ErrorBoxFunction =
    std::function<void(QWidget *owner, const QString &text, const QString &caption, bool isError)>;
ErrorBoxFunction SetErrorBox(ErrorBoxFunction box);

// Runs a command so that no exception leaves it: whatever it throws is shown in the error box.
template<typename Command> void RunGuarded(QWidget *owner, Command &&command) noexcept
{
    try {
        command();
    } catch (const std::exception &error) {
        ShowErrorBox(owner, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorBox(owner, QStringLiteral("An unknown error occurred."));
    }
}

} // namespace pelmora
