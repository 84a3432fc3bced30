#pragma once

// Advice for the large buffers a whole recording needs (its samples, its render, its timeline):
// filled page by page, they fault once per 4 KiB page, and on a virtual machine each fault is a
// costly trip through the hypervisor. Large pages cut that to one fault per 2 MiB. Only advice:
// where the system offers no large pages for the process nothing changes, and the contents are
// never touched.

#include <cstddef>

namespace PluginLargePages
{
// Advises the whole large pages inside [data, data + bytes); call it before the range is first
// written. Null data or a range too short for a large page is a no-op.
void advise (void* data, std::size_t bytes) noexcept;
} // namespace PluginLargePages
