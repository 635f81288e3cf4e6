#pragma once

// Registers the application's compiled-in pictures (":/KDAssistant/images/").
// The App library is static, so its resource tree is linked in only through
// this call; calling it again does nothing.
void KDAInitResources();
