// The main window's share of the log upload: the graphics-driver warning. Built into the app
// library with the rest of MainWindow.
#include "app/mainwindow.h"

void MainWindow::showGPUWarning() {}
