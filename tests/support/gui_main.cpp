// main() of the GUI tests: a headless QApplication with the skin loaded.
#include "common/Paths.h"
#include "skin/Skin.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Test discovery also runs the binary, without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    helvor::Skin().Load(QStringLiteral(HELVOR_BIN_DIR "/Skins/Helvor.rcc"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
