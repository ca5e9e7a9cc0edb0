#include <gtest/gtest.h>

#include <QApplication>

#include "common/AppContext.h"
#include "veilmark/start/VeilmarkTexts.h"

int main(int argc, char** argv) {
    StartUp({.texts = VeilmarkTexts()});
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
