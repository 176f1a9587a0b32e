// --keep: an output that exists and is newer than its input is left as it
// is, as make leaves a target newer than its source.
#pragma once

#include <cstdint>

// 1 when `input` is a file and every output exists as a regular file
// modified after it: `output` itself (numbered_pages 0) or its names
// numbered for that many pages (page_output_name).
int outputs_up_to_date(const char* input, const char* output, int32_t numbered_pages);
