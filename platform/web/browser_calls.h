#pragma once
// The page's functions the game calls: the canvas, the carried layer, WebAudio, IndexedDB, the wake
// lock, the loading ring (platform/web/wob_web.js) and the ad network's web tags (wob_ads.js).
#include <cstdint>

extern "C" {
// platform/web/wob_web.js
void wob_canvas_init();
void wob_texture_upload(double id, const uint8_t* px, int w, int h);
void wob_texture_release(double id);
void wob_draw(const double* cmds, int n, double sx, double sy, double sw, double sh, const int* rects, int nRects);
void wob_layer_show(const double* cmds, int n, int x, int y, int w, int h, double cssPerPx);
void wob_layer_move(int x, int y, double cssPerPx);
void wob_layer_hide();
int wob_audio_init();
void wob_sound_load(const char* name, const char* path);
double wob_sound_play(const char* name);
void wob_sound_stop(double id);
void wob_sound_stop_all();
int wob_store_size(const char* name);
void wob_store_read(const char* name, uint8_t* dst, int max);
int wob_store_write(const char* name, const uint8_t* src, int len, int onlyIfMissing);
void wob_keep_awake(int on);
void wob_quit();
void wob_log_debug(const char* line);
void wob_wait_begin(const char* label, double pageX, double pageY);
void wob_wait_end();
// platform/web/wob_ads.js
int wob_ads_ready();
int wob_ads_banner(int w, int h, const char* screen);
void wob_ads_place(double left, double top, double scale, int shown);
int wob_ads_preload();
void wob_ads_break(const char* name);
}
