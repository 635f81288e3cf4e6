// The reference for the application's idle cost: a bare Qt widgets program
// showing one window of a given size, with the given repeating timers on the
// GUI thread, each doing nothing.
//
//   IdleBareWindow --size WxH [--timer MS]...
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int width = 640;
    int height = 480;
    QWidget window;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            continue;
        if (std::strcmp(argv[i], "--timer") == 0) {
            QTimer* timer = new QTimer(&window);
            QObject::connect(timer, &QTimer::timeout, &window, []() {});
            timer->start(std::atoi(argv[i + 1]));
            continue;
        }
        std::fprintf(stderr, "usage: IdleBareWindow --size WxH [--timer MS]...\n");
        return 2;
    }
    window.resize(width, height);
    window.show();
    return app.exec();
}
