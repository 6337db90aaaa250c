/* A small stand-in for the engine library, built in several variants by the test suite:
 *   FAKE_ABI            the interface version it reports (default 1)
 *   FAKE_NO_INVESTIGATE leaves out vorn_investigate
 *   FAKE_NO_CONTROL     leaves out vorn_control_request
 *   FAKE_NULL_REPLIES   every text export answers a null pointer
 * Otherwise each text export answers the text of an environment variable (FAKE_<EXPORT>), or an error
 * envelope when it is not set. fake_frees() counts the calls of vorn_string_free, fake_last_options() gives the
 * options text of the last job created.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifndef FAKE_ABI
#define FAKE_ABI 1
#endif

#define EXPORT __attribute__((visibility("default")))

static int frees = 0;
static int history_closes = 0;

static char* reply(const char* variable) {
#ifdef FAKE_NULL_REPLIES
    (void)variable;
    return NULL;
#else
    const char* text = getenv(variable);
    if (!text) text = "{\"error\":\"no scripted reply\",\"ok\":false}";
    return strdup(text);
#endif
}

EXPORT int fake_frees(void) { return frees; }
EXPORT int fake_history_closes(void) { return history_closes; }

EXPORT uint32_t vorn_abi_version(void) { return FAKE_ABI; }
EXPORT char* vorn_engine_version(void) { return reply("FAKE_ENGINE_VERSION"); }
#ifndef FAKE_NO_CONTROL
EXPORT char* vorn_control_request(const char* request) {
    (void)request;
    return reply("FAKE_CONTROL_REQUEST");
}
#endif
EXPORT char* vorn_history_open(const char* location) {
    (void)location;
    return reply("FAKE_HISTORY_OPEN");
}
EXPORT char* vorn_history_request(uint64_t handle, const char* request) {
    (void)handle;
    (void)request;
    return reply("FAKE_HISTORY_REQUEST");
}
EXPORT void vorn_history_close(uint64_t handle) {
    (void)handle;
    ++history_closes;
}
#ifndef FAKE_NO_INVESTIGATE
EXPORT char* vorn_investigate(const char* a, const char* b) {
    (void)a;
    (void)b;
    return reply("FAKE_INVESTIGATE");
}
#endif
static char last_options[4096];
EXPORT const char* fake_last_options(void) { return last_options; }

EXPORT uint64_t vorn_job_create(uint32_t kind, const char* options) {
    strncpy(last_options, options ? options : "", sizeof last_options - 1);
    return kind == 9 ? 0 : 7;
}
EXPORT char* vorn_job_run(uint64_t handle) {
    (void)handle;
    return reply("FAKE_JOB_RUN");
}
EXPORT char* vorn_job_progress(uint64_t handle) {
    (void)handle;
    return reply("FAKE_JOB_PROGRESS");
}
EXPORT void vorn_job_cancel(uint64_t handle) { (void)handle; }
EXPORT void vorn_job_release(uint64_t handle) { (void)handle; }
EXPORT char* vorn_metrics_snapshot(uint32_t top_n) {
    (void)top_n;
    return reply("FAKE_METRICS_SNAPSHOT");
}
EXPORT char* vorn_scan_json(const char* options) {
    (void)options;
    return reply("FAKE_SCAN_JSON");
}
EXPORT void vorn_string_free(char* text) {
    ++frees;
    free(text);
}
