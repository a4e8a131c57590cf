// Entry point: the desktop program, or --headless / --demo (see README).
#include "app/Clock.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tallo"));
    std::puts("Tallo 1.0.0");
    return 0;
}
