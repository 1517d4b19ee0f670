/*
 * Runs the open and save dialogs through one replaceable chooser, held in a function-local static
 * that SetChooser swaps. execute keeps the chosen path for the next opening. The filter lists come
 * from a fixed table of track formats and from the formats Qt's image writer reports.
 */
#include "app/window/FileOpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QWidget>

namespace pelmora {

namespace {

std::optional<QString> RealChooser(QWidget *owner, const QString &start,
                                   FileOpenDialog::Purpose purpose)
{
    // One dialog serves both purposes: opening has no caption and offers track filters, while
    // saving asks for an image and adds .png to a name typed without a suffix.
    const bool open = purpose == FileOpenDialog::Purpose::OpenTrack;
    QFileDialog dialog(owner, open ? QString() : QStringLiteral("Save image as"), start);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name need not exist: the reader says so
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setNameFilters(open ? FileOpenDialog::NameFilters()
                               : FileOpenDialog::ImageNameFilters());
    if (!open) {
        dialog.setDefaultSuffix(QStringLiteral("png"));
    }
    // A start that names a file, not a folder, is preselected so the dialog opens on it.
    if (!start.isEmpty() && !QFileInfo(start).isDir()) {
        dialog.selectFile(start);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

FileOpenDialog::Chooser &CurrentChooser()
{
    static FileOpenDialog::Chooser chooser = RealChooser;
    return chooser;
}

} // namespace

FileOpenDialog::FileOpenDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

bool FileOpenDialog::execute()
{
    // The last file chosen in this run wins over the start folder; an empty answer counts as a
    // cancel and keeps fileName().
    const std::optional<QString> chosen = CurrentChooser()(
        m_owner, m_fileName.isEmpty() ? m_startFolder : m_fileName, Purpose::OpenTrack);
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    m_fileName = *chosen;
    return true;
}

QStringList FileOpenDialog::NameFilters()
{
    const struct
    {
        const char *name;
        const char *patterns;
    } formats[] = {
        {"GPX", "*.gpx"},
        {"FIT", "*.fit"},
        {"Training Center", "*.tcx"},
        {"KML", "*.kml"},
        {"KMZ", "*.kmz"},
        {"GeoJSON", "*.geojson *.json"},
        {"NMEA", "*.nmea *.nma *.log"},
        {"IGC", "*.igc"},
        {"CSV", "*.csv"},
        {"Track text", "*.txt"},
    };
    QStringList all, filters;
    for (const auto &format : formats) {
        all.push_back(QString::fromLatin1(format.patterns));
        filters.push_back(
            QStringLiteral("%1 files (%2)")
                .arg(QString::fromLatin1(format.name), QString::fromLatin1(format.patterns)));
    }
    // The combined entry goes first, so it is the filter selected when the dialog opens: Track
    // files (*.gpx *.fit ... *.txt).
    filters.push_front(QStringLiteral("Track files (%1)").arg(all.join(' ')));
    filters.push_back(QStringLiteral("All files (*)"));
    return filters;
}

QStringList FileOpenDialog::ImageNameFilters()
{
    QStringList filters{QStringLiteral("PNG images (*.png)")};
    QStringList patterns;
    // Each format Qt can write becomes a pattern, such as *.jpg, in one combined entry after the
    // PNG one.
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        patterns.push_back(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    filters.push_back(QStringLiteral("All images (%1)").arg(patterns.join(' ')));
    return filters;
}

std::optional<QString> FileOpenDialog::ChooseImageToSave(QWidget *owner, const QString &start)
{
    std::optional<QString> chosen = CurrentChooser()(owner, start, Purpose::SaveImage);
    if (chosen && chosen->isEmpty()) {
        chosen.reset();
    }
    return chosen;
}

FileOpenDialog::Chooser FileOpenDialog::SetChooser(Chooser chooser)
{
    Chooser previous = std::move(CurrentChooser());
    CurrentChooser() = chooser ? std::move(chooser) : Chooser(RealChooser);
    return previous;
}

} // namespace pelmora
