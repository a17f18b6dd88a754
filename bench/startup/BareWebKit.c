// The yardstick of the application's start-up: the least a GTK 4 + WebKitGTK 6.0 program does
// to show a local page. It opens a window of the application's size with a web view, loads
// the file given, prints "loaded" when the load has finished and quits.
//
//     bench_bare_webkit /path/to/home.html

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit/webkit.h>

static gboolean finished = FALSE;

static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    puts("loaded");
    fflush(stdout);
    finished = TRUE;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: bench_bare_webkit PAGE.html\n", stderr);
        return 2;
    }
    if (!gtk_init_check()) {
        fputs("bench_bare_webkit: no display\n", stderr);
        return 1;
    }
    GFile* page = g_file_new_for_commandline_arg(argv[1]);
    char* uri = g_file_get_uri(page);
    g_object_unref(page);

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_window_present(GTK_WINDOW(window));

    while (!finished) g_main_context_iteration(NULL, TRUE);
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
