// Runs the panel tests inside one QApplication on the offscreen platform.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// A picture too large for memory must come back from malloc as null (a null
// image), as it does without a sanitizer, not end the test run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings a test writes go to a folder of the run's own, never into the
    // user's: QSettings reads the variable once, at its first use.
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid())
        return 1;
    setenv("XDG_CONFIG_HOME", settingsFolder.path().toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
