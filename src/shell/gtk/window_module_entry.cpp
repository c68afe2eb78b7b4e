// The window module's one exported function (see shell/window_module.hpp).
#include "shell/gtk/gtk_front_end.hpp"
#include "shell/window_module.hpp"

namespace {

// release() gives up ownership, since the table holds a plain function pointer; the caller must
// take it over.
ostrel::shell::DesktopFrontEnd* create_gtk_front_end() { return ostrel::shell::GtkFrontEnd::create().release(); }

constexpr ostrel::shell::WindowModuleTable kTable{
    .abi = ostrel::shell::window_module_abi,
    .create_front_end = create_gtk_front_end,
};

}  // namespace

// C linkage keeps the symbol name unmangled for lookup by name.
extern "C" __attribute__((visibility("default"))) const ostrel::shell::WindowModuleTable* ostrel_window_module() {
  return &kTable;
}
