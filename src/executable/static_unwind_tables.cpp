// Linked into the static Linux builds of deze and the suite (see their
// CMakeLists.txt).
//
// The start files of a static link register the program's unwind tables
// with the unwinder, and the first exception then sorts every entry of them:
// milliseconds for each run that reports an error. The linker's index of
// the same tables (--eh-frame-hdr) answers those look-ups without sorting,
// so the registration is linked (--wrap) to these functions, which do
// nothing.

extern "C" {

void __wrap___register_frame_info(const void*, void*) {}

void* __wrap___deregister_frame_info(const void*) { return nullptr; }

}  // extern "C"
