/* The floor for the bridge benchmark: one window, one web view, a custom scheme that answers
 * "null" to any request and a script message handler that replies null. Nothing else. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static void on_bare(WebKitURISchemeRequest *req, gpointer data) {
    (void)data;
    SoupMessageHeaders *in = webkit_uri_scheme_request_get_http_headers(req);
    const char *origin = in ? soup_message_headers_get_one(in, "Origin") : NULL;
    GInputStream *body = webkit_uri_scheme_request_get_http_body(req);
    if (body) {
        char buf[65536];
        while (g_input_stream_read(body, buf, sizeof buf, NULL, NULL) > 0) {
        }
        g_object_unref(body);
    }
    GInputStream *stream = g_memory_input_stream_new_from_data("null", 4, NULL);
    WebKitURISchemeResponse *resp = webkit_uri_scheme_response_new(stream, 4);
    SoupMessageHeaders *h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", origin ? origin : "*");
    soup_message_headers_append(h, "Access-Control-Allow-Headers", "Content-Type, Shell-Invoke-Key, Shell-Call-Id");
    soup_message_headers_append(h, "Access-Control-Max-Age", "86400");
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_response_set_content_type(resp, "application/json");
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
}

static gboolean on_message(WebKitUserContentManager *m, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
    (void)m;
    (void)data;
    JSCValue *r = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, r);
    g_object_unref(r);
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext *ctx = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(ctx, "bare", on_bare, NULL, NULL);
    WebKitSecurityManager *sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "bare");
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_message), NULL);
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, NULL));
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
