// The GUI tests run on Qt's offscreen platform: no display needed, the real widgets used.
// What the window remembers goes to a folder of the run's own, never the user's. Built with a
// scale factor, the screen has that many device pixels to each logical one, as a Hi-DPI
// screen has: Qt reads it only as the application starts.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef PELMORA_TEST_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", PELMORA_TEST_SCALE_FACTOR);
#endif
    const QTemporaryDir settings;
    if (!settings.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
