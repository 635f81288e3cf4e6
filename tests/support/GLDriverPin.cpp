/*
 * Collects the names of loaded objects that contain "_dri.so" or "gallium", then reopens each with
 * RTLD_NOLOAD and RTLD_NODELETE, so that it stays mapped after its last user closes it.
 */
#include "GLDriverPin.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace NKDATest {

void PinGLDrivers()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](struct dl_phdr_info* inInfo, size_t, void* ioNames) {
            const char* name = inInfo->dlpi_name;
            if (name != nullptr && (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "gallium") != nullptr))
                static_cast<std::vector<std::string>*>(ioNames)->push_back(name);
            return 0;
        },
        &names);
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace NKDATest
