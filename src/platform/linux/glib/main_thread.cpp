#include "platform/linux/glib/main_thread.h"

#include <glib.h>

namespace velmo::linux_desktop {

namespace {

gboolean runPostedWork(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deletePostedWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GlibMainThread::GlibMainThread() : mainThreadId_(std::this_thread::get_id()) {}

bool GlibMainThread::isCurrent() { return std::this_thread::get_id() == mainThreadId_; }

void GlibMainThread::post(std::function<void()> work) {
    // An idle source on the default context: it wakes the loop from any
    // thread and runs in the order posted.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runPostedWork, new std::function<void()>(std::move(work)), deletePostedWork);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void GlibMainThread::runLoop() {
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

}  // namespace velmo::linux_desktop
