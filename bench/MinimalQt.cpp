// The start-up baseline: the least a Qt Widgets program does to show a main
// window.
#include "bench/ShownReport.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
    window.resize(573, 343);
    TShownReport report(&window);
    window.show();
    return app.exec();
}
