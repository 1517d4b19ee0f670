/*
 * Shows the file dialogs for opening a track and saving an image through one replaceable chooser
 * function. RealChooser builds a QFileDialog in open or save mode; CurrentChooser holds the
 * chooser in use, and execute and ChooseImageToSave both call through it, so a chooser set by
 * SetChooser answers both. An empty answer counts as a cancel in both.
 */
#include "app/FileOpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QWidget>

namespace pelmora {

namespace {

std::optional<QString> RealChooser(QWidget *owner, const QString &start,
                                   FileOpenDialog::Purpose purpose)
{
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
    // A start that names a file is selected in the dialog; a folder is already where the dialog
    // opens.
    if (!start.isEmpty() && !QFileInfo(start).isDir()) {
        dialog.selectFile(start);
    }
    // Rejected, or accepted with nothing selected, both give no answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

FileOpenDialog::Chooser &CurrentChooser()
{
    // A function-local static, set on first use, so a chooser can be swapped in before any dialog
    // is shown.
    static FileOpenDialog::Chooser chooser = RealChooser;
    return chooser;
}

} // namespace

FileOpenDialog::FileOpenDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

bool FileOpenDialog::execute()
{
    // Starts from the name chosen last, else from the start folder.
    const std::optional<QString> chosen = CurrentChooser()(
        m_owner, m_fileName.isEmpty() ? m_startFolder : m_fileName, Purpose::OpenTrack);
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    m_fileName = *chosen;
    return true;
}

QStringList FileOpenDialog::ImageNameFilters()
{
    QStringList filters{QStringLiteral("PNG images (*.png)")};
    QStringList patterns;
    // One pattern for each format Qt's writers offer: "png" becomes "*.png".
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
    // An empty chooser puts the real dialog back.
    CurrentChooser() = chooser ? std::move(chooser) : Chooser(RealChooser);
    return previous;
}

} // namespace pelmora
