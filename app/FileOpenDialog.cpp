#include "FileOpenDialog.h"

#include <QFileDialog>
#include <QWidget>

namespace pelmora {

namespace {

std::optional<QString> RealChooser(QWidget *owner, const QString &start)
{
    QFileDialog dialog(owner, QString(), start);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name need not exist: the reader says so
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setNameFilters(FileOpenDialog::NameFilters());
    if (!start.isEmpty()) {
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
    const std::optional<QString> chosen = CurrentChooser()(m_owner, m_fileName);
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    m_fileName = *chosen;
    return true;
}

FileOpenDialog::Chooser FileOpenDialog::SetChooser(Chooser chooser)
{
    Chooser previous = std::move(CurrentChooser());
    CurrentChooser() = chooser ? std::move(chooser) : Chooser(RealChooser);
    return previous;
}

} // namespace pelmora
