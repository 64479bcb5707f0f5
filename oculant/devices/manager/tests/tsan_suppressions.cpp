// Under ThreadSanitizer: one report that comes from the device network
// library's runtime, not from the manager. The runtime closes a connection's
// socket on the thread that logs the device out after it asked the event loop
// to stop the socket's watcher; the loop applies the stop with epoll_ctl on its
// own thread a moment later (libev defers epoll changes to its next iteration
// and copes with a descriptor closed meanwhile). ThreadSanitizer sees the close
// and that epoll_ctl without an order between them. Nothing of the manager is
// suppressed.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:vx_socket_free\n";
}
#endif
