// tessarine: the desktop client. Everything happens in velq::app::run on the GTK backend.
#include "app/lib.hpp"
#include "shell/gtk/gtk_app.hpp"

int main() { velq::app::run(velq::shell::gtk::backend()); }
