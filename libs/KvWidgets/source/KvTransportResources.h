#pragma once

namespace NKvWidgets {

// The widget library's compiled-in pictures.
constexpr const char* ImagePath = ":/KvWidgets/images/";

// Registers the transport and timecode pictures. The library is static, so
// its resource tree is linked in only through this call; calling it again
// does nothing.
void InitTransportResources();

} // namespace NKvWidgets
