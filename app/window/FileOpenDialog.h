#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

// The open-file dialog of the main window. It starts at the path chosen last in this run, or
// else in a folder it is given (the last one of an earlier run); it accepts a typed name of a
// file that does not exist. The window's save dialog for images goes through the same seam.
class FileOpenDialog : public QObject
{
public:
    explicit FileOpenDialog(QWidget *owner);

    // Shows the dialog and waits. True when a file was chosen: fileName() then holds its path.
    // A cancel, or a dialog that fails, leaves fileName() as it was.
    bool execute();
    [[nodiscard]] const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &path) { m_fileName = path; }
    void setStartFolder(const QString &folder) { m_startFolder = folder; }

    // The file types it offers: tracks first, then everything.
    // Every format the readers know, then each by its name, then everything: a file's
    // format is told by its content, so a name only helps to find it.
    static QStringList NameFilters();

    // The image types Save offers, from those Qt writes.
    static QStringList ImageNameFilters();

    // Asks where to save an image, starting at start; nothing when the user cancels.
    static std::optional<QString> ChooseImageToSave(QWidget *owner, const QString &start);

    // Tests answer the dialogs here; returns the chooser it replaces. An empty function
    // restores the real dialogs.
    enum class Purpose
    {
        OpenTrack,
        SaveImage
    };
    using Chooser = std::function<std::optional<QString>(QWidget *owner, const QString &start,
                                                         Purpose purpose)>;
    static Chooser SetChooser(Chooser chooser);

private:
    QWidget *m_owner;
    QString m_fileName;
    QString m_startFolder;
};

} // namespace pelmora
