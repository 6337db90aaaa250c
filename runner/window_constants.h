// The main window's fixed title, placement and minimum, in logical pixels (96 per inch); scaled to the monitor,
// then kept inside its work area (fitToWorkArea, minimumTrackSize in win32/dpi_math.h).
#pragma once

namespace vorn::runner {

inline constexpr char kWindowTitle[] = "vorn";
inline constexpr wchar_t kWindowTitleWide[] = L"vorn";
inline constexpr int kOriginX = 10;
inline constexpr int kOriginY = 10;
inline constexpr int kWidth = 1360;
inline constexpr int kHeight = 850;
inline constexpr int kMinClientWidth = 1100;
inline constexpr int kMinClientHeight = 720;

}  // namespace vorn::runner
