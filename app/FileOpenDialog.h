#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

// The open-file dialog of the main window. It remembers the path chosen last in this run and
// starts there; it accepts a typed name of a file that does not exist.
class FileOpenDialog : public QObject
{
public:
    explicit FileOpenDialog(QWidget *owner);

    // Shows the dialog and waits. True when a file was chosen: fileName() then holds its path.
    // A cancel, or a dialog that fails, leaves fileName() as it was.
    bool execute();
    [[nodiscard]] const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &path) { m_fileName = path; }

    // The file types it offers: tracks first, then everything.
    static QStringList NameFilters()
    {
        return {QStringLiteral("Track files (*.txt *.gpx)"), QStringLiteral("All files (*)")};
    }

    // Tests answer the dialog here; returns the chooser it replaces. An empty function restores
    // the real dialog.
    using Chooser = std::function<std::optional<QString>(QWidget *owner, const QString &start)>;
    static Chooser SetChooser(Chooser chooser);

private:
    QWidget *m_owner;
    QString m_fileName;
};

} // namespace pelmora
