#include "ui/app.h"
#include "ui/theme.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    sqlpane::ui::apply_dark_theme(app);
    sqlpane::ui::App window;
    window.show();
    return app.exec();
}
