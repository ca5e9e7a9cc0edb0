#pragma once

#include <cstddef>

namespace platform {

// Asks for large pages behind a big buffer that is about to be filled: a fresh page costs a
// fault each, and a large page saves hundreds of them. Small buffers are left alone.
void adviseLargeBuffer(void* data, size_t bytes);

}  // namespace platform
