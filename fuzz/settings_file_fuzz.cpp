// Arbitrary bytes as the settings file: read, looked up, written back and read again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "store/settings_file.h"

namespace {
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_file = "/tmp/camvoro-settings-fuzz-" + std::to_string(::getpid()) + ".ini";
    // A line that cannot be parsed is reported on standard output: not wanted here.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (FILE *f = std::fopen(g_file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    camvoro::store::CSettingsFile settings(g_file);
    settings.load();
    volatile int n = settings.get_number("Other", "History");
    (void)n;
    const std::string text = settings.get_text("Path", "Record", "none");
    settings.set_text("Fuzz", "key", text);
    if (settings.save()) {
        camvoro::store::CSettingsFile again(g_file);
        again.load();
        if (again.get_text("Fuzz", "key") != text) {
            // What was written is read back, unless the value cannot stand in a line of its own.
            if (text.find_first_of("\r\n") == std::string::npos) __builtin_trap();
        }
    }
    ::unlink(g_file.c_str());
    return 0;
}
