/* The floor for a program built on WebKitGTK: a GTK window with one web view
 * that loads the page named on the command line, and nothing else. bench/run
 * builds it and measures it like the other subjects; with --sandbox first,
 * WebKit's web-process sandbox is on, as in olvary and GNOME Web. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char **argv) {
    gboolean sandbox = argc == 3 && strcmp(argv[1], "--sandbox") == 0;
    if (argc != 2 && !sandbox) {
        g_printerr("usage: %s [--sandbox] URL\n", argv[0]);
        return 2;
    }
    const char *url = argv[argc - 1];
    gtk_init(&argc, &argv);
    if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
