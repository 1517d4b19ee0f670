/*
 * Shows errors and notices in a modal box through one replaceable function, which SetErrorBox
 * swaps and which ShowErrorBox and ShowNotice both call.
 */
#include "app/window/ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace pelmora {

namespace {

void RealErrorBox(QWidget *owner, const QString &text, const QString &caption, bool isError)
{
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

ErrorBoxFunction &CurrentBox()
{
    static ErrorBoxFunction box = RealErrorBox;
    return box;
}

} // namespace

void ShowErrorBox(QWidget *owner, const QString &text)
{
    // The caption is the application's name, which Qt takes from the executable's file name.
    CurrentBox()(owner, text, QCoreApplication::applicationName(), true);
}

void ShowNotice(QWidget *owner, const QString &text)
{
    CurrentBox()(owner, text, QCoreApplication::applicationName(), false);
}

ErrorBoxFunction SetErrorBox(ErrorBoxFunction box)
{
    // The old function is handed back so a test can put it back; an empty one reinstalls
    // RealErrorBox rather than leaving nothing to call.
    ErrorBoxFunction previous = std::move(CurrentBox());
    CurrentBox() = box ? std::move(box) : ErrorBoxFunction(RealErrorBox);
    return previous;
}

} // namespace pelmora
