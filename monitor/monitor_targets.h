// The places the monitor can show a picture. monitor.cpp decides when each
// one is used; these files only know how.
#pragma once

#include "monitor/render.h"
#include "monitor/tty_colours.h"

namespace pcximg::pc {

// A PNG file (8-bit RGB, the picture's own size). PATH is replaced in one
// step (dos/output_file); a PATH that is a device or a FIFO, also through a
// link, is written as it is. 1 on success; 0 with a message naming the
// path and the system's reason on standard error.
int png_write_picture(const char* path, const ScreenPicture* picture);

// The terminal view on standard output: the first call enters the
// alternate screen; each call draws the cells that changed since the last,
// in `colours`, and `status` (printable ASCII) on the terminal's last row.
void tty_view_show(const ScreenPicture* picture, TtyColours colours, const char* status);
// Leaves the alternate screen and resets the terminal; nothing when the
// view is not shown.
void tty_view_leave();

// The window (SDL2). window_display_present: a graphical display is named
// by the environment and the window support is built in. window_prepare
// readies the window system, after the display server has answered a
// connection within about a second: 1 when a window can be opened; else 0,
// and with report_errors a message naming what is missing on standard error.
bool window_display_present();
int window_prepare(int report_errors);
// Shows the picture in the window, opening it if needed, titled `title`.
// 0 when no window could be opened.
int window_show(const ScreenPicture* picture, const char* title);
// Takes the window away until the next window_show.
void window_hide();
// Handles the window's events: keys and the close button become keystrokes,
// and so does an X error (the window destroyed, the server gone).
void window_poll();
int window_take_key(int* key);
// A window is on the screen.
bool window_is_open();
// Gives the window system back.
void window_close();

} // namespace pcximg::pc
