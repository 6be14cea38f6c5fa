/*
 * Serves the running copy's end of the single-instance socket. adopt_claim puts the claim in a
 * shared InstanceGuard kept on the app, and serve_launches hands the claim's listening descriptor
 * to a GSocketService on the default main context. Each connection from the same Unix user becomes
 * a heap-allocated Connection. It feeds its reads to a LaunchMessageReader until the reader
 * reports Done or Drop, passes a complete launch to on_forwarded_launch, writes a one-byte answer
 * and ends. A timer cancels any exchange still open after kReadTimeoutMs, and the Exit event stops
 * the service and removes the socket's name.
 */
#include "platform/linux/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instance/launch_message.hpp"
#include "instance/launch_handler.hpp"

namespace olvary::platform {

namespace {

// A peer that has not sent a whole message by then is dropped.
constexpr unsigned kReadTimeoutMs = 5000;

}  // namespace
// The app holds this through instance_guard, and handlers reach it through a raw pointer. service
// stays null when the socket could not be served, and release then does nothing.
struct InstanceGuard {
    App* app = nullptr;
    InstanceClaim claim;
    GSocketService* service = nullptr;
};
namespace {

// Each record owns itself: it is made in on_incoming and deleted only by finish, which ends every
// path of the read and reply chain.
struct Connection {
    InstanceGuard* guard = nullptr;
    GSocketConnection* stream = nullptr;
    GCancellable* cancellable = nullptr;
    guint timer = 0;
    instance::LaunchMessageReader message;
    // Each asynchronous read fills this buffer, and only the returned byte count is fed on, so one
    // message may span several chunks.
    std::array<char, 16384> chunk{};
};

// Removes a still-armed timer first, so on_timeout cannot run on the freed record. It then closes
// the stream and drops the references this record took.
void finish(Connection* c) {
    if (c->timer) g_source_remove(c->timer);
    g_io_stream_close(G_IO_STREAM(c->stream), nullptr, nullptr);
    g_object_unref(c->stream);
    g_object_unref(c->cancellable);
    delete c;
}

gboolean on_timeout(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    // Cleared before cancelling, so the finish that the cancelled operation triggers does not
    // remove a source that is already ending.
    c->timer = 0;
    // The pending read or write ends with "cancelled" and finishes the connection.
    g_cancellable_cancel(c->cancellable);
    return G_SOURCE_REMOVE;
}

void on_written(GObject* source, GAsyncResult* result, gpointer data) {
    // The write's result is ignored: whether or not the peer got the answer, the connection ends
    // here.
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    finish(static_cast<Connection*>(data));
}

void read_more(Connection* c);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n <= 0) {  // closed early, failed or timed out
        finish(c);
        return;
    }
    using Progress = instance::LaunchMessageReader::Progress;
    switch (c->message.feed(std::string_view(c->chunk.data(), static_cast<std::size_t>(n)))) {
    case Progress::NeedMore:
        read_more(c);
        return;
    case Progress::Drop:
        finish(c);
        return;
    case Progress::Done: {
        // Handled right here, on the event-loop thread.
        if (const auto& launch = c->message.launch())
            instance::on_forwarded_launch(*c->guard->app, launch->args, launch->cwd, c->message.token());
        // Static, so the byte stays valid until the asynchronous write completes, long after this
        // callback has returned.
        static const char kAnswer = 1;
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->stream));
        // The write uses the same cancellable, so the timer also bounds a peer that stops reading.
        g_output_stream_write_all_async(out, &kAnswer, 1, G_PRIORITY_DEFAULT, c->cancellable, on_written, c);
        return;
    }
    }
}

void read_more(Connection* c) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c->stream));
    g_input_stream_read_async(in, c->chunk.data(), c->chunk.size(), G_PRIORITY_DEFAULT, c->cancellable, on_read, c);
}

// Accepts only a peer whose socket credentials report this process's real user id. A failed
// credentials lookup counts as a different user.
bool peer_is_us(GSocketConnection* stream) {
    GError* error = nullptr;
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(stream), &error);
    if (!credentials) {
        g_clear_error(&error);
        return false;
    }
    const uid_t uid = g_credentials_get_unix_user(credentials, &error);
    g_object_unref(credentials);
    const bool ok = error == nullptr && uid == getuid();
    g_clear_error(&error);
    return ok;
}

// Returning TRUE marks the connection as handled, including a rejected one, which is closed at
// once.
gboolean on_incoming(GSocketService*, GSocketConnection* stream, GObject*, gpointer data) {
    if (!peer_is_us(stream)) {
        g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
        return TRUE;
    }
    auto* c = new Connection;
    c->guard = static_cast<InstanceGuard*>(data);
    // Takes its own reference, because the service's reference does not outlast this signal.
    c->stream = G_SOCKET_CONNECTION(g_object_ref(stream));
    c->cancellable = g_cancellable_new();
    // Armed before the first read, so it bounds the whole exchange, reply included, not each
    // chunk.
    c->timer = g_timeout_add(kReadTimeoutMs, on_timeout, c);
    read_more(c);
    return TRUE;
}

// Serves the socket that the claim listens on. The service delivers
// connections on the default main context, which is the GTK loop's, so
// nothing is handled before the loop runs.
void serve_launches(InstanceGuard& guard) {
    const int fd = guard.claim.listen_fd;
    // The descriptor's ownership moves here. Clearing it leaves one owner: the GSocket on success,
    // or the close below on failure.
    guard.claim.listen_fd = -1;
    if (fd < 0) return;
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    if (!socket) {
        close(fd);
        return;
    }
    GSocketService* service = g_socket_service_new();
    const gboolean added = g_socket_listener_add_socket(G_SOCKET_LISTENER(service), socket, nullptr, nullptr);
    // The listener keeps its own reference to the socket.
    g_object_unref(socket);
    if (!added) {
        // Later launches will not find us and end after their search.
        g_object_unref(service);
        return;
    }
    // The guard is passed as a raw pointer; it stays alive because app.instance_guard holds it.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &guard);
    g_socket_service_start(service);
    guard.service = service;
}

Status adopt_claim(App& app, InstanceClaim claim) {
    // This init always succeeds: failing to serve the socket only means later launches do not find
    // this copy.
    auto guard = std::make_shared<InstanceGuard>();
    guard->app = &app;
    guard->claim = std::move(claim);
    serve_launches(*guard);
    app.instance_guard = guard;
    return {};
}

void release(App& app) {
    // The shared copy keeps the guard alive for the length of this call.
    auto guard = app.instance_guard;
    if (!guard || !guard->service) return;
    // Later launches from here on find nothing instead of waiting on a copy
    // that is going away.
    g_socket_service_stop(guard->service);
    g_socket_listener_close(G_SOCKET_LISTENER(guard->service));
    // The name is removed relative to the claim's directory descriptor, claim.dir_fd.
    unlinkat(guard->claim.dir_fd, kInstanceSocketName, 0);
    g_object_unref(guard->service);
    guard->service = nullptr;
}

}  // namespace

// The claim is captured by the init lambda and handed to adopt_claim when init runs.
Facility single_instance_facility(InstanceClaim claim) {
    return Facility{
        .name = "single-instance",
        .init = [claim = std::move(claim)](App& app) { return adopt_claim(app, claim); },
        .on_event =
            [](App& app, RunEvent event) {
                if (event == RunEvent::Exit) release(app);
            },
    };
}

}  // namespace olvary::platform
