#include "devices/LibraryLogs.h"

#include "platform/ErrorReport.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <glib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace devices {
namespace {

void FromJack(const char* message) { platform::ReportDebug(std::string("JACK: ") + message); }

void FromAlsa(const char* file, int line, const char* function, int, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::ReportDebug("ALSA: " + std::string(text) + " (" + file + ":" + std::to_string(line) + ", " +
                          function + ")");
}

void FromFluidSynth(int level, const char* message, void*)
{
    static constexpr const char* kLevels[] = {"panic", "error", "warning", "info", "debug"};
    const char* name = level >= 0 && level <= FLUID_DBG ? kLevels[level] : "?";
    platform::ReportDebug(std::string("FluidSynth ") + name + ": " + message);
}

// A soundfont that is none makes libinstpatch fail its own checks, and GLib
// would print a "CRITICAL" line of its own beside our one-line error.
void FromGLib(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    platform::ReportDebug(std::string("GLib") + (domain != nullptr ? std::string(" ") + domain : std::string()) +
                ((level & G_LOG_LEVEL_CRITICAL) ? " critical: " : ": ") + (message != nullptr ? message : ""));
}

} // namespace

void RouteLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(FromJack);
        jack_set_info_function(FromJack);
        snd_lib_error_set_handler(FromAlsa);
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, FromFluidSynth, nullptr);
        g_log_set_default_handler(FromGLib, nullptr);
    });
}

} // namespace devices
