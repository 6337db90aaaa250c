/* vorn_native: the engine library's C interface.
 *
 * Every text argument is a NUL-terminated UTF-8 JSON text owned by the caller; the engine copies it during the
 * call. Every returned text is allocated by the engine, is never NULL, and must be handed back exactly once to
 * vorn_string_free. Handles are unsigned 64-bit numbers from one process-wide sequence starting at 1; 0 names
 * nothing. Every function may be called from several threads at once.
 */
#ifndef VORN_NATIVE_H
#define VORN_NATIVE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VORN_NATIVE_BUILDING)
#    define VORN_API __declspec(dllexport)
#  else
#    define VORN_API __declspec(dllimport)
#  endif
#else
#  define VORN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

VORN_API uint32_t vorn_abi_version(void);
VORN_API char *vorn_engine_version(void);

VORN_API char *vorn_control_request(const char *request);

VORN_API char *vorn_history_open(const char *location);
VORN_API char *vorn_history_request(uint64_t handle, const char *request);
VORN_API void vorn_history_close(uint64_t handle);

VORN_API char *vorn_investigate(const char *snapshots, const char *scan_report);

VORN_API uint64_t vorn_job_create(uint32_t kind, const char *options);
VORN_API char *vorn_job_run(uint64_t handle);
VORN_API char *vorn_job_progress(uint64_t handle);
VORN_API void vorn_job_cancel(uint64_t handle);
VORN_API void vorn_job_release(uint64_t handle);

VORN_API char *vorn_metrics_snapshot(uint32_t top_n);
VORN_API char *vorn_scan_json(const char *options);

VORN_API void vorn_string_free(char *text);

#ifdef __cplusplus
}
#endif

#endif
