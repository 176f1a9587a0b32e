// The exit statuses of every program of the kit and of its tools: 0 when
// the work was done, 2 when it was not.
#pragma once

namespace pcximg::dos {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 2;

} // namespace pcximg::dos
