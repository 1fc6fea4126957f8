// The demo title's pictures. Each group adds its jobs; a job paints one picture, or a few that
// share their drawing, and hands the finished canvases to the sink, which writes them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "demo_art/paint.h"

namespace vela::art {

// Takes a finished picture: its name (without extension) and its canvas.
using Sink = std::function<void(const std::string&, const Canvas&)>;

// A piece of work: paints one picture, or a few that share their drawing, into the sink.
using Job = std::function<void(const Sink&)>;
using Jobs = std::vector<Job>;

void add_backgrounds(Jobs& jobs);  // bg_*, bgp_*
void add_map(Jobs& jobs);          // map_*
void add_effects(Jobs& jobs);      // obj_*, ovl_*, rule_*
void add_figures(Jobs& jobs);      // yuki_*, haru_*
void add_interface(Jobs& jobs);    // sys_*, win_parts, SYS_QB*, HEART_BMP, ★
void add_settings_screen(Jobs& jobs);   // sys_cfg1 ... sys_cfg4
void add_save_screen(Jobs& jobs);  // sys_sv*, sys_ld*: the save and load screen
void add_symbols(Jobs& jobs);      // mp_*: the manga symbols

// The interface palette shared by the window parts, the settings and the save screens.
inline constexpr Color kNavy = hex(0x131B3A);
inline constexpr Color kNavyLight = hex(0x24325E);
inline constexpr Color kEdge = hex(0xD4DEFF);
inline constexpr Color kAccent = hex(0xD9687E);
inline constexpr Color kGold = hex(0xFFD9A0);

// Where the face, blush and tear pictures (all kFaceW x kFaceH) sit on each body.
constexpr int kFaceW = 160, kFaceH = 120;
constexpr int kYukiW = 420, kYukiH = 680, kYukiFaceX = 130, kYukiFaceY = 80;
constexpr int kHaruW = 400, kHaruH = 620, kHaruFaceX = 120, kHaruFaceY = 96;

}  // namespace vela::art
