// Linked into the test programs that start GTK and WebKitGTK in their own process.
// The toolkit keeps process-long caches (fonts, types, the accessibility and
// D-Bus connections, the JavaScript engine) that it never frees; system
// libraries carry no frame pointers, so their allocations are matched by library.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n";
}
