/*
 * Runs the tests without a display: the platform is set before QApplication, which reads it when
 * it is built.
 */
#include "TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    testing::UnitTest::GetInstance()->listeners().Append(new TestEnvironment::Listener);
    return RUN_ALL_TESTS();
}
