/*
 * Declares, for C and C++ alike, the identifiers and function tables of three CLAP extensions. The
 * first is a plug-in table that counts, describes and selects audio port configurations. The
 * second is a pair of tables: one lets the plug-in ask the host to watch file descriptors, the
 * other lets the host report that one is ready. The third is a plug-in table that reports the tail
 * length. Each side finds a table by passing its identifier string to get_extension, so field
 * order and types are what both sides depend on.
 */
#pragma once
#include <clap/plugin.h>
#include <clap/string-sizes.h>

// Extensions of the CLAP 1.x ABI that the packaged header set does not carry: the audio port
// configurations, the host's file-descriptor support and the tail length, declared here exactly
// as the published ABI lays them out.

static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

#ifdef __cplusplus
extern "C"
{
#endif

    // The plug-in's get fills one of these, and its id is the value select later receives.
    typedef struct clap_audio_ports_config
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];

        uint32_t input_port_count;
        uint32_t output_port_count;

        bool has_main_input;
        uint32_t main_input_channel_count;
        const char* main_input_port_type;

        bool has_main_output;
        uint32_t main_output_channel_count;
        const char* main_output_port_type;
    } clap_audio_ports_config_t;

    typedef struct clap_plugin_audio_ports_config
    {
        uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);
        bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
        bool (CLAP_ABI* select) (const clap_plugin_t* plugin, clap_id config_id);
    } clap_plugin_audio_ports_config_t;

    // Bit flags, combined with | into a clap_posix_fd_flags_t.
    enum {
        CLAP_POSIX_FD_READ = 1 << 0,
        CLAP_POSIX_FD_WRITE = 1 << 1,
        CLAP_POSIX_FD_ERROR = 1 << 2,
    };
    typedef uint32_t clap_posix_fd_flags_t;

    typedef struct clap_plugin_posix_fd_support
    {
        void (CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
    } clap_plugin_posix_fd_support_t;

    typedef struct clap_host_posix_fd_support
    {
        // register_fd and modify_fd take a combination of the flags above.
        bool (CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        bool (CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        bool (CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
    } clap_host_posix_fd_support_t;

    typedef struct clap_plugin_tail
    {
        uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
    } clap_plugin_tail_t;

#ifdef __cplusplus
}
#endif
