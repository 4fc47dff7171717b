#pragma once
// The functions of library_plenor.js, as C++ calls them. Strings are UTF-8; what the page
// returns as char* was allocated with malloc and is the caller's to free.
#include <cstddef>

extern "C" {
void plenor_js_start();
void plenor_js_started();
void plenor_js_canvas_size(int* w, int* h);
void plenor_js_load_picture(int id, const char* file);
int plenor_js_draw(const float* numbers, int count, const char* texts, int textLength);
void plenor_js_ended();

void plenor_js_play(const char* file, float volume, int loop, int music);
void plenor_js_stop_music();
void plenor_js_open_url(const char* url);
void plenor_js_wake_lock(int on);
// Stops the game for good after this frame, removes everything the page keeps (its storage,
// IndexedDB, caches, the service worker) and loads the page again: a first visit.
void plenor_js_delete_data();

int plenor_js_storage_usable();
char* plenor_js_storage_get(const char* key, int* length);
int plenor_js_storage_set(const char* key, const char* value, int length);
void plenor_js_storage_remove(const char* key);
char* plenor_js_storage_keys();
char* plenor_js_files_get(const char* key, int* length);
int plenor_js_files_set(const char* key, const char* value, int length);
void plenor_js_files_remove(const char* key);
char* plenor_js_files_keys();
void plenor_js_wake();
int plenor_js_reduced_motion();
void plenor_js_stopped();

void plenor_js_http_send(int id, const char* method, const char* url, const char* headers,
                         const char* body, int bodyLength, double timeoutMs, double maxBytes,
                         int followRedirects);

int plenor_js_notify(const char* title, const char* text, const char* tag);
void plenor_js_withdraw_notifications();
void plenor_js_want_notifications();
// `reminders`: a JSON list of {id, title, text, due (UTC ms)}, the whole schedule.
void plenor_js_keep_reminders(const char* reminders);
}
