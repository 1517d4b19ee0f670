#pragma once

#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <string>

namespace pelmora {

struct FinishedRun
{
    int status = -1;
    std::string err;
};

// Runs pelmora as a user would, with no display and none of this program's scale (an image is
// the same whatever the screen), its tile cache in cacheHome, letting this process's events
// run meanwhile (a test's tile server answers from them).
inline FinishedRun RunPelmoraBesideEvents(const QStringList &arguments, const QString &cacheHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(PELMORA_EXECUTABLE), arguments);
    loop.exec();
    return {process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
                ? process.exitCode()
                : -1,
            process.readAllStandardError().toStdString()};
}

} // namespace pelmora
