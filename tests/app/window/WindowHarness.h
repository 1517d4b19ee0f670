#pragma once

#include "app/window/CanvasSurface.h"
#include "app/window/ErrorBox.h"
#include "app/window/FileOpenDialog.h"
#include "app/window/Unit1.h"
#include "draw/DrawTrack.h"
#include "track/TrackStore.h"

#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

struct ShownError
{
    QString text;
    QString caption;
};

// A fresh store and a shown main window, with the open dialog and the error box answered by
// the test instead of a person.
class WindowHarness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearTrack(TrackStore);
        QSettings(QStringLiteral("Pelmora"), QStringLiteral("pelmora")).clear(); // a first run
        SetErrorBox([this](QWidget *, const QString &text, const QString &caption, bool isError) {
            (isError ? errors : notices).push_back({text, caption});
        });
        FileOpenDialog::SetChooser(
            [this](QWidget *, const QString &start, FileOpenDialog::Purpose purpose) {
                if (purpose == FileOpenDialog::Purpose::SaveImage) {
                    saveStarts.push_back(start);
                    return nextSaveChoice;
                }
                dialogStarts.push_back(start);
                return nextChoice;
            });
        window = std::make_unique<TForm1>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        QSettings(QStringLiteral("Pelmora"), QStringLiteral("pelmora")).clear();
        SetErrorBox({});
        FileOpenDialog::SetChooser({});
    }

    // Lets every event and queued command waiting run, as the event loop would: the slider's
    // changes and the window's view changes draw from there.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Waits (up to 10 s) until the window's picture shows a map wherever plain, the same view
    // without one, shows the background: looked at every 16 pixels each way.
    [[nodiscard]] bool waitForMapUnder(const QImage &plain) const
    {
        const QSize size = plain.size();
        return QTest::qWaitFor(
            [&] {
                const QImage shown = window->picture();
                for (int y = 0; y < size.height(); y += 16) {
                    for (int x = 0; x < size.width(); x += 16) {
                        if (shown.pixel(x, y) == CanvasBackground &&
                            plain.pixel(x, y) == CanvasBackground) {
                            return false;
                        }
                    }
                }
                return true;
            },
            10000);
    }

    // Moves the slider, as a user would, and lets its drawing run.
    void setScale(int scale)
    {
        window->TrackBarScale->setValue(scale);
        settle();
    }

    // Chooses path in the next Open, as a user would.
    void open(const std::string &path)
    {
        nextChoice = QString::fromStdString(path);
        window->ButtonOpen->click();
    }

    // What a drawing of the current store gives on a blank canvas of the window's size; an
    // error stops it where it stops the window's.
    QImage freshDrawing() const
    {
        QImage image(window->canvas().size(), QImage::Format_RGB32);
        CanvasSurface surface(image, window->windowColour());
        try {
            DrawTrack(surface, TrackStore, window->view());
        } catch (const FloatingPointError &) {
        }
        return image;
    }

    bool canvasIsBlank() const
    {
        QImage blank(window->canvas().size(), QImage::Format_RGB32);
        blank.fill(window->windowColour());
        return window->canvas() == blank;
    }

    std::unique_ptr<TForm1> window;
    std::vector<ShownError> errors;
    std::vector<ShownError> notices;
    std::vector<QString> dialogStarts;
    std::optional<QString> nextChoice;
    std::vector<QString> saveStarts;
    std::optional<QString> nextSaveChoice;
};

} // namespace pelmora
